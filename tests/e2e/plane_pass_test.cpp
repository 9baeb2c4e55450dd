// Nights whose planes go from the trace rows to the extraction in one pass: the products of the
// stages taken one after the other (as check mode takes them), and the stops of later stages after
// the lines of the earlier ones.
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

struct PassNight {
  const char* name;
  const char* scenario;
  const char* extra;
};

// Named by its case in the test's name (rather than by its bytes, which change from build to build).
void PrintTo(const PassNight& night, std::ostream* out) { *out << night.name; }

class plane_pass_nights : public ::testing::TestWithParam<PassNight> {};

TEST_P(plane_pass_nights, give_the_products_of_the_stages_one_after_the_other) {
  const auto& [name, scenario, extra] = GetParam();
  TempFolder one_pass_folder;
  TempFolder stages_folder;
  const std::string options = "--targets 4 --size 400x240 --smile 900";
  const NightRun one_pass = reduce_night_with(one_pass_folder, scenario, options, extra);
  const NightRun stages = reduce_night_with(stages_folder, scenario, options, std::string(extra) + "check_mode: 1\n");
  ASSERT_EQ(one_pass.result.status, 0) << one_pass.result.output;
  ASSERT_EQ(stages.result.status, 0) << stages.result.output;
  const std::string base = testing::base_name_of(one_pass.truth, 0);
  for (const std::string suffix : {".fits", "_2D.fits"}) {
    EXPECT_EQ(testing::bytes_of(one_pass.folder + base + suffix), testing::bytes_of(stages.folder + base + suffix))
        << suffix;
  }
}

INSTANTIATE_TEST_SUITE_P(, plane_pass_nights,
                         ::testing::Values(PassNight{"mode0_hot_pixels_fitted_sky", "mode0", "hot_pixels: 30\nsky_mode: 1\n"},
                                           PassNight{"mode1_posy_smile", "mode1", "posy: 120\nsmile_radius: -2500\n"},
                                           PassNight{"mode2", "mode2", ""}),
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

TEST(plane_pass, a_later_stage_stops_after_the_lines_of_the_earlier_ones) {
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
