// Whole runs of the modes whose lamp light lies in the sky bands (3, 4) and of the measurement-only
// modes (-1, -2, -3), checked against the truth of their synthetic nights.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "e2e/night_run.hpp"

namespace corvane {
namespace {

using testing::base_name_of;
using testing::line_after;
using testing::NightRun;
using testing::numbers_in;
using testing::polynomial_at;
using testing::TempFolder;
using testing::value_after;

std::string text_of(const std::string& file) {
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  return text.str();
}

// Rewrites the night's configuration file through `edit`.
void edit_configuration(const NightRun& run, const std::function<std::string(const std::string&)>& edit) {
  const std::string file = run.folder + "_configuration/default.yaml";
  const std::string text = edit(text_of(file));
  std::ofstream(file) << text;
}

// The configuration without the line of `key`.
std::string without_key(const std::string& text, const std::string& key) {
  return std::regex_replace(text, std::regex("(^|\n)" + key + ":[^\n]*"), "");
}

// The lateral modes' frames moved along the dispersion by known flexures: each frame's own
// calibration takes the flexure out, and the console reports the first frame while the log
// reports the last.
struct LateralNight {
  NightRun run;
  std::vector<std::string> log;
  std::vector<double> truth_polynomial;
  double column_step = 0.0;
  double first_offset = 0.0;  // columns the first frame's scene lies off the truth's columns
  double last_offset = 0.0;
};

LateralNight reduce_lateral(const TempFolder& folder, const std::string& scenario) {
  LateralNight night;
  night.run = testing::reduce_night(folder, scenario);
  const YAML::Node& truth = night.run.truth;
  night.log = testing::lines_of(text_of(night.run.folder + base_name_of(truth, 0) + "_log.txt"));
  night.truth_polynomial = truth["dispersion"]["coefficients"].as<std::vector<double>>();
  night.column_step = truth["dispersion"]["mean_step"].as<double>();
  const auto flexures = truth["records"][0]["flexures"].as<std::vector<double>>();
  const double column_shift = truth["records"][0]["column_shift"].as<double>();
  night.first_offset = flexures.front() + column_shift;
  night.last_offset = flexures.back() + column_shift;
  EXPECT_GT(std::abs(flexures.back() - flexures.front()), 0.3);  // else console and log could not differ
  return night;
}

TEST(lateral_modes, mode3_fits_every_frame_console_shows_the_first_log_the_last) {
  TempFolder folder;
  const LateralNight night = reduce_lateral(folder, "mode3");
  ASSERT_EQ(night.run.result.status, 0) << night.run.result.output;
  const double middle = night.run.truth["size"]["columns"].as<double>() / 2.0;
  // Frame n sees the scene moved by its offset f, so its polynomial is the truth's at x − f.
  const auto expect_frame = [&](const std::vector<std::string>& lines, double offset) {
    const std::vector<double> fitted = numbers_in(line_after(lines, "Calibration coefficients:"));
    ASSERT_EQ(fitted.size(), 3u);
    EXPECT_NEAR(polynomial_at(fitted, middle), polynomial_at(night.truth_polynomial, middle - offset),
                0.1 * night.column_step);
    EXPECT_FALSE(std::isnan(value_after(lines, "Residue = ")));
  };
  {
    SCOPED_TRACE("console");
    expect_frame(night.run.lines, night.first_offset);
  }
  {
    SCOPED_TRACE("log");
    expect_frame(night.log, night.last_offset);
  }
}

TEST(lateral_modes, mode4_shifts_every_frame_console_shows_the_first_log_the_last) {
  TempFolder folder;
  const LateralNight night = reduce_lateral(folder, "mode4");
  ASSERT_EQ(night.run.result.status, 0) << night.run.result.output;
  // A line of a frame moved by f columns reads f × dispersion too long on the given polynomial.
  EXPECT_NEAR(value_after(night.run.lines, "Mean spectral shift = "), -night.first_offset * night.column_step,
              0.1 * night.column_step);
  EXPECT_NEAR(value_after(night.log, "Mean spectral shift = "), -night.last_offset * night.column_step,
              0.1 * night.column_step);
  // The measured wavelengths of the first frame's lamp lines follow the shift line.
  const auto shift_line = std::find_if(night.run.lines.begin(), night.run.lines.end(),
                                       [](const std::string& l) { return l.rfind("Mean spectral shift = ", 0) == 0; });
  ASSERT_NE(shift_line + 1, night.run.lines.end());
  const auto configured = YAML::LoadFile(night.run.folder + "_configuration/default.yaml")["wavelength"];
  const std::vector<double> measured = numbers_in(*(shift_line + 1));
  ASSERT_EQ(measured.size(), configured.size());
  for (std::size_t i = 0; i < measured.size(); ++i) {
    EXPECT_NEAR(measured[i], configured[i].as<double>() + night.first_offset * night.column_step,
                0.2 * night.column_step);
  }
}

// The measurement-only modes end the run at the first record with target frames: a record of no
// frame before it is skipped, and a record after it, whose frames do not exist, is never reached.
void surround_record(const NightRun& run) {
  const std::string file = run.folder + "object.yaml";
  const std::string records = text_of(file);
  std::ofstream(file) << "skipped: ['Nothing', 'nothing', 0, 'none', 0, 'none', 0, 'none', 0, 'none', 0, 'none']\n"
                      << records
                      << "ghost: ['Ghost', 'ghost', 2, 'neon', 2, 'flat', 5, 'dark', 5, 'offset', 5, 'none']\n";
}

NightRun measure_night(const TempFolder& folder, const std::string& scenario) {
  NightRun run = testing::write_scenario(folder, scenario);
  surround_record(run);
  testing::run_corvane(run);
  EXPECT_EQ(run.result.status, 0) << run.result.output;
  EXPECT_FALSE(run.lines.empty());
  if (!run.lines.empty()) {
    EXPECT_EQ(run.lines.back(), "End.");
  }
  EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(),
                       "Target: " + run.truth["records"][0]["catalogue"].as<std::string>()),
            1);
  EXPECT_FALSE(testing::has_line(run, "Target: Ghost"));
  EXPECT_FALSE(testing::has_line(run, "End of the processing."));
  for (const auto& entry : std::filesystem::directory_iterator(run.folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "_offset.fits" || name == "_dark.fits" || name == "_flat.fits" || name[0] != '_') << name;
  }
  return run;
}

