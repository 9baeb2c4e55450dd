#include "core/statistics.hpp"

#include <algorithm>
#include <limits>

namespace corvane {

double median_in_place(double* samples, std::size_t n) {
  double* upper = samples + n / 2;
  std::nth_element(samples, upper, samples + n);
  if (n % 2 == 1) return *upper;
  // The lower middle sample is the largest of those before the upper one.
  const double lower = *std::max_element(samples, upper);
  return (lower + *upper) / 2.0;
}

double median(std::vector<double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  return median_in_place(values.data(), values.size());
}

double median(const Eigen::ArrayXd& values) {
  return median(std::vector<double>(values.data(), values.data() + values.size()));
}

}  // namespace corvane
