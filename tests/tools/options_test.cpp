// The command line of corvane-synth: options, their errors, and the program's exit status.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/test_support.hpp"
#include "synth_files.hpp"
#include "tools/synth/synth.hpp"

namespace corvane::synth {
namespace {

using corvane::testing::expect_stop;
using corvane::testing::TempFolder;

// All of the options are given in one call, and each value arrives in its typed field; "640x300"
// splits into 640 columns and 300 rows, and a negative smile radius is accepted because only zero
// is refused.
TEST(parse_options, reads_every_option) {
  const Options options = parse_options({"--scenario", "mode-2", "--out", "night", "--seed", "42", "--decreasing",
                                         "--smile", "-1200.5", "--size", "640x300", "--targets", "7", "--offset",
                                         "-0.3", "--o2-depth", "12.5"});
  EXPECT_EQ(options.scenario, "mode-2");
  EXPECT_EQ(options.out, "night");
  EXPECT_EQ(options.seed, 42u);
  EXPECT_TRUE(options.decreasing);
  EXPECT_EQ(options.smile_radius, -1200.5);
  EXPECT_EQ(options.columns, 640);
  EXPECT_EQ(options.rows, 300);
  EXPECT_EQ(options.targets, 7);
  EXPECT_EQ(options.offset, -0.3);
  EXPECT_EQ(options.o2_depth, 12.5);
  // --list and --help parse without --out, while any other call without --out stops (see the
  // no_out case).
  EXPECT_TRUE(parse_options({"--list"}).list);
  EXPECT_TRUE(parse_options({"--help"}).help);
  // With no --scenario the scenario falls back to "mode0".
  EXPECT_EQ(parse_options({"--out", "x"}).scenario, "mode0");
  // The lamp species are split on '+' and their spelling is normalised, so "ne" comes back as
  // "Ne".
  const Options lamp = parse_options({"--out", "x", "--scenario", "small", "--lamp", "Ar+ne+H", "--slit", "300"});
  EXPECT_EQ(lamp.lamp, (std::vector<std::string>{"Ar", "Ne", "H"}));
  EXPECT_EQ(lamp.slit_rows, 300);
}

// Each case must stop parse_options with exactly one line. "-3" fails as a seed, which is read as
// a non-negative whole number, and an empty --lamp is echoed as ''. "-5x400" is refused while
// parsing, but "150x400" passes here and only fails later in plan_night.
TEST(parse_options, stops_on_a_bad_option_with_one_line) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {"no_out", {"--scenario", "mode1"}, "ERROR: --out DIR is required (corvane-synth --help)."},
      {"unknown_option",
       {"--out", "x", "--fast"},
       "ERROR: unknown option '--fast' (corvane-synth --help lists the options)."},
      {"missing_value", {"--out", "x", "--seed"}, "ERROR: option --seed needs a value."},
      {"unknown_scenario",
       {"--scenario", "mode5", "--out", "x"},
       "ERROR: unknown scenario 'mode5' (corvane-synth --list shows them)."},
      {"seed_not_whole", {"--out", "x", "--seed", "1.5"}, "ERROR: --seed needs a whole number, not '1.5'."},
      {"negative_seed", {"--out", "x", "--seed", "-3"}, "ERROR: --seed needs a whole number, not '-3'."},
      {"zero_smile", {"--out", "x", "--smile", "0"}, "ERROR: --smile needs a non-zero radius in pixels, not '0'."},
      {"smile_text",
       {"--out", "x", "--smile", "wide"},
       "ERROR: --smile needs a non-zero radius in pixels, not 'wide'."},
      {"size_without_x",
       {"--out", "x", "--size", "1000"},
       "ERROR: --size needs COLUMNSxROWS such as 1000x400, not '1000'."},
      {"no_targets", {"--out", "x", "--targets", "0"}, "ERROR: --targets needs a whole number from 1 to 100, not '0'."},
      {"too_many_targets",
       {"--out", "x", "--targets", "101"},
       "ERROR: --targets needs a whole number from 1 to 100, not '101'."},
      {"unknown_species",
       {"--out", "x", "--lamp", "Ar+Xe"},
       "ERROR: --lamp needs lamp species joined by '+' (He, Ne, Ar, Ar I, Ar II, Hg, H), not 'Ar+Xe'."},
      {"no_species",
       {"--out", "x", "--lamp", ""},
       "ERROR: --lamp needs lamp species joined by '+' (He, Ne, Ar, Ar I, Ar II, Hg, H), not ''."},
      {"slit_zero", {"--out", "x", "--slit", "0"}, "ERROR: --slit needs a whole number of rows, not '0'."},
      {"offset_too_far", {"--out", "x", "--offset", "5.5"}, "ERROR: --offset needs columns from -5 to 5, not '5.5'."},
      {"negative_o2_depth",
       {"--out", "x", "--o2-depth", "-1"},
       "ERROR: --o2-depth needs an optical depth from 0 to 100, not '-1'."},
      {"size_negative",
       {"--out", "x", "--size", "-5x400"},
       "ERROR: --size needs COLUMNSxROWS such as 1000x400, not '-5x400'."},
  };
  for (const auto& c : cases) {
    // The case name labels any failure that comes from this iteration.
    SCOPED_TRACE(c.name);
    // The result is discarded, because only the stop and its single message are checked.
    expect_stop([&] { (void)parse_options(c.arguments); }, {c.message});
  }
}

