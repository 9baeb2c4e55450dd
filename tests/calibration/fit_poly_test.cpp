#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calibration/calibration.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;

TEST(fit_poly, residue_rules) {
  struct Case {
    const char* name;
    std::vector<double> x, y;
    int degree;
    double residue;    // expected
    double tolerance;  // 0: exactly
  };
  const Case cases[] = {
      // As many pairs as coefficients: the polynomial passes through them, residue 0.0 by definition.
      {"three_pairs_degree_2", {120.5, 480.25, 911.0}, {6020.1, 6343.7, 6801.9}, 2, 0.0, 0.0},
      {"two_pairs_degree_1", {10.0, 30.0}, {6000.3, 6040.1}, 1, 0.0, 0.0},
      // Four collinear pairs: zero up to the rounding of wavelengths near 6000 Å.
      {"four_on_a_line", {0.0, 100.0, 200.0, 300.0}, {6000.0, 6170.0, 6340.0, 6510.0}, 1, 0.0, 1e-18},
      // Off the line: the least-squares line is 0.3 + 0.8x with deviations −0.3, −0.1, 1.1, −0.7.
      {"four_off_the_line", {0.0, 1.0, 2.0, 3.0}, {0.0, 1.0, 3.0, 2.0}, 1, 1.8, 1e-12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PolyFit fit = fit_poly(c.x, c.y, c.degree);
    ASSERT_EQ(fit.coefficients.size(), static_cast<std::size_t>(c.degree) + 1);
    if (c.tolerance == 0.0) {
      EXPECT_EQ(fit.residue, 0.0);
    } else {
      EXPECT_NEAR(fit.residue, c.residue, c.tolerance);
    }
  }
  // The line of the off-line case, highest power first.
  const PolyFit line = fit_poly({0.0, 1.0, 2.0, 3.0}, {0.0, 1.0, 3.0, 2.0}, 1);
  EXPECT_NEAR(line.coefficients[0], 0.8, 1e-14);
  EXPECT_NEAR(line.coefficients[1], 0.3, 1e-14);
}

TEST(fit_poly, recovers_a_cubic_over_a_wide_detector) {
  // Hard case: raw powers of columns up to 4000 span 11 orders of magnitude. Exact samples of a
  // cubic give back its coefficients, and the polynomial reproduces the wavelengths to 1e-9 Å.
  const std::vector<double> truth = {-2.0e-9, 1.5e-5, 0.42, 5600.0};
  std::vector<double> x, y;
  for (double column = 37.0; column < 4000.0; column += 311.7) {
    x.push_back(column);
    y.push_back(poly_value(truth, column));
  }
  const PolyFit fit = fit_poly(x, y, 3);
  for (std::size_t j = 0; j < truth.size(); ++j) EXPECT_NEAR(fit.coefficients[j], truth[j], 1e-8 * std::abs(truth[j]));
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(poly_value(fit.coefficients, x[i]), y[i], 1e-9);
  EXPECT_LT(fit.residue, 1e-16);
}

TEST(fit_poly, poly_value_is_horner_highest_power_first) {
  EXPECT_EQ(poly_value({2.0, -3.0, 5.0}, 4.0), 2.0 * 16.0 - 12.0 + 5.0);
  EXPECT_EQ(poly_value({7.5}, 100.0), 7.5);
  EXPECT_EQ(poly_value({}, 3.0), 0.0);
}

TEST(fit_poly, undetermined_fits_stop) {
  expect_stop(
      [] {
        (void)fit_poly({100.0, 200.0}, {6000.0, 6100.0}, 2);
      },
      {"ERROR: dispersion polynomial of degree 2 needs at least 3 lines, 2 given."});
  expect_stop([] { (void)fit_poly({}, {}, 1); },
              {"ERROR: dispersion polynomial of degree 1 needs at least 2 lines, 0 given."});
  expect_stop(
      [] {
        (void)fit_poly({150.0, 150.0, 150.0, 150.0}, {6000.0, 6001.0, 6002.0, 6003.0}, 1);
      },
      {"ERROR: dispersion polynomial of degree 1 is undetermined by its 4 line columns."});
  // Four pairs on two distinct columns cannot fix a parabola.
  expect_stop(
      [] {
        (void)fit_poly({100.0, 100.0, 300.0, 300.0}, {6000.0, 6000.5, 6300.0, 6300.5}, 2);
      },
      {"ERROR: dispersion polynomial of degree 2 is undetermined by its 4 line columns."});
  expect_stop(
      [] {
        (void)fit_poly({100.0, 200.0, 300.0}, {6000.0, 6100.0}, 1);
      },
      {"ERROR: different size between wavelength and line_pos parameters"});
}

}  // namespace
}  // namespace corvane
