// Peaks of a lamp profile with sub-pixel centres and widths, for the identification of any lamp.

#include <algorithm>
#include <cmath>

#include "calibration/detail/lamp_peaks.hpp"
#include "core/statistics.hpp"

namespace corvane::calibration::detail {

namespace {

// The noise of the profile from its first differences, robust to the lines themselves.
double noise_sigma(const Eigen::ArrayXd& profile) {
  if (profile.size() < 3) return 0.0;
  std::vector<double> differences(static_cast<std::size_t>(profile.size() - 1));
  for (Eigen::Index i = 0; i + 1 < profile.size(); ++i)
    differences[static_cast<std::size_t>(i)] = profile[i + 1] - profile[i];
  const double centre = median(differences);
  for (double& d : differences) d = std::abs(d - centre);
  // The median absolute deviation of the differences, times 1.4826, estimates their Gaussian
  // sigma; dividing by √2 converts it to one sample's noise, since a difference of two independent
  // samples has √2 times that noise.
  return 1.4826 * median(differences) / std::sqrt(2.0);
}

// The column where the profile crosses `level` walking from `from` by `step` (±1), interpolated.
double crossing(const Eigen::ArrayXd& profile, Eigen::Index from, int step, double level) {
  Eigen::Index k = from;
  while (k + step >= 0 && k + step < profile.size() && profile[k + step] > level) k += step;
  const Eigen::Index next = k + step;
  // When the walk reaches the array's edge, the last column above `level` is returned, so a line
  // cut by the edge is measured only up to it.
  if (next < 0 || next >= profile.size()) return static_cast<double>(k);
  const double inside = profile[k];
  const double outside = profile[next];
  // Linear interpolation between the two samples around the crossing: with inside 10, outside 4
  // and level 7, the fraction is 0.5.
  const double fraction = inside == outside ? 0.0 : (inside - level) / (inside - outside);
  return static_cast<double>(k) + step * fraction;
}

}  // namespace

std::vector<LampPeak> detect_lamp_peaks(const Eigen::ArrayXd& profile, double input_threshold) {
  const Eigen::Index n = profile.size();
  std::vector<LampPeak> peaks;
  for (Eigen::Index i = 1; i + 1 < n; ++i) {
    // A peak must rise from its left neighbour, and its equal-valued run must then fall, so a flat
    // top is counted once.
    if (!(profile[i] > profile[i - 1])) continue;
    Eigen::Index last = i;
    while (last + 1 < n && profile[last + 1] == profile[i]) ++last;
    if (last + 1 >= n || !(profile[last + 1] < profile[i])) continue;
    const double height = profile[i];
    double left_min = height;
    for (Eigen::Index k = i; k >= 0 && profile[k] <= height; --k) left_min = std::min(left_min, profile[k]);
    double right_min = height;
    for (Eigen::Index k = last; k < n && profile[k] <= height; ++k) right_min = std::min(right_min, profile[k]);
    // The base is the higher of the two side minima, found by walking out until a taller sample is
    // reached.
    const double base = std::max(left_min, right_min);
    LampPeak peak;
    peak.index = (i + last) / 2;
    peak.prominence = height - base;
    if (!(peak.prominence > 0.0)) continue;
    const double half = base + peak.prominence / 2.0;
    // The width is the distance between the interpolated half-prominence crossings on each side.
    peak.width = crossing(profile, last, 1, half) - crossing(profile, i, -1, half);
    peak.centre = static_cast<double>(i + last) / 2.0;
    if (last == i) {
      // Three-point Gaussian vertex above the base, or the parabola's when a side sample is at it.
      const double a = profile[i - 1] - base;
      const double b = profile[i] - base;
      const double c = profile[i + 1] - base;
      double offset = 0.0;
      if (a > 0.0 && c > 0.0) {
        const double la = std::log(a);
        const double lb = std::log(b);
        const double lc = std::log(c);
        const double curvature = la - 2.0 * lb + lc;
        // For a=1, b=4, c=2, the logs give a curvature of -2.079 and an offset of +0.167 towards
        // the brighter right neighbour.
        if (curvature < 0.0) offset = 0.5 * (la - lc) / curvature;
      } else {
        const double curvature = a - 2.0 * b + c;
        if (curvature < 0.0) offset = 0.5 * (a - c) / curvature;
      }
      peak.centre += std::clamp(offset, -0.5, 0.5);
    }
    peaks.push_back(peak);
    // Jumping to `last` skips the rest of the plateau.
    i = last;
  }
  double threshold = input_threshold;
  if (!(threshold > 0.0)) {
    double largest = 0.0;
    for (const LampPeak& peak : peaks) largest = std::max(largest, peak.prominence);
    // Only a non-positive or NaN threshold is replaced, by the larger of five noise sigmas and
    // 0.2% of the largest prominence.
    threshold = std::max(5.0 * noise_sigma(profile), 0.002 * largest);
  }
  std::erase_if(peaks, [&](const LampPeak& peak) { return peak.prominence < threshold; });
  return peaks;
}

}  // namespace corvane::calibration::detail
