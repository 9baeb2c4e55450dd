// Whole runs of the built program on configuration and batch files whose aliases multiply at
// every level: each run ends with the parse-error lines, "End." and status 1. The program runs
// under `timeout`, so a run that does not end fails the test instead of hanging the suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/billion_laughs.hpp"
#include "core/version.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::kRunRule;
using testing::lines_of;
using testing::nested_aliases;
using testing::TempFolder;

constexpr int kTimeoutSeconds = 10;  // a run that stops at its parse error takes milliseconds
const std::string kExpansionProblem = "the aliases expand the document by more than 1000000 nodes";

class AliasLimitTest : public ::testing::Test {
 protected:
  AliasLimitTest() { std::filesystem::create_directories(night()); }

  [[nodiscard]] std::string night() const { return folder_.path() + "night/"; }
  [[nodiscard]] std::string config_file() const { return folder_.fs().string() + "/_configuration/default.yaml"; }
  void write_config(const std::string& keys) const {
    folder_.write("_configuration/default.yaml", "working_path: " + night() + "\n" + keys);
  }

  // Runs the program from the folder; the exit status of `timeout` (124) marks a run that hung.
  [[nodiscard]] testing::CommandResult run() const {
    return testing::run_command(fmt::format("timeout {} '{}'", kTimeoutSeconds, testing::corvane_program()),
                                folder_.path());
  }

  TempFolder folder_;
};

TEST_F(AliasLimitTest, billion_laughs_configuration_stops_at_its_parse) {
  write_config(nested_aliases(9, 9));
  const auto result = run();
  EXPECT_EQ(lines_of(result.output),
            (std::vector<std::string>{"CONFIGURATION FILE: Error while parsing configuration file: " + config_file(),
                                      "error at line 9, column 10: " + kExpansionProblem, "End."}));
  EXPECT_EQ(result.status, 1);
}

TEST_F(AliasLimitTest, billion_laughs_batch_file_stops_at_its_parse) {
  write_config(
      "sky: [30, 10, 10, 30]\nbin_size: 5\nxlimit: [100, 900]\nwavelength: [5852.488]\n"
      "line_pos: [120]\npoly_order: 1\n");
  folder_.write("night/object.yaml", nested_aliases(9, 9));
  const auto result = run();
  EXPECT_EQ(lines_of(result.output),
            (std::vector<std::string>{
                kRunRule, kVersionText, "Path = " + night(), kRunRule, "Observation file: " + night() + "object.yaml",
                "Error while parsing object.yaml file:", "error at line 8, column 10: " + kExpansionProblem, "End."}));
  EXPECT_EQ(result.status, 1);
}

}  // namespace
}  // namespace corvane
