/*
 * Replaces the flux inside each cleaning zone, in place, by an interpolation through six samples
 * around the zone's two ends, and returns the same array. A zone whose end has no neighbouring
 * sample stops the run.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>

#include "core/interpolate.hpp"
#include "core/run_stop.hpp"
#include "spectrum/detail/grid.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane {

Eigen::ArrayXd& clean_spec(Eigen::ArrayXd& flux, const Eigen::ArrayXd& wavelength,
                           const std::vector<double>& clean_wave, const std::vector<double>& clean_wide) {
  assert(flux.size() == wavelength.size());
  assert(clean_wave.size() == clean_wide.size());
  const Eigen::Index n = flux.size();
  // With the asserts compiled out, unequal lists clean only as many zones as the shorter list
  // holds.
  const std::size_t zones = std::min(clean_wave.size(), clean_wide.size());
  for (std::size_t z = 0; z < zones; ++z) {
    const double centre = clean_wave[z];
    const double width = clean_wide[z];
    // The zone is bridged from the samples just outside and just inside each of its ends.
    Eigen::Index left = 0;
    Eigen::Index right = 0;
    bool inside = n > 0;
    if (inside) {
      left = nearest_sample(wavelength, centre - width / 2.0);
      right = nearest_sample(wavelength, centre + width / 2.0);
      // Each end needs one sample beyond it for the support, so left and right must both lie in 1
      // .. n-2.
      inside = std::min(left, right) >= 1 && std::max(left, right) <= n - 2;
    }
    if (!inside)
      stop(fmt::format("ERROR: Cleaning zone {} A of width {} A needs samples beyond the ends of the spectrum.", centre,
                       width));

    const std::array<Eigen::Index, 6> support{left - 1, left, left + 1, right - 1, right, right + 1};
    Eigen::ArrayXd support_waves(6);
    Eigen::ArrayXd support_values(6);
    for (std::size_t k = 0; k < support.size(); ++k) {
      support_waves[static_cast<Eigen::Index>(k)] = wavelength[support[k]];
      support_values[static_cast<Eigen::Index>(k)] = flux[support[k]];
    }
    if (right <= left) continue;  // no sample to rewrite
    // Only samples left .. right-1 are rewritten: left 3 and right 6 rewrite samples 3, 4 and 5
    // from the support of samples 2 to 7.
    flux.segment(left, right - left) =
        interpolate_zero_fill(support_waves, support_values, wavelength.segment(left, right - left));
  }
  return flux;
}

}  // namespace corvane
