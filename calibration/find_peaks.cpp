// Peak detection of the automatic line identification.

#include <algorithm>
#include <numeric>
#include <vector>

#include "calibration/detail/peaks.hpp"

namespace corvane::calibration::detail {

namespace {

constexpr Eigen::Index kMinSeparation = 10;

}  // namespace

std::vector<Eigen::Index> local_maxima(const Eigen::ArrayXd& profile) {
  std::vector<Eigen::Index> maxima;
  const Eigen::Index last = profile.size() - 1;
  Eigen::Index i = 1;
  while (i < last) {
    if (profile[i - 1] < profile[i]) {
      // Follow the run of samples equal to profile[i]; the look-ahead stops at the last sample.
      Eigen::Index ahead = i + 1;
      while (ahead < last && profile[ahead] == profile[i]) ++ahead;
      if (profile[ahead] < profile[i]) {
        maxima.push_back((i + ahead - 1) / 2);
        i = ahead;  // the sample after the run is lower: it cannot start a maximum
      }
    }
    ++i;
  }
  return maxima;
}

std::vector<Eigen::Index> separate_peaks(const Eigen::ArrayXd& profile, const std::vector<Eigen::Index>& candidates,
                                         Eigen::Index min_distance) {
  const std::size_t count = candidates.size();
  // Visiting order: decreasing height; the stable sort keeps equal heights in ascending position.
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return profile[candidates[a]] > profile[candidates[b]]; });
  std::vector<bool> kept(count, true);
  for (const std::size_t j : order) {
    if (!kept[j]) continue;  // removed candidates remove nothing
    // Candidates are in ascending position: walk outwards while they are too close.
    for (std::size_t k = j; k-- > 0 && candidates[j] - candidates[k] < min_distance;) kept[k] = false;
    for (std::size_t k = j + 1; k < count && candidates[k] - candidates[j] < min_distance; ++k) kept[k] = false;
  }
  std::vector<Eigen::Index> survivors;
  for (std::size_t j = 0; j < count; ++j)
    if (kept[j]) survivors.push_back(candidates[j]);
  return survivors;
}

double prominence(const Eigen::ArrayXd& profile, Eigen::Index peak) {
  const double height = profile[peak];
  double left_min = height;
  for (Eigen::Index i = peak; i >= 0 && profile[i] <= height; --i) left_min = std::min(left_min, profile[i]);
  double right_min = height;
  for (Eigen::Index i = peak; i < profile.size() && profile[i] <= height; ++i)
    right_min = std::min(right_min, profile[i]);
  return height - std::max(left_min, right_min);
}

Peaks find_peaks(const Eigen::ArrayXd& profile, double threshold) {
  Peaks peaks;
  for (const Eigen::Index position : separate_peaks(profile, local_maxima(profile), kMinSeparation)) {
    const double value = prominence(profile, position);
    if (value >= threshold) {
      peaks.positions.push_back(position);
      peaks.prominences.push_back(value);
    }
  }
  return peaks;
}

}  // namespace corvane::calibration::detail
