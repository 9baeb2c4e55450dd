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

// Every scenario's night, at a small frame size, passes every check of the program and reduces to
// its end: products for the reducing modes, one measurement for the measurement-only modes. Each
// scenario is its own test, so that the runs share the cores.
struct ScenarioCase {
  const char* name;  // the test's name: letters, digits and underscores only
  const char* scenario;
  const char* last_line;
};

const char* const kReduced = "End of the processing.";
const char* const kMeasured = "End.";

const ScenarioCase kScenarioCases[] = {
    {"mode0", "mode0", kReduced},          {"mode0_auto", "mode0-auto", kReduced},
    {"mode1", "mode1", kReduced},          {"mode2", "mode2", kReduced},
    {"optimal", "optimal", kReduced},      {"two_targets", "two-targets", kReduced},
    {"mode3", "mode3", kReduced},          {"mode4", "mode4", kReduced},
    {"mode_minus_1", "mode-1", kMeasured}, {"mode_minus_2", "mode-2", kMeasured},
    {"mode_minus_3", "mode-3", kMeasured}};

void PrintTo(const ScenarioCase& c, std::ostream* out) { *out << c.scenario; }

class every_scenario_night : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(every_scenario_night, is_accepted) {
  const ScenarioCase& c = GetParam();
  TempFolder night;
  write_night(night, c.scenario);
  const auto run = run_command(corvane_program(), night.path());
  const auto lines = lines_of(run.output);
  EXPECT_EQ(run.status, 0) << run.output;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), c.last_line) << run.output;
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
