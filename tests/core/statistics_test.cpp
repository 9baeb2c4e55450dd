#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/gaussian_fit.hpp"
#include "core/statistics.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

TEST(statistics, median_conventions) {
  struct Case {
    const char* name;
    std::vector<double> values;
    double want;
  };
  const Case cases[] = {{"odd", {3, 1, 2}, 2.0},
                        {"even_mean_of_middle", {10, 13}, 11.5},
                        {"even_unsorted_with_ties", {4, 1, 4, 2}, 3.0},
                        {"single", {7}, 7.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(median(c.values), c.want);
  }
  EXPECT_TRUE(std::isnan(median(std::vector<double>{})));
}

TEST(statistics, population_std_divides_by_count) {
  Eigen::ArrayXd values(4);
  values << 2, 4, 4, 6;
  EXPECT_DOUBLE_EQ(mean(values), 4.0);
  EXPECT_DOUBLE_EQ(population_std(values), std::sqrt(2.0));
}

TEST(gaussian_fit, recovers_exact_profile_from_rough_guess) {
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(31, 0.0, 30.0);
  const Eigen::ArrayXd y = gauss_function(x, 120.0, 14.3, 2.5);
  const GaussianParams fit = fit_gaussian(x, y, {100.0, 15.0, 4.0}, "a test line");
  // Noise-free samples: the minimiser stops at its √ε tolerances, far below these bounds.
  EXPECT_NEAR(fit.amplitude, 120.0, 1e-6);
  EXPECT_NEAR(fit.centre, 14.3, 1e-7);
  EXPECT_NEAR(std::abs(fit.sigma), 2.5, 1e-7);
}

TEST(gaussian_fit, too_few_points_stop_naming_the_measurement) {
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(2, 0.0, 1.0);
  testing::expect_stop([&] { (void)fit_gaussian(x, x, {1.0, 0.5, 1.0}, "the left strip"); },
                       {"ERROR: Gaussian fit of the left strip failed: 2 points, at least 3 are needed."});
}

}  // namespace
}  // namespace corvane
