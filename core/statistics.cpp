#include "core/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

double median(std::vector<double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  const auto n = values.size();
  const auto upper = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(values.begin(), upper, values.end());
  if (n % 2 == 1) return *upper;
  // The lower middle sample is the largest of the samples before the upper one.
  const double lower = *std::max_element(values.begin(), upper);
  return (lower + *upper) / 2.0;
}

double median(const Eigen::ArrayXd& values) {
  return median(std::vector<double>(values.data(), values.data() + values.size()));
}

double mean(const Eigen::ArrayXd& values) {
  if (values.size() == 0) return std::numeric_limits<double>::quiet_NaN();
  return values.sum() / static_cast<double>(values.size());
}

double population_std(const Eigen::ArrayXd& values) {
  if (values.size() == 0) return std::numeric_limits<double>::quiet_NaN();
  const double m = mean(values);
  return std::sqrt((values - m).square().sum() / static_cast<double>(values.size()));
}

}  // namespace corvane
