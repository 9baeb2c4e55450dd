// Automatic identification of neon lamp lines: the gap ratios of the detected peaks slid along the
// ratios of the built-in neon table.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "calibration/calibration.hpp"
#include "calibration/detail/neon_table.hpp"
#include "calibration/detail/peaks.hpp"

namespace corvane {

namespace {

namespace detail = calibration::detail;

constexpr double kAutomaticFraction = 0.15;
constexpr auto kTableRows = static_cast<Eigen::Index>(detail::kNeonTable.size());

double threshold_of(const Profile& profile, double input_threshold) {
  if (input_threshold > 0.0) return input_threshold;
  return std::trunc(kAutomaticFraction * profile.maxCoeff());
}

/// g(k) = (P(k + 1) − P(k)) / (P(k + 2) − P(k + 1)): the ratio of the gaps around peak k + 1.
std::vector<double> gap_ratios(const std::vector<Eigen::Index>& positions) {
  std::vector<double> ratios;
  for (std::size_t k = 0; k + 2 < positions.size(); ++k) {
    ratios.push_back(static_cast<double>(positions[k + 1] - positions[k]) /
                     static_cast<double>(positions[k + 2] - positions[k + 1]));
  }
  return ratios;
}

/// The alignment p = 0 .. 24 − R with the smallest Σ (g(k) − a(p + k))², the lowest on ties;
/// −1 when there is no alignment (R > 24). Position 25 − R would compare the last ratio with the
/// last row's, which looks outside the table, so it is not tried.
Eigen::Index best_alignment(const std::vector<double>& ratios) {
  const auto count = static_cast<Eigen::Index>(ratios.size());
  Eigen::Index best = -1;
  double best_score = std::numeric_limits<double>::infinity();
  for (Eigen::Index p = 0; p <= kTableRows - 1 - count; ++p) {
    double score = 0.0;
    for (Eigen::Index k = 0; k < count; ++k) {
      const double difference = ratios[static_cast<std::size_t>(k)] - detail::kNeonTable[p + k].ratio;
      score += difference * difference;
    }
    if (best < 0 || score < best_score) {
      best = p;
      best_score = score;
    }
  }
  return best;
}

/// numpy-style gradient of the positions (one-sided at the ends, central inside); its smallest value.
double smallest_spacing(const std::vector<Eigen::Index>& positions) {
  const std::size_t count = positions.size();
  double smallest = static_cast<double>(positions[1] - positions[0]);
  smallest = std::min(smallest, static_cast<double>(positions[count - 1] - positions[count - 2]));
  for (std::size_t i = 1; i + 1 < count; ++i)
    smallest = std::min(smallest, static_cast<double>(positions[i + 1] - positions[i - 1]) / 2.0);
  return smallest;
}

}  // namespace

AutoCalibLines auto_calib_lines(const Profile& myprofile, double w1, double w2, double input_threshold) {
  AutoCalibLines lines;  // the empty result, returned on every failure
  if (myprofile.size() == 0) return lines;
  const detail::Peaks peaks = detail::find_peaks(myprofile, threshold_of(myprofile, input_threshold));
  // Fewer than 3 peaks give no ratio; the alignment would then sit at 0, where the first peak
  // falls before the table.
  if (peaks.positions.size() < 3) return lines;
  const Eigen::Index best = best_alignment(gap_ratios(peaks.positions));
  if (best < 1) return lines;

  // Peak k + 1 lies on row best + k, so peak k takes the wavelength of row best − 1 + k.
  for (std::size_t k = 0; k < peaks.positions.size(); ++k) {
    const double wavelength = detail::kNeonTable[static_cast<std::size_t>(best - 1) + k].wavelength;
    if (w1 <= wavelength && wavelength <= w2) {
      lines.positions.push_back(peaks.positions[k]);
      lines.prominences.push_back(peaks.prominences[k]);
      lines.wavelengths.push_back(wavelength);
    }
  }
  if (lines.positions.size() < 2) return AutoCalibLines{};
  lines.min_spacing = smallest_spacing(lines.positions);
  return lines;
}

}  // namespace corvane