// The RMS, in columns, of a polynomial's wavelengths at the truth's columns of its lines.
double rms_in_columns(const std::vector<double>& polynomial, const std::vector<double>& columns,
                      const std::vector<double>& wavelengths, double column_step) {
  double sum = 0.0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const double residual = polynomial_at(polynomial, columns[i]) - wavelengths[i];
    sum += residual * residual;
  }
  return std::sqrt(sum / static_cast<double>(columns.size())) / column_step;
}

// The truth's columns of the lines with these wavelengths, moved as the reduction's frame moves them.
std::vector<double> truth_columns(const YAML::Node& truth, const char* list, const std::vector<double>& wavelengths) {
  const double shift = truth["records"][0]["column_shift"].as<double>();
  std::vector<double> columns;
  for (const double wavelength : wavelengths) {
    for (const auto& line : truth[list]) {
      if (std::abs(line["wavelength"].as<double>() - wavelength) < 1e-6) {
        columns.push_back(line["column"].as<double>() + shift);
      }
    }
  }
  EXPECT_EQ(columns.size(), wavelengths.size());
  return columns;
}

std::vector<double> configured_list(const NightRun& run, const char* key) {
  return YAML::LoadFile(run.folder + "_configuration/default.yaml")[key].as<std::vector<double>>();
}

TEST(measurement_modes, absorption_lines_give_the_dispersion_polynomial) {
  TempFolder folder;
  const NightRun run = measure_night(folder, "mode-1");
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  const std::string positions = line_after(run.lines, "Line coordinates find:");
  ASSERT_GE(positions.size(), 2u);
  EXPECT_EQ(positions.front(), '[');
  EXPECT_EQ(positions.back(), ']');
  const std::vector<double> polynomial = numbers_in(line_after(run.lines, "Computed calibration coefficients:"));
  const std::vector<double> wavelengths = configured_list(run, "wavelength2");
  EXPECT_LT(rms_in_columns(polynomial, truth_columns(run.truth, "stellar_lines", wavelengths), wavelengths,
                           run.truth["dispersion"]["mean_step"].as<double>()),
            0.1);
  EXPECT_TRUE(std::regex_match(run.lines[run.lines.size() - 2], std::regex(R"(Residue = \d+\.\d\d A)")));
}

