/*
 * Tests frame_name, which puts a frame number into a base name, and number_runs, which counts the
 * runs of '#' in a name; each case is a table row whose name SCOPED_TRACE reports on failure.
 */
#include "core/frame_name.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(frame_name, number_in_the_run_or_after_the_base) {
  struct Case {
    const char* name;
    const char* base;
    int64_t number;
    const char* want;
  };
  // A run of '#' sets the width and the number is zero-padded to fill it. A number wider than the
  // run is written in full, as 1000 is in a three-character run, and the text around the run
  // stays. A base without '#' gets the number appended with no padding.
  const Case cases[] = {
      {"plain_base_unpadded", "star", 1, "star1"},
      {"plain_base_two_digits", "star", 12, "star12"},
      {"run_inside_the_name", "vega-###_20deg", 3, "vega-003_20deg"},
      {"run_filled_exactly", "vega-###_20deg", 123, "vega-123_20deg"},
      {"number_wider_than_the_run", "vega-###_20deg", 1000, "vega-1000_20deg"},
      {"one_character_run", "Neon-#", 7, "Neon-7"},
      {"one_character_run_wider", "Neon-#", 10, "Neon-10"},
      {"run_at_the_start", "####_bias", 5, "0005_bias"},
      {"run_at_the_end", "Bias-####", 42, "Bias-0042"},
      {"run_alone", "###", 2, "002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame_name(c.base, c.number), c.want);
  }
}

// A run is a stretch of adjacent '#': 'a##b##' has two because 'b' splits them, '#-#-#' has three,
// and the empty name has none.
TEST(frame_name, runs_are_counted_apart_only_across_other_characters) {
  struct Case {
    const char* name;
    int runs;
  };
  const Case cases[] = {{"star", 0}, {"", 0},   {"vega-###_20deg", 1}, {"###", 1},
                        {"#a", 1},   {"a#", 1}, {"a##b##", 2},         {"#-#-#", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(number_runs(c.name), c.runs);
  }
}

}  // namespace
}  // namespace corvane
