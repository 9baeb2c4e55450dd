#pragma once
// Array statistics shared by the stages: medians, means and population standard deviations.

#include <Eigen/Core>
#include <vector>

namespace corvane {

/// The median of `values`: the middle sample of an odd count, the mean of the two middle samples
/// of an even count. The vector is reordered (taken by value); an empty set gives NaN.
[[nodiscard]] double median(std::vector<double> values);

/// As above for an Eigen array (copied once).
[[nodiscard]] double median(const Eigen::ArrayXd& values);

/// The arithmetic mean; an empty set gives NaN.
[[nodiscard]] double mean(const Eigen::ArrayXd& values);

/// The population standard deviation (divided by the count); an empty set gives NaN.
[[nodiscard]] double population_std(const Eigen::ArrayXd& values);

}  // namespace corvane
