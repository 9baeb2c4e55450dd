/*
 * Tests gauss_function, the model amplitude·exp(−(x − centre)²/(2σ²)), and fit_gaussian, which
 * fits amplitude, centre and sigma to samples from a start guess. When it fails, it stops with a
 * message naming the measurement it was given. The samples come noise-free from the model itself,
 * so a good fit must recover the parameters that made them.
 */
#include "core/gaussian_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/test_support.hpp"

namespace corvane {
namespace {

// The abscissae are 0, 1, …, count − 1, so each sample's index is its x value.
Eigen::ArrayXd abscissae(int count) { return Eigen::ArrayXd::LinSpaced(count, 0.0, count - 1.0); }

TEST(gaussian_fit, model_values) {
  EXPECT_EQ(gauss_function(3.0, 5.0, 3.0, 2.0), 5.0);
  EXPECT_DOUBLE_EQ(gauss_function(5.0, 5.0, 3.0, 2.0), 5.0 * std::exp(-0.5));
  // x = 1 lies 2 below the centre 3 and gives the same value as x = 5, so the model is also
  // symmetric about its centre.
  EXPECT_DOUBLE_EQ(gauss_function(1.0, 5.0, 3.0, -2.0), 5.0 * std::exp(-0.5));  // σ enters squared
  Eigen::ArrayXd x(2);
  x << 3.0, 5.0;
  const Eigen::ArrayXd values = gauss_function(x, 5.0, 3.0, 2.0);
  EXPECT_EQ(values[0], 5.0);
  EXPECT_DOUBLE_EQ(values[1], 5.0 * std::exp(-0.5));
}

TEST(gaussian_fit, recovers_exact_profiles) {
  struct Case {
    const char* name;
    GaussianParams truth;
    GaussianParams start;
  };
  // centre_between_samples puts the peak at 15.5, halfway between grid points.
  // narrow_line_wide_start begins with a width four times the true one.
  const Case cases[] = {
      {"rough_guess", {120.0, 14.3, 2.5}, {100.0, 15.0, 4.0}},
      {"negative_amplitude", {-40.0, 9.7, 3.1}, {-30.0, 9.0, 4.0}},
      {"centre_between_samples", {1000.0, 15.5, 1.2}, {900.0, 15.0, 3.0}},
      {"narrow_line_wide_start", {5000.0, 20.0, 1.0}, {5000.0, 20.0, 4.0}},
  };
  const Eigen::ArrayXd x = abscissae(31);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& t = c.truth;
    const GaussianParams fit = fit_gaussian(x, gauss_function(x, t.amplitude, t.centre, t.sigma), c.start, c.name);
    // Noise-free samples: the minimiser stops at its √ε tolerances, far below these bounds.
    EXPECT_NEAR(fit.amplitude, t.amplitude, 1e-6 * std::abs(t.amplitude));
    EXPECT_NEAR(fit.centre, t.centre, 1e-7);
    EXPECT_NEAR(std::abs(fit.sigma), t.sigma, 1e-7);
  }
}

TEST(gaussian_fit, width_keeps_the_sign_of_its_start) {
  // The model depends on σ² only: started at a negative width the fit stays on that side.
  const Eigen::ArrayXd x = abscissae(20);
  const GaussianParams fit = fit_gaussian(x, gauss_function(x, 3.0, 7.0, 2.0), {2.0, 6.0, -3.0}, "a test line");
  EXPECT_NEAR(fit.sigma, -2.0, 1e-7);
  EXPECT_NEAR(fit.centre, 7.0, 1e-7);
}

// When the start already reproduces the samples, the fit returns the very same doubles, so the
// check uses EXPECT_EQ and no tolerance.
TEST(gaussian_fit, exact_start_is_returned_unchanged) {
  const Eigen::ArrayXd x = abscissae(9);
  const GaussianParams fit = fit_gaussian(x, gauss_function(x, 3.0, 4.25, 1.5), {3.0, 4.25, 1.5}, "a test line");
  EXPECT_EQ(fit.amplitude, 3.0);
  EXPECT_EQ(fit.centre, 4.25);
  EXPECT_EQ(fit.sigma, 1.5);
}

// Every stop message reads 'Gaussian fit of ', then the name passed in, then the cause. The causes
// tested are too few points, no convergence within 800 evaluations, and a residual that is not
// finite, whether from a NaN sample or from a NaN the model itself produces.
TEST(gaussian_fit, failures_stop_naming_the_measurement) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  Eigen::ArrayXd step(3);  // a step the model can only chase with ever larger parameters
  step << -2.0, -2.0, 0.0;
  Eigen::ArrayXd with_nan = gauss_function(abscissae(5), 1.0, 2.0, 1.0);
  with_nan[3] = kNaN;
  // Two points cannot fix three parameters, so the count check rejects them before any fitting.
  testing::expect_stop(
      [&] {
        (void)fit_gaussian(abscissae(2), abscissae(2), {1.0, 0.5, 1.0}, "the left strip");
      },
      {"ERROR: Gaussian fit of the left strip failed: 2 points, at least 3 are needed."});
  testing::expect_stop(
      [&] {
        (void)fit_gaussian(abscissae(3), step, {0.0, 1.0, 4.0}, "a step");
      },
      {"ERROR: Gaussian fit of a step failed: no convergence within 800 evaluations."});
  testing::expect_stop(
      [&] {
        (void)fit_gaussian(abscissae(5), with_nan, {1.0, 2.0, 1.0}, "a hole");
      },
      {"ERROR: Gaussian fit of a hole failed: a residual is not a finite number."});
  // σ = 0 makes the model 0/0 at its own centre.
  testing::expect_stop(
      [&] {
        (void)fit_gaussian(abscissae(5), abscissae(5), {1.0, 2.0, 0.0}, "a spike");
      },
      {"ERROR: Gaussian fit of a spike failed: a residual is not a finite number."});
}

}  // namespace
}  // namespace corvane
