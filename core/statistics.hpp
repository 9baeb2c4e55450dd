#pragma once
// Array statistics shared by the stages: medians with the rank rule of an even count.

#include <Eigen/Core>
#include <cstddef>
#include <vector>

namespace corvane {

/// The median of samples[0 .. n − 1], which are reordered: the middle sample of an odd count, the
/// mean of the two middle samples of an even count. n must be at least 1. The kernel of every median
/// below and of the band and window medians of the stages, which keep their own scratch buffers.
[[nodiscard]] double median_in_place(double* samples, std::size_t n);

/// The median of `values`: the middle sample of an odd count, the mean of the two middle samples
/// of an even count. The vector is reordered (taken by value); an empty set gives NaN.
[[nodiscard]] double median(std::vector<double> values);

/// As above for an Eigen array (copied once).
[[nodiscard]] double median(const Eigen::ArrayXd& values);

}  // namespace corvane
