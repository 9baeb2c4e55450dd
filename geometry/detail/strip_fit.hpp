#pragma once
// What the trace and slant measurements share: the first largest sample and the Gaussian centre of
// a strip profile.

#include <Eigen/Core>
#include <string_view>

namespace corvane::geometry::detail {

/// The index of the largest sample of `values`, the first one among equal largest samples.
/// `values` holds at least one sample.
[[nodiscard]] Eigen::Index first_argmax(const Eigen::ArrayXd& values);

/// The fitted centre μ of the Gaussian profile model on the points (k, s(k) − background), k from 0,
/// background (s(0) + s(m−1))/2, from A = max s, μ = its first index, σ = `start_sigma`.
/// Fewer than three samples or a failed fit stop the run naming `what`.
[[nodiscard]] double strip_centre(const Eigen::ArrayXd& sums, double start_sigma, std::string_view what);

/// Degrees of an angle given in radians.
[[nodiscard]] double degrees(double radians);

/// Radians of an angle given in degrees.
[[nodiscard]] double radians(double degrees);

}  // namespace corvane::geometry::detail
