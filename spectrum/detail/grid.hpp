#pragma once
// Index rules shared by the spectrum operations: the nearest sample of a wavelength and the bound
// rule of the crop, which the zone extraction of the line measures follows too.

#include <Eigen/Core>
#include <cassert>
#include <cmath>
#include <utility>

namespace corvane::spectrum::detail {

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

/// First and one-past-last sample of the part kept between two wavelengths.
struct SampleRange {
  Eigen::Index begin = 0;
  Eigen::Index end = 0;
};

/// The nearest samples of wave1 and wave2 after a wave1 outside the grid's first .. last wavelength
/// is replaced by the first, a wave2 outside it by the last, and reversed bounds are swapped.
/// The grid must hold a sample; on a descending grid `end` may come before `begin`.
[[nodiscard]] inline SampleRange crop_range(const Eigen::ArrayXd& wavelength, double wave1, double wave2) {
  assert(wavelength.size() > 0);
  const double first = wavelength[0];
  const double last = wavelength[wavelength.size() - 1];
  if (wave1 < first || wave1 > last) wave1 = first;
  if (wave2 > last || wave2 < first) wave2 = last;
  if (wave2 < wave1) std::swap(wave1, wave2);
  return {nearest_sample(wavelength, wave1), nearest_sample(wavelength, wave2)};
}

}  // namespace corvane::spectrum::detail
