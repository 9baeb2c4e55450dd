/*
 * Tests the wildcard matcher for frame names and the helpers that sort a name into a pattern, a
 * list file or a plain base, and that check a relative path stays within its folder.
 * matches_pattern must cover the whole text: '*' takes any run of characters, including none; '?'
 * takes exactly one; and a bracket class takes ranges, a complement opened by '!' or '^', and a
 * ']' placed first as a member.
 */
#include "core/frame_pattern.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(frame_pattern, matches_the_whole_name) {
  struct Case {
    const char* name;
    const char* text;
    const char* pattern;
    bool want;
  };
  // In 'a-sec-sec' against 'a*sec', the first 'sec' ends the text too early, so the star has to
  // extend past it. An unclosed '[' is matched as an ordinary character. Letter case is compared
  // exactly.
  const Case cases[] = {
      {"star_takes_the_running_number", "ALDc200205", "ALDc2002*", true},
      {"star_inside", "Regolo-0015sec", "Regolo-*sec", true},
      {"star_must_end_where_the_name_ends", "Regolo-0015sec_b", "Regolo-*sec", false},
      {"star_takes_nothing", "ALDc2002", "ALDc2002*", true},
      {"star_comes_back_after_a_false_start", "a-sec-sec", "a*sec", true},
      {"two_stars", "ab_x_cd", "a*_*d", true},
      {"question_one_character", "ALDc200205", "ALDc2002??", true},
      {"question_not_none", "ALDc20020", "ALDc2002??", false},
      {"class_range", "frame7", "frame[0-9]", true},
      {"class_range_outside", "framea", "frame[0-9]", false},
      {"class_complement", "framea", "frame[!0-9]", true},
      {"class_caret_complement", "frame3", "frame[^0-9]", false},
      {"class_bracket_first", "x]", "x[]a]", true},
      {"unclosed_bracket_stands_for_itself", "x[1", "x[1", true},
      {"literal_differs", "flat1", "dark*", false},
      {"case_counts", "aldc200205", "ALDc*", false},
      {"text_longer_than_pattern", "star12", "star1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(matches_pattern(c.text, c.pattern), c.want);
  }
}

// A '*' or a bracket class makes a pattern, but a '#' run does not, since frame_name fills it.
// Only a leading '@' names a list. stays_inside_folder rejects absolute paths, the empty name and
// any '..' path component, yet allows '..' inside a longer component such as 'a..b*'.
TEST(frame_pattern, kinds_of_names_and_names_that_leave_the_folder) {
  EXPECT_TRUE(is_frame_pattern("rawscience/ALDc2002*"));
  EXPECT_TRUE(is_frame_pattern("f[12]"));
  EXPECT_FALSE(is_frame_pattern("vega-###_20deg"));
  EXPECT_TRUE(is_frame_list("@science.txt"));
  EXPECT_FALSE(is_frame_list("science@night"));
  struct Case {
    const char* name;
    bool inside;
  };
  const Case cases[] = {{"ALDc2002*", true},
                        {"rawscience/ALDc2002*", true},
                        {"./a*", true},
                        {"a..b*", true},
                        {"../night/a*", false},
                        {"raw/../../a*", false},
                        {"raw/..", false},
                        {"/data/a*", false},
                        {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stays_inside_folder(c.name), c.inside);
  }
}

}  // namespace
}  // namespace corvane
