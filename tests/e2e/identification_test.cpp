// The lamps of small spectrographs (765 columns, 4.3 Å per column, every neon line from 5000 to
// 10000 Å, or lamps of other species): the identification of auto_calib_mode 1 reports its fit and
// measures the slant, and the gap-ratio search, which cannot solve the neon lamp in either
// direction, is never reported as a good calibration.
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

const std::regex kWarning(R"(WARNING: the dispersion fit leaves an RMS of \d+\.\d\d A \((\d+\.\d\d) columns\) over \d+ )"
                          R"(lines; worst line \d+(\.\d+)? A off by -?\d+\.\d\d A\.|)"
                          R"(WARNING: the dispersion fit of degree \d rests on \d lines: its residuals cannot show a )"
                          R"(wrong line\.)");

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
// (falling) wrongly, or too few to check: the fit then says so after its residue, on the console
// and in the log, and a fit more than 2 columns RMS off stops the run before any product is written.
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
  std::smatch warning;
  ASSERT_TRUE(std::regex_match(*(residue + 1), warning, kWarning)) << *(residue + 1);
  const std::string base = run.folder + testing::base_name_of(run.truth, 0);
  if (warning[1].matched && std::stod(warning[1]) > 2.0) {
    EXPECT_EQ(run.result.status, 1);
    ASSERT_NE(residue + 2, run.lines.end());
    EXPECT_TRUE((residue + 2)->starts_with("ERROR: the dispersion fit leaves an RMS of ")) << *(residue + 2);
    EXPECT_EQ(run.lines.back(), "End.");
    EXPECT_FALSE(std::filesystem::exists(base + ".fits"));
  } else {
    EXPECT_EQ(run.result.status, 0) << run.result.output;
    std::stringstream log;
    log << std::ifstream(base + "_log.txt").rdbuf();
    EXPECT_NE(log.str().find(*(residue + 1)), std::string::npos);
  }
}

const WarningCase kWarningCases[] = {{"rising", "--dispersion 2"}, {"falling", "--decreasing"}};

INSTANTIATE_TEST_SUITE_P(identification, gap_ratio_search, ::testing::ValuesIn(kWarningCases),
                         [](const ::testing::TestParamInfo<WarningCase>& info) {
                           return std::string(info.param.name);
                         });

// Small spectrographs with lamps of other species (the night's configuration names them with
// auto_calib_lamp), curved lines and slit flats whose rows past the slit's ends are unlit: the lines
// are named, the fit holds within a tenth of a column and the automatic slant within a tenth of a
// degree of the truth. No warning of the fit; a lamp whose lines leave an end of the spectrum
// uncalibrated says so, which is the lamp's coverage, not the identification.
struct SpeciesNight {
  const char* name;
  const char* options;
};

class species_nights : public ::testing::TestWithParam<SpeciesNight> {};

TEST_P(species_nights, calibrate_with_the_slant_of_the_truth) {
  TempFolder folder;
  const NightRun run = testing::reduce_night(folder, "small", GetParam().options);
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  EXPECT_GE(testing::value_after(run.lines, "Number of calibration lines find = "), 6.0);
  EXPECT_NEAR(testing::value_after(run.lines, "Computed slant angle = "),
              run.truth["geometry"]["slant_degrees"].as<double>(), 0.1);
  EXPECT_TRUE(std::none_of(run.lines.begin(), run.lines.end(), [](const std::string& l) {
    return l.starts_with("WARNING") && !l.starts_with("WARNING: the lamp lines span columns ");
  })) << run.result.output;
  std::stringstream report;
  report << std::ifstream(run.folder + testing::base_name_of(run.truth, 0) + "_calib.txt").rdbuf();
  std::smatch rms;
  const std::string last = testing::lines_of(report.str()).back();
  ASSERT_TRUE(std::regex_match(last, rms, std::regex(R"(RMS = (\S+) A = (\S+) columns over (\d+) lines)"))) << last;
  EXPECT_LT(std::stod(rms[2]), 0.1);
}

const SpeciesNight kSpeciesNights[] = {
    {"argon_neon_hydrogen_slit", "--lamp Ar+Ne+H --dispersion 3.4 --slit 400"},
    {"mercury_argon_falling_smile", "--lamp Hg+Ar --dispersion 2 --decreasing --smile 2000"},
    {"helium_neon_argon_5", "--lamp He+Ne+Ar --dispersion 5 --seed 4"},
    {"argon_falling_slit_smile", "--lamp Ar --dispersion 1 --decreasing --slit 300 --smile -1500"},
};

INSTANTIATE_TEST_SUITE_P(identification, species_nights, ::testing::ValuesIn(kSpeciesNights),
                         [](const ::testing::TestParamInfo<SpeciesNight>& info) {
                           return std::string(info.param.name);
                         });

// A list file in the working folder replaces the built-in lines: the neon night named from its own
// list of wavelengths and strengths.
TEST(identification, a_line_list_file_replaces_the_built_in_lines) {
  TempFolder folder;
  NightRun run = testing::write_scenario(folder, "small", "--decreasing",
                                         "auto_calib_mode: 1\nauto_calib_list: 'neon lines.txt'\n");
  std::ofstream list(run.folder + "neon lines.txt");
  list << "# neon, air wavelengths and strengths\n";
  for (const auto& line : run.truth["lamp_lines"]) list << line["wavelength"].as<double>() << "  1\n";
  list.close();
  testing::run_corvane(run);
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  EXPECT_GE(testing::value_after(run.lines, "Number of calibration lines find = "), 10.0);
}

}  // namespace
}  // namespace corvane
