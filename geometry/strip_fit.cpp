/*
 * Finds the centre of a peak in a strip of sums by a Gaussian fit, and converts between degrees
 * and radians.
 */
#include "geometry/detail/strip_fit.hpp"

#include <cassert>
#include <numbers>

#include "core/gaussian_fit.hpp"

namespace corvane::geometry::detail {

Eigen::Index first_argmax(const Eigen::ArrayXd& values) {
  assert(values.size() > 0);
  Eigen::Index best = 0;
  // The strict comparison keeps the earliest of equal maxima.
  for (Eigen::Index k = 1; k < values.size(); ++k)
    if (values[k] > values[best]) best = k;
  return best;
}

double strip_centre(const Eigen::ArrayXd& sums, double start_sigma, std::string_view what) {
  const Eigen::Index m = sums.size();
  if (m == 0) return fit_gaussian(sums, sums, {}, what).centre;  // stops: too few points
  // The mean of the two end sums is subtracted as a flat background before the fit. The start
  // amplitude is the raw peak, and the centre comes back as an index into the strip.
  const double background = (sums[0] + sums[m - 1]) / 2.0;
  const Eigen::Index peak = first_argmax(sums);
  const GaussianParams start{sums[peak], static_cast<double>(peak), start_sigma};
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(m, 0.0, static_cast<double>(m - 1));
  return fit_gaussian(x, sums - background, start, what).centre;
}

double degrees(double radians) { return radians * (180.0 / std::numbers::pi); }

double radians(double degrees) { return degrees * (std::numbers::pi / 180.0); }

}  // namespace corvane::geometry::detail
