#pragma once
// The nearest sample of a grid: the one rule by which line measures, crops and the search for a
// line on a resampled spectrum turn a wavelength into a sample index.

#include <Eigen/Core>
#include <cassert>
#include <cmath>

namespace corvane {

/// The index of the wavelength closest to `wave`, the first index on ties.
/// The grid must hold a sample; a NaN `wave` gives 0.
[[nodiscard]] inline Eigen::Index nearest_sample(const Eigen::ArrayXd& wavelength, double wave) {
  assert(wavelength.size() > 0);
  Eigen::Index best = 0;
  double best_distance = std::abs(wavelength[0] - wave);
  for (Eigen::Index i = 1; i < wavelength.size(); ++i) {
    const double distance = std::abs(wavelength[i] - wave);
    if (distance < best_distance) {  // strict: an equal distance keeps the earlier sample
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace corvane
