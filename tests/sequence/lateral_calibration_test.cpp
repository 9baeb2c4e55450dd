// The calibration of frames that carry their own lamp light in the sky bands, run on lamp profiles
// rendered by the synthetic night generators.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <sstream>

#include "sequence/detail/calibration.hpp"
#include "sequence/detail/target.hpp"
#include "sequence/sequence.hpp"
#include "calibration/calibration.hpp"
#include "support/test_support.hpp"
#include "tools/synth/synth.hpp"

namespace corvane {
namespace {

constexpr int kLampColumns = 1000;

// A lamp band profile: the neon lines over a level of 200, noise free.
Profile lateral_lamp(const synth::Dispersion& dispersion) {
  const synth::ColumnTable lamp = synth::tabulate_emission(synth::neon_lines(), 20000.0, 1.3, dispersion, kLampColumns);
  Profile profile(kLampColumns);
  for (int x = 0; x < kLampColumns; ++x) profile[x] = std::round(200.0 + lamp.at(x));
  return profile;
}

// The configuration of a lateral night named by the automatic identification.
Configuration lateral_configuration(CalibMode mode, AutoCalibMode auto_calib_mode, std::array<double, 2> window,
                                    int64_t search_wide) {
  Configuration config;
  config.calib_mode = mode;
  config.auto_calib = window;
  config.auto_calib_mode = auto_calib_mode;
  config.search_wide = search_wide;
  config.poly_degree = 2;
  return config;
}

TEST(lateral_calibration, a_frame_whose_identified_lines_differ_from_the_first_stops_naming_it) {
  const synth::Dispersion first = synth::night_dispersion(kLampColumns, false);
  // The second frame's lamp light lies 120 Å further: lines leave one end of the detector and enter
  // the other, so its identification names other lines.
  synth::Dispersion moved = first;
  moved.coefficients.back() += 120.0;
  Image lateral(kLampColumns, 2);
  lateral.col(0) = lateral_lamp(first);
  lateral.col(1) = lateral_lamp(moved);
  const AutoCalibLines lines_first = auto_calib_lines(lateral.col(0), 3000.0, 10000.0, 0.0);
  const AutoCalibLines lines_second = auto_calib_lines(lateral.col(1), 3000.0, 10000.0, 0.0);
  ASSERT_FALSE(lines_first.empty());
  ASSERT_FALSE(lines_second.empty());
  ASSERT_NE(lines_first.wavelengths, lines_second.wavelengths);

  for (const CalibMode mode : {CalibMode::lateral_fit, CalibMode::lateral_shift}) {
    SCOPED_TRACE(mode == CalibMode::lateral_fit ? "lateral_fit" : "lateral_shift");
    Configuration config = lateral_configuration(mode, AutoCalibMode::gap_ratio, {3000.0, 10000.0}, 14);
    config.calib_coef = first.coefficients;
    app::detail::TargetReduction reduction;
    std::ostringstream out;
    testing::expect_stop(
        [&] { app::detail::calibrate_lateral(config, lateral, Image::Ones(2, kLampColumns), reduction, out); },
        {fmt::format("ERROR: the automatic search names {} lines in the lateral lamp profile of frame 2, not the {} "
                     "lines of frame 1: the frames cannot share one line table.",
                     lines_second.wavelengths.size(), lines_first.wavelengths.size())});
    EXPECT_EQ(out.str(), fmt::format("Evaluate lines position...\nAutomatic search of calibration lines...\n"
                                     "Number of calibration lines find = {}\n",
                                     lines_first.positions.size()));
  }

  // The identification of auto_calib_mode 1 keeps the first frame's line table, but lines moved off
  // the second profile cannot be measured there.
  const Configuration robust = lateral_configuration(
      CalibMode::lateral_fit, AutoCalibMode::any_dispersion, {3000.0, 10000.0}, 8);
  app::detail::TargetReduction reduction;
  std::ostringstream out;
  testing::expect_stop(
      [&] { app::detail::calibrate_lateral(robust, lateral, Image::Ones(2, kLampColumns), reduction, out); },
      {"ERROR: the lamp lines of frame 1 do not all lie on the lateral lamp profile of frame 2: the "
       "frames cannot share one line table."});
}

TEST(lateral_calibration, identified_lines_of_the_first_frame_are_measured_on_a_moved_frame) {
  // Flexure moves the second frame's lamp light by 5 columns: each frame's polynomial follows it.
  const synth::Dispersion first = synth::night_dispersion(kLampColumns, false);
  synth::Dispersion moved = first;
  moved.coefficients.back() -= 5.0 * first.coefficients[1];
  Image lateral(kLampColumns, 2);
  lateral.col(0) = lateral_lamp(first);
  lateral.col(1) = lateral_lamp(moved);
  const Configuration config = lateral_configuration(
      CalibMode::lateral_fit, AutoCalibMode::any_dispersion, {5800.0, 7600.0}, 8);
  app::detail::TargetReduction reduction;
  std::ostringstream out;
  app::detail::calibrate_lateral(config, lateral, Image::Ones(2, kLampColumns), reduction, out);
  for (const double column : {100.0, 500.0, 900.0}) {
    EXPECT_NEAR(poly_value(reduction.polynomial, column), moved.wavelength(column), 0.1 * first.coefficients[1]);
  }
  // Each frame's lines are centred as its identification measured them (jointly with their
  // neighbours), as in the other modes: the report holds the last frame's.
  const AutoCalibLines own = identify_lamp_lines(lateral.col(1), config.reference_lines, 5800.0, 7600.0,
                                                 config.auto_calib_th, config.poly_degree);
  const auto& report = reduction.measurements.calibration_report;
  ASSERT_TRUE(report.has_value());
  std::size_t same = 0;
  for (std::size_t k = 0; k < report->wavelengths.size(); ++k) {
    const auto at = std::find(own.wavelengths.begin(), own.wavelengths.end(), report->wavelengths[k]);
    if (at == own.wavelengths.end()) continue;
    EXPECT_EQ(report->columns[k], own.centres[static_cast<std::size_t>(at - own.wavelengths.begin())]);
    ++same;
  }
  EXPECT_GE(same, 5u);
  // The console shows the first frame's polynomial.
  const std::string text = out.str();
  const std::size_t label = text.find("Calibration coefficients:\n");
  ASSERT_NE(label, std::string::npos) << text;
  std::istringstream list(text.substr(label + 26, text.find('\n', label + 26) - label - 26));
  std::vector<double> console;
  for (std::string item; std::getline(list, item, ',');) console.push_back(std::stod(item));
  ASSERT_EQ(console.size(), 3u);
  EXPECT_NEAR(poly_value(console, 500.0), first.wavelength(500.0), 0.1 * first.coefficients[1]);
}

}  // namespace
}  // namespace corvane
