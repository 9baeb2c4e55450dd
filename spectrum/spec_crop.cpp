#include <fmt/format.h>

#include <cassert>
#include <cstdint>

#include "core/run_stop.hpp"
#include "spectrum/detail/grid.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane {

GridSpectrum spec_crop(const Eigen::ArrayXd& profile, const Eigen::ArrayXd& wavelength, double wave1, double wave2,
                       Header& header) {
  assert(profile.size() == wavelength.size());
  const Eigen::Index n = wavelength.size();
  if (n == 0) stop("ERROR: Cannot crop an empty spectrum.");
  // The bound rule compares with the first and last wavelengths as the ends of an ascending grid;
  // on a descending one it would always keep nothing.
  if (wavelength[n - 1] < wavelength[0]) stop("ERROR: Cannot crop a spectrum whose wavelengths decrease.");
  const spectrum::detail::SampleRange kept = spectrum::detail::crop_range(wavelength, wave1, wave2);
  const Eigen::Index count = kept.end - kept.begin;
  if (count <= 0)
    stop(fmt::format("ERROR: The crop interval {} .. {} A holds no sample of the spectrum.", wave1, wave2));

  header.set("NAXIS1", static_cast<int64_t>(count));
  header.set("CRVAL1", wavelength[kept.begin]);
  return {profile.segment(kept.begin, count), wavelength.segment(kept.begin, count)};
}

}  // namespace corvane