// Every argument list here parses cleanly, so the stop must come from plan_night's checks against
// the scenario. Without --size the frame has 400 rows, which bounds the slit and the smile. Two
// targets raise the floors to 190 rows and a 240-row slit, and --lamp belongs to scenario small
// alone.
TEST(plan_night, stops_on_a_size_the_scenario_cannot_hold) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {"too_narrow",
       {"--out", "x", "--size", "150x400"},
       "ERROR: --size 150x400 is outside 200..8192 columns and 120..8192 rows."},
      {"too_low",
       {"--out", "x", "--size", "1000x100"},
       "ERROR: --size 1000x100 is outside 200..8192 columns and 120..8192 rows."},
      {"two_targets_low",
       {"--out", "x", "--scenario", "two-targets", "--size", "1000x180"},
       "ERROR: scenario two-targets needs at least 190 rows."},
      {"lamp_of_another_scenario", {"--out", "x", "--lamp", "Ar"}, "ERROR: --lamp is an option of scenario small."},
      {"slit_too_short", {"--out", "x", "--slit", "100"}, "ERROR: --slit must lie from 120 to 400 rows."},
      {"slit_longer_than_the_frame", {"--out", "x", "--slit", "401"}, "ERROR: --slit must lie from 120 to 400 rows."},
      {"slit_short_for_two_targets",
       {"--out", "x", "--scenario", "two-targets", "--slit", "200"},
       "ERROR: --slit must lie from 240 to 400 rows."},
      {"tight_smile",
       {"--out", "x", "--smile", "300"},
       "ERROR: --smile radius must be at least 400 pixels in magnitude for 400 rows."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // parse_options runs first: if it stopped instead, its message would differ and the case would
    // fail.
    expect_stop([&] { (void)plan_night(parse_options(c.arguments)); }, {c.message});
  }
}

// This runs the built program through the shell with "--size 10", a value that parsing refuses.
// Standard output and standard error go to files in the temporary folder.
TEST(corvane_synth, reports_a_bad_option_on_one_stderr_line_with_status_1) {
  TempFolder temp;
  const std::string command = corvane::testing::synth_program() + " --out " + temp.path() + "n --size 10 >" +
                              temp.path() + "out.txt 2>" + temp.path() + "err.txt";
  const int status = std::system(command.c_str());
  // std::system returns a wait status; it is decoded only if the program exited normally.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // main's RunStop handler prints only the first stop line, with a newline.
  EXPECT_EQ(testing::file_bytes(temp.path() + "err.txt"),
            "ERROR: --size needs COLUMNSxROWS such as 1000x400, not '10'.\n");
  EXPECT_EQ(testing::file_bytes(temp.path() + "out.txt"), "");
  // The stop comes before write_night, so the output folder is never created.
  EXPECT_FALSE(std::filesystem::exists(temp.path() + "n"));
}

}  // namespace
}  // namespace corvane::synth
