#pragma once
// Median of a scratch buffer, the kernel behind the band and window medians.

#include <algorithm>
#include <cstddef>

namespace corvane::extraction::detail {

/// The median of samples[0 .. n − 1], which are reordered: the middle sample of an odd count, the
/// mean of the two middle samples of an even count. n must be at least 1.
[[nodiscard]] inline double median_in_place(double* samples, std::size_t n) {
  double* upper = samples + n / 2;
  std::nth_element(samples, upper, samples + n);
  if (n % 2 == 1) return *upper;
  // The lower middle sample is the largest of those before the upper one.
  const double lower = *std::max_element(samples, upper);
  return (lower + *upper) / 2.0;
}

}  // namespace corvane::extraction::detail
