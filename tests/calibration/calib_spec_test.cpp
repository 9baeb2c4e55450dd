#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calibration/calibration.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;

// λ(0) = 6000 Å and λ(999) = 7000 Å over 1000 columns.
const std::vector<double> kRising = {1000.0 / 999.0, 6000.0};
const std::vector<double> kFalling = {-1000.0 / 999.0, 7000.0};

TEST(calib_spec, grid_of_a_1000_column_profile) {
  const Eigen::ArrayXd grid = get_calib_spec_size(Profile::Zero(1000), kRising, 2.0);
  ASSERT_EQ(grid.size(), 2000);
  EXPECT_EQ(grid[0], 6000.0);
  EXPECT_NEAR(grid[1] - grid[0], 0.5, 1e-12);
  EXPECT_NEAR(grid[1999], 6999.5, 1e-9);  // λ(999) = 7000 Å is not a grid sample

  // Falling wavelengths: the same count on a descending grid from λ(0).
  const Eigen::ArrayXd descending = get_calib_spec_size(Profile::Zero(1000), kFalling, 2.0);
  ASSERT_EQ(descending.size(), 2000);
  EXPECT_EQ(descending[0], 7000.0);
  EXPECT_NEAR(descending[1] - descending[0], -0.5, 1e-12);
  EXPECT_NEAR(descending[1999], 6000.5, 1e-9);
}

TEST(calib_spec, resampled_values_follow_the_wavelengths) {
  // A profile linear in wavelength is reproduced exactly by linear interpolation, however curved
  // the dispersion: the resampled value at g is 3g − 100 (up to rounding of values near 20000).
  struct Case {
    const char* name;
    std::vector<double> coefficient;
  };
  const Case cases[] = {
      {"rising_line", kRising},
      {"falling_line", kFalling},
      {"rising_curved", {4.0e-5, 0.95, 5800.0}},
      {"falling_curved", {-3.0e-5, -1.1, 7300.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile(1000);
    for (Eigen::Index x = 0; x < 1000; ++x)
      profile[x] = 3.0 * poly_value(c.coefficient, static_cast<double>(x)) - 100.0;
    const CalibratedSpectrum spectrum = calib_spec_one(profile, c.coefficient, 2.0);
    ASSERT_EQ(spectrum.values.size(), spectrum.wavelengths.size());
    EXPECT_TRUE((spectrum.wavelengths == get_calib_spec_size(profile, c.coefficient, 2.0)).all());
    EXPECT_LT((spectrum.values - (3.0 * spectrum.wavelengths - 100.0)).abs().maxCoeff(), 1e-8);
  }
}

TEST(calib_spec, table_resampling_fills_outside_with_zero) {
  Profile profile(1000);
  for (Eigen::Index x = 0; x < 1000; ++x) profile[x] = 10.0 + x;
  Eigen::ArrayXd table(6);
  table << 5999.9, 6000.0, 6500.5, 7000.0, 7000.1, 6200.0;
  const Eigen::ArrayXd values = calib_spec_one2(profile, kRising, table);
  EXPECT_EQ(values[0], 0.0);
  EXPECT_EQ(values[1], 10.0);  // λ(0) itself gives column 0's value
  EXPECT_NEAR(values[2], 10.0 + 500.5 * 0.999, 1e-9);
  EXPECT_NEAR(values[3], 1009.0, 1e-9);
  EXPECT_EQ(values[4], 0.0);
  EXPECT_NEAR(values[5], 10.0 + 200.0 * 0.999, 1e-9);  // table order is kept
  // The same on a falling dispersion, where column 0 holds the longest wavelength.
  const Eigen::ArrayXd falling = calib_spec_one2(profile, kFalling, table);
  EXPECT_EQ(falling[0], 0.0);
  EXPECT_NEAR(falling[1], 1009.0, 1e-9);
  EXPECT_NEAR(falling[3], 10.0, 1e-9);
  EXPECT_EQ(falling[4], 0.0);
}

TEST(calib_spec, profile_set_equals_one_by_one) {
  Image set(3, 1000);
  for (Eigen::Index n = 0; n < 3; ++n)
    for (Eigen::Index x = 0; x < 1000; ++x) set(n, x) = std::sin(0.01 * x * (n + 1)) * 100.0 + 50.0 * n;
  for (const auto& coefficient : {kRising, kFalling}) {
    const CalibratedSet result = calib_spec(set, coefficient, 2.0);
    ASSERT_EQ(result.values.rows(), 2000);
    ASSERT_EQ(result.values.cols(), 3);
    for (Eigen::Index n = 0; n < 3; ++n) {
      const CalibratedSpectrum one = calib_spec_one(set.row(n).transpose(), coefficient, 2.0);
      EXPECT_TRUE((result.values.col(n) == one.values).all()) << "profile " << n;
      EXPECT_TRUE((result.wavelengths == one.wavelengths).all());
    }
  }
}

TEST(calib_spec, polynomials_without_a_grid_stop) {
  const Profile profile = Profile::Ones(1000);
  const Eigen::ArrayXd table = Eigen::ArrayXd::Constant(3, 6500.0);
  // Constant, and a parabola with λ(0) = λ(999).
  expect_stop([&] { (void)calib_spec_one(profile, {6000.0}, 2.0); },
              {"ERROR: resampling, the dispersion polynomial gives 6000.0 A at columns 0 and 999: the wavelength "
               "grid has no step."});
  expect_stop(
      [&] {
        (void)get_calib_spec_size(profile, {-1.0, 999.0, 6000.0}, 2.0);
      },
      {"ERROR: resampling, the dispersion polynomial gives 6000.0 A at columns 0 and 999: the wavelength "
       "grid has no step."});
  // A parabola that turns at column 500: λ(501) = λ(499) = 255999 < λ(500).
  const std::vector<double> turning = {-1.0, 1000.0, 6000.0};
  const std::string turning_message =
      "ERROR: resampling, the dispersion polynomial is not monotonic over columns 0 .. 999: the wavelength 255999.0 "
      "A at column 501 does not follow 256000.0 A at column 500.";
  expect_stop([&] { (void)calib_spec(Image::Ones(2, 1000), turning, 2.0); }, {turning_message});
  expect_stop([&] { (void)calib_spec_one2(profile, turning, table); }, {turning_message});
  expect_stop([&] { (void)calib_spec_one(Profile(), kRising, 2.0); },
              {"ERROR: resampling, the profile has no column."});
}

}  // namespace
}  // namespace corvane
