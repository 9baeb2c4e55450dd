// The calibration of frames that carry their own lamp light in the sky bands, run on lamp profiles
// rendered by the synthetic night generators.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>

#include "app/detail/sequence.hpp"
#include "calibration/calibration.hpp"
#include "support/test_support.hpp"
#include "tools/synth/synth.hpp"

namespace corvane {
namespace {

constexpr int kLampColumns = 1000;

Scalar real_item(double value) {
  Scalar item;
  item.kind = ScalarKind::real;
  item.real = value;
  item.text = std::to_string(value);
  return item;
}

// A lamp band profile: the neon lines over a level of 200, noise free.
Profile lateral_lamp(const synth::Dispersion& dispersion) {
  const synth::ColumnTable lamp = synth::tabulate_emission(synth::neon_lines(), 20000.0, 1.3, dispersion, kLampColumns);
  Profile profile(kLampColumns);
  for (int x = 0; x < kLampColumns; ++x) profile[x] = std::round(200.0 + lamp.at(x));
  return profile;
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

  for (const int mode : {3, 4}) {
    SCOPED_TRACE(mode);
    Configuration config;
    config.calib_mode = mode;
    config.auto_calib = ConfigList{real_item(3000.0), real_item(10000.0)};
    config.search_wide = 14;
    config.poly_degree = 2;
    config.calib_coef = ConfigList{real_item(first.coefficients[0]), real_item(first.coefficients[1]),
                                   real_item(first.coefficients[2])};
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
}

}  // namespace
}  // namespace corvane
