// The lamp of a small spectrograph (765 columns, 4.3 Å per column, every neon line from 5000 to
// 10000 Å): the identification of auto_calib_mode 1 reports its fit, and the gap-ratio search,
// which cannot solve it in either direction, is never reported as a good calibration.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/night_run.hpp"

namespace corvane {
namespace {

using testing::NightRun;
using testing::TempFolder;

const std::regex kWarning(R"(WARNING: the dispersion fit leaves an RMS of \d+\.\d\d A \(\d+\.\d\d columns\) over \d+ )"
                          R"(lines; worst line \d+(\.\d+)? A off by -?\d+\.\d\d A\.)");

TEST(identification, identified_lamp_has_its_calibration_report) {
  TempFolder folder;
  const NightRun run = testing::reduce_night(folder, "small", "--decreasing", "auto_calib_mode: 1\n");
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  EXPECT_GE(testing::value_after(run.lines, "Number of calibration lines find = "), 10.0);
  EXPECT_TRUE(std::none_of(run.lines.begin(), run.lines.end(),
                           [](const std::string& l) { return l.rfind("WARNING", 0) == 0; }));
  const std::string base = run.folder + testing::base_name_of(run.truth, 0);
  std::stringstream report;
  report << std::ifstream(base + "_calib.txt").rdbuf();
  const std::vector<std::string> lines = testing::lines_of(report.str());
  ASSERT_GE(lines.size(), 3u);
  std::smatch rms;
  ASSERT_TRUE(std::regex_match(lines.back(), rms, std::regex(R"(RMS = (\S+) A = (\S+) columns over (\d+) lines)")))
      << lines.back();
  EXPECT_LT(std::stod(rms[2]), 0.1);
  EXPECT_EQ(std::stoul(rms[3]), lines.size() - 2);  // one line per identified lamp line
  EXPECT_TRUE(std::filesystem::exists(base + "_calib.png"));
}

// The gap-ratio search names the lines of a lamp at 2 Å per column (rising) and at 4.3 Å per column
// (falling) wrongly: the fit then says so after its residue, on the console and in the log.
struct WarningCase {
  const char* name;
  const char* options;
};

class gap_ratio_search : public ::testing::TestWithParam<WarningCase> {};

TEST_P(gap_ratio_search, unsolved_lamp_prints_the_warning_after_the_residue) {
  TempFolder folder;
  // A given slant: the search for a slant line would stop the run before the fit.
  const NightRun run = testing::reduce_night(folder, "small", GetParam().options, "slant: 0.5\n");
  const auto residue = std::find_if(run.lines.begin(), run.lines.end(),
                                    [](const std::string& l) { return l.rfind("Residue = ", 0) == 0; });
  ASSERT_NE(residue, run.lines.end()) << run.result.output;
  ASSERT_NE(residue + 1, run.lines.end());
  EXPECT_TRUE(std::regex_match(*(residue + 1), kWarning)) << *(residue + 1);
  if (run.result.status == 0) {
    std::stringstream log;
    log << std::ifstream(run.folder + testing::base_name_of(run.truth, 0) + "_log.txt").rdbuf();
    EXPECT_NE(log.str().find(*(residue + 1)), std::string::npos);
  }
}

const WarningCase kWarningCases[] = {{"rising", "--dispersion 2"}, {"falling", "--decreasing"}};

INSTANTIATE_TEST_SUITE_P(identification, gap_ratio_search, ::testing::ValuesIn(kWarningCases),
                         [](const ::testing::TestParamInfo<WarningCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace corvane
