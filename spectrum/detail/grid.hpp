#pragma once
// The bound rule of the crop, which the zone extraction of the line measures follows too.

#include <Eigen/Core>
#include <cassert>
#include <cmath>
#include <utility>

#include "core/nearest_sample.hpp"

namespace corvane::spectrum::detail {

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
