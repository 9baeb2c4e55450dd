// Whole runs of the corvane program on synthetic nights written by corvane-synth.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::lines_of;
using testing::corvane_program;
using testing::run_command;
using testing::TempFolder;

// Writes the scenario's night into `folder` with a small frame size.
void write_night(const TempFolder& folder, const std::string& scenario) {
  const auto written = run_command(testing::synth_program() + " --scenario " + scenario +
                                       " --size 400x200 --out " + folder.path(), folder.path());
  ASSERT_EQ(written.status, 0) << written.output;
}

TEST(batch_run, two_targets_of_a_synthetic_night) {
  TempFolder night;
  write_night(night, "two-targets");
  const auto run = run_command(corvane_program(), night.path());
  const auto lines = lines_of(run.output);
  ASSERT_GE(lines.size(), 5u) << run.output;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{testing::kRunRule, "Corvane 1.2.3", "Path = " + night.path(), testing::kRunRule,
                                      "Observation file: " + night.path() + "object.yaml"}));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), testing::kTargetRule), 4);
  EXPECT_EQ(lines.back(), "End of the processing.");
  EXPECT_EQ(run.status, 0);
}

// The configuration and batch file of each scenario pass every check of the program; the modes
// whose reduction is not built yet stop at their first target with a clear message. Each scenario
// is its own test, so that the runs share the cores.
struct ScenarioCase {
  const char* name;  // the test's name: letters, digits and underscores only
  const char* scenario;
  int unbuilt_mode;  // 0: the night reduces
};

const ScenarioCase kScenarioCases[] = {
    {"mode0", "mode0", 0},         {"mode0_auto", "mode0-auto", 0}, {"mode1", "mode1", 0},
    {"mode2", "mode2", 0},         {"optimal", "optimal", 0},       {"two_targets", "two-targets", 0},
    {"mode3", "mode3", 3},         {"mode4", "mode4", 4},           {"mode_minus_1", "mode-1", -1},
    {"mode_minus_2", "mode-2", -2}, {"mode_minus_3", "mode-3", -3}};

void PrintTo(const ScenarioCase& c, std::ostream* out) { *out << c.scenario; }

class every_scenario_night : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(every_scenario_night, is_accepted) {
  const ScenarioCase& c = GetParam();
  TempFolder night;
  write_night(night, c.scenario);
  const auto run = run_command(corvane_program(), night.path());
  const auto lines = lines_of(run.output);
  if (c.unbuilt_mode == 0) {
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "End of the processing.");
    return;
  }
  EXPECT_EQ(run.status, 1) << run.output;
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "ERROR: calibration mode " + std::to_string(c.unbuilt_mode) +
                                         " is not available in this version of the program.");
  EXPECT_EQ(lines.back(), "End.");
}

INSTANTIATE_TEST_SUITE_P(batch_run, every_scenario_night, ::testing::ValuesIn(kScenarioCases),
                         [](const ::testing::TestParamInfo<ScenarioCase>& info) { return std::string(info.param.name); });

TEST(batch_run, version_request_reads_no_file) {
  TempFolder empty;
  const auto run = run_command(corvane_program() + " --VERSION", empty.path());
  EXPECT_EQ(run.output, "Version: Corvane 1.2.3\nEnd.\n");
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace corvane