TEST(measurement_modes, lamp_frames_give_polynomial_width_and_resolving_power) {
  TempFolder folder;
  const NightRun run = measure_night(folder, "mode-2");
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  EXPECT_TRUE(testing::has_line(run, "Predefined Y = 200"));
  EXPECT_TRUE(testing::has_line(run, "Predefined tilt angle = 0.300"));
  const std::vector<double> polynomial = numbers_in(line_after(run.lines, "Calibration coefficients:"));
  const std::vector<double> wavelengths = configured_list(run, "wavelength");
  const double step = run.truth["dispersion"]["mean_step"].as<double>();
  EXPECT_LT(rms_in_columns(polynomial, truth_columns(run.truth, "lamp_lines", wavelengths), wavelengths, step), 0.1);

  const double sigma = run.truth["line_spread_sigma"].as<double>();
  const double true_fwhm = 2.3548200450309493 * std::sqrt(sigma * sigma + 1.0 / 12.0);
  EXPECT_NEAR(value_after(run.lines, "FWHM = "), true_fwhm, 0.1 * true_fwhm);
  double mean_wavelength = 0.0;
  for (const double w : wavelengths) mean_wavelength += w / static_cast<double>(wavelengths.size());
  const double true_power = mean_wavelength / (true_fwhm * step);
  EXPECT_NEAR(value_after(run.lines, "Resolution power = "), true_power, 0.1 * true_power);
  EXPECT_NE(std::find(run.lines.begin(), run.lines.end(),
                      fmt::format("Resolution power = {:.0f} @ {:.0f} A", value_after(run.lines, "Resolution power = "),
                                  mean_wavelength)),
            run.lines.end());
}

TEST(measurement_modes, offsets_and_flats_give_gain_and_read_out_noise) {
  TempFolder folder;
  const NightRun run = measure_night(folder, "mode-3");
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  ASSERT_GE(run.lines.size(), 2u);
  std::smatch numbers;
  const std::string& result = run.lines[run.lines.size() - 2];
  ASSERT_TRUE(std::regex_match(result, numbers,
                               std::regex(R"(Camera gain = (\d+\.\d{3}) e-/ADU - Read Out Noise = (\d+\.\d\d) e-)")))
      << result;
  const double gain = run.truth["detector"]["gain"].as<double>();
  const double noise = run.truth["detector"]["read_noise"].as<double>();
  EXPECT_NEAR(std::stod(numbers[1]), gain, 0.05 * gain);
  EXPECT_NEAR(std::stod(numbers[2]), noise, 0.05 * noise);
  // The target banner comes right before the measurement: no frame of the record is reduced.
  EXPECT_EQ(run.lines[run.lines.size() - 3], testing::kTargetRule);
}

// The stops the modes make where no result can be measured.
TEST(measurement_modes, mode_minus1_without_a_slant_line_stops) {
  TempFolder folder;
  NightRun run = testing::write_scenario(folder, "mode-1");
  edit_configuration(run, [](const std::string& text) { return without_key(text, "line_pos"); });
  testing::run_corvane(run);
  EXPECT_EQ(run.result.status, 1);
  ASSERT_GE(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[run.lines.size() - 2],
            "ERROR: calibration mode -1 measures the slant on the first line_pos column: give line_pos or slant.");
  EXPECT_EQ(run.lines.back(), "End.");
}

TEST(measurement_modes, mode_minus2_with_more_columns_than_wavelengths_stops) {
  TempFolder folder;
  NightRun run = testing::write_scenario(folder, "mode-2");
  // One wavelength fewer than line columns.
  edit_configuration(run, [](const std::string& text) {
    return std::regex_replace(text, std::regex(R"((\nwavelength: \[[^\]]*), [0-9.]+\])"), "$1]");
  });
  testing::run_corvane(run);
  EXPECT_EQ(run.result.status, 1);
  ASSERT_GE(run.lines.size(), 3u);
  EXPECT_EQ(run.lines[run.lines.size() - 3], "Calibration function...");
  EXPECT_EQ(run.lines[run.lines.size() - 2], "ERROR: different size between wavelength and line_pos parameters");
  EXPECT_EQ(run.lines.back(), "End.");
}

}  // namespace
}  // namespace corvane
