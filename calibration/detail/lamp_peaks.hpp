#pragma once
// The peaks of a lamp profile as the identification of any lamp sees them: sub-pixel centres,
// widths and prominences above a threshold that the noise sets when none is given.

#include <Eigen/Core>
#include <vector>

namespace corvane::calibration::detail {

/// A local maximum of a lamp profile.
struct LampPeak {
  double centre = 0.0;  // sub-pixel column
  Eigen::Index index = 0;
  double prominence = 0.0;
  double width = 0.0;  // FWHM, columns
};

/// Every local maximum with its prominence (walks to a higher sample or the ends, as the gap-ratio
/// search measures it), its three-point Gaussian centre and its width at half prominence, in
/// ascending position; those below `input_threshold` (or, when it is ≤ 0, below five noise sigmas
/// and 1 % of the largest prominence) are left out.
[[nodiscard]] std::vector<LampPeak> detect_lamp_peaks(const Eigen::ArrayXd& profile, double input_threshold);

}  // namespace corvane::calibration::detail
