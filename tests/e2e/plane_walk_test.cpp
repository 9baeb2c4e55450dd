// The walk of the planes from the trace rows to the extraction: check mode takes the same walk with
// its images added, so a night gives the same products and, but for check mode's own lines, the same
// console with it and without it; and a later stage's stop comes after the earlier stages' lines.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/night_run.hpp"

namespace corvane {
namespace {

using testing::NightRun;
using testing::TempFolder;

// Writes the scenario's night with `keys` ("key: value" lines) in its configuration, each replacing
// the line of its key, and reduces it.
NightRun reduce_night_with(const TempFolder& folder, const std::string& scenario, const std::string& options,
                           const std::string& keys) {
  NightRun run = testing::write_scenario(folder, scenario, options);
  const std::string file = run.folder + "_configuration/default.yaml";
  std::string text = testing::bytes_of(file);
  std::istringstream lines(keys);
  for (std::string line; std::getline(lines, line);) {
    const std::string key = line.substr(0, line.find(':'));
    text = std::regex_replace(text, std::regex("(^|\n)" + key + ":[^\n]*"), "$1") + line + "\n";
  }
  std::ofstream(file) << text;
  testing::run_corvane(run);
  return run;
}

struct CheckNight {
  const char* name;
  const char* scenario;
  const char* extra;
};

// Named by its case in the test's name (rather than by its bytes, which change from build to build).
void PrintTo(const CheckNight& night, std::ostream* out) { *out << night.name; }

// The console of a run with the run's folder written as "FOLDER/" and without the lines that check
// mode adds: its markers and trace rows, the slant line's column, the hot pixel count, the lamp
// lines it lists after its _step12 marker, the names of the spectra it writes and the cosmic rays.
std::string console_without_check_lines(const NightRun& run) {
  static const std::regex check_line(
      R"((\$+ -> .*)|(Img#\d+ -> .*)|(Line used for slant evaluation .*)|(Number of hot pixels .*)|(-> @pro.*))");
  std::string console;
  std::size_t listed_lamp_lines = 0;
  for (const std::string& line : run.lines) {
    if (listed_lamp_lines > 0) {
      --listed_lamp_lines;
      continue;
    }
    if (line == "$$$$$ -> _step12") listed_lamp_lines = 2;
    if (std::regex_match(line, check_line)) continue;
    std::string shown = line;
    for (std::size_t at = shown.find(run.folder); at != std::string::npos; at = shown.find(run.folder, at))
      shown.replace(at, run.folder.size(), "FOLDER/");
    console += shown + "\n";
  }
  return console;
}

class check_mode_nights : public ::testing::TestWithParam<CheckNight> {};

TEST_P(check_mode_nights, give_the_products_and_the_console_of_a_plain_run) {
  const auto& [name, scenario, extra] = GetParam();
  TempFolder plain_folder;
  TempFolder check_folder;
  const std::string options = "--targets 4 --size 400x240 --smile 900";
  const NightRun plain = reduce_night_with(plain_folder, scenario, options, extra);
  const NightRun check = reduce_night_with(check_folder, scenario, options, std::string(extra) + "check_mode: 1\n");
  ASSERT_EQ(plain.result.status, 0) << plain.result.output;
  ASSERT_EQ(check.result.status, 0) << check.result.output;
  const std::string base = testing::base_name_of(plain.truth, 0);
  for (const std::string suffix : {".fits", "_2D.fits"}) {
    EXPECT_EQ(testing::bytes_of(plain.folder + base + suffix), testing::bytes_of(check.folder + base + suffix))
        << suffix;
  }
  EXPECT_EQ(console_without_check_lines(plain), console_without_check_lines(check));
}

INSTANTIATE_TEST_SUITE_P(
    , check_mode_nights,
    ::testing::Values(CheckNight{"mode0_hot_pixels_fitted_sky_median", "mode0", "hot_pixels: 30\nsky_mode: 1\nkernel_size: 3\n"},
                      CheckNight{"mode1_posy_smile", "mode1", "posy: 120\nsmile_radius: -2500\n"},
                      CheckNight{"optimal_gaussian", "optimal", "sigma_gauss: 1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The last lines of a run that stops, as patterns.
void expect_ending(const NightRun& run, const std::vector<std::string>& patterns) {
  ASSERT_EQ(run.result.status, 1) << run.result.output;
  ASSERT_GE(run.lines.size(), patterns.size()) << run.result.output;
  const std::size_t first = run.lines.size() - patterns.size();
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    EXPECT_TRUE(std::regex_match(run.lines[first + k], std::regex(patterns[k])))
        << "line " << first + k << ": " << run.lines[first + k] << "\n"
        << run.result.output;
  }
}

TEST(plane_walk, a_later_stage_stops_after_the_lines_of_the_earlier_ones) {
  const std::string dots = R"(\.\.\.\.)";
  {
    // The lamp's line refinement stops on a band beyond the image: after the trace rows and the tilt.
    TempFolder folder;
    const NightRun run = reduce_night_with(folder, "mode0", "--targets 4 --size 400x240", "sky: [45, 20, 150, 160]\n");
    expect_ending(
        run,
        {dots, "Tilt correction...", R"(Computed tilt angle = [0-9.-]+)", dots,
         R"(ERROR: line refinement, the band of rows \d+ up to \d+ reaches outside the image of \d+ rows\.)", "End."});
  }
  {
    // The sky's upper band holds no row: after the slant correction's dots and the sky's own line.
    TempFolder folder;
    const NightRun run = reduce_night_with(folder, "mode1", "--targets 4 --size 400x240", "sky: [45, 20, 150, 160]\n");
    expect_ending(
        run, {"Tilt correction...", R"(Computed tilt angle = [0-9.-]+)", dots, R"(Predefined slant angle = [0-9.-]+)",
              dots, "Sky substraction...",
              R"(ERROR: The upper sky band of plane 1, rows \d+ up to \d+, holds no row of the image\.)", "End."});
  }
}

}  // namespace
}  // namespace corvane
