#pragma once
// Peak detection of the automatic line identification: local maxima with plateaus, a minimum
// separation by decreasing height, and a prominence threshold.

#include <Eigen/Core>
#include <vector>

namespace corvane::calibration::detail {

/// Peaks in ascending position with their prominences.
struct Peaks {
  std::vector<Eigen::Index> positions;
  std::vector<double> prominences;
};

/// Local maxima of `profile` (a plateau counts once, at the lower middle of its run); never the first
/// or the last sample, nor a plateau reaching the last sample. Ascending positions.
[[nodiscard]] std::vector<Eigen::Index> local_maxima(const Eigen::ArrayXd& profile);

/// The candidates left after each one, visited by decreasing height (equal heights from the lowest
/// position up) and not yet removed, removes every other within `min_distance` − 1 samples.
[[nodiscard]] std::vector<Eigen::Index> separate_peaks(const Eigen::ArrayXd& profile,
                                                       const std::vector<Eigen::Index>& candidates,
                                                       Eigen::Index min_distance);

/// h − the larger of the lowest samples met walking left and right from the peak while samples ≤ h.
/// The walks stop at a higher sample or at the profile's ends; the peak itself is included.
[[nodiscard]] double prominence(const Eigen::ArrayXd& profile, Eigen::Index peak);

/// The three stages in a row: local maxima, separated by 10 samples, of prominence ≥ `threshold`.
/// An empty or short profile gives no peak.
[[nodiscard]] Peaks find_peaks(const Eigen::ArrayXd& profile, double threshold);

}  // namespace corvane::calibration::detail
