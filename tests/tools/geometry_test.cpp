// Dispersion and raw-to-rectified mapping of the synthetic spectrograph.

#include <gtest/gtest.h>

#include "tools/synth/synth.hpp"

namespace corvane::synth {
namespace {

TEST(night_dispersion, puts_every_calibration_feature_on_the_detector_in_both_directions) {
  struct Case {
    const char* name;
    int columns;
    bool decreasing;
  };
  const Case cases[] = {
      {"default", 1000, false}, {"decreasing", 1000, true}, {"bench", 3000, false}, {"narrow", 200, true}};
  std::vector<double> features = neon_table();
  features.insert(features.end(), {5875.618, 5889.95, 5895.924, 6562.8});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Dispersion dispersion = night_dispersion(c.columns, c.decreasing);
    const double first = dispersion.wavelength(0.0), last = dispersion.wavelength(c.columns - 1.0);
    EXPECT_EQ(first > last, c.decreasing);
    EXPECT_NEAR(std::min(first, last), 5790.0, 1e-9);
    EXPECT_NEAR(std::max(first, last), 7510.0, 1e-9);
    for (const double wavelength : features) {
      const double column = dispersion.column_of(wavelength);
      EXPECT_NEAR(dispersion.wavelength(column), wavelength, 1e-9);
      EXPECT_GT(column, 0.0);
      EXPECT_LT(column, c.columns - 1.0);
    }
    // The decreasing polynomial is the increasing one read from the other end.
    const Dispersion mirror = night_dispersion(c.columns, !c.decreasing);
    // For a decreasing scale, the wavelength at column x equals the increasing scale's at columns
    // − 1 − x. With 1000 columns, column 123.25 pairs with 875.75, so the two mirror each other to
    // 1e-9 Å.
    EXPECT_NEAR(dispersion.wavelength(123.25), mirror.wavelength(c.columns - 1.0 - 123.25), 1e-9);
  }
}

TEST(rectify, raw_column_inverts_it_along_a_row) {
  struct Case {
    const char* name;
    double tilt, slant, smile;
  };
  const Case cases[] = {
      {"plain", 0.3, 0.5, 0.0}, {"smile", 0.3, 0.5, 1500.0}, {"negative_angles_and_smile", -0.4, -0.7, -900.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Geometry geometry;
    geometry.dispersion = night_dispersion(geometry.columns, false);
    geometry.tilt_degrees = c.tilt;
    geometry.slant_degrees = c.slant;
    geometry.smile_radius = c.smile;
    // Every rectified point is mapped back along its own raw row, and raw_column must return the
    // starting column to 1e-9.
    for (const double row : {0.0, 57.0, 200.0, 399.0})
      for (const double column : {0.0, 333.5, 999.0}) {
        const Point rectified = rectify(geometry, row, column);
        EXPECT_NEAR(raw_column(geometry, rectified.column, row), column, 1e-9);
      }
  }
}

TEST(smile_shift, follows_the_series_and_vanishes_without_radius) {
  // With d = 100 and R = 1000 the three terms are d²/2R = 5, d⁴/8R³ = 0.0125 and 5d⁶/16R⁵ =
  // 3.125e-4, which sum to 5.0128125.
  EXPECT_NEAR(smile_shift(100.0, 1000.0), 5.0 + 0.0125 + 5e12 / 16e15, 1e-12);
  // The shift is even in d and odd in R: the sign of d never matters, and flipping R flips the
  // shift.
  EXPECT_EQ(smile_shift(-100.0, 1000.0), smile_shift(100.0, 1000.0));
  EXPECT_EQ(smile_shift(-100.0, -1000.0), -smile_shift(100.0, 1000.0));
  EXPECT_EQ(smile_shift(50.0, 0.0), 0.0);
}

}  // namespace
}  // namespace corvane::synth
