#include <fmt/format.h>

#include <cassert>
#include <cmath>
#include <cstdint>

#include "core/run_stop.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane {

namespace {

// The number of bins of f samples that start at 0, f, 2f, … below n − 2f; 0 when f ≥ n.
Eigen::Index bin_count(Eigen::Index n, double factor) {
  if (factor >= static_cast<double>(n)) return 0;  // also keeps a huge factor out of the integer cast
  const auto f = static_cast<Eigen::Index>(factor);
  Eigen::Index count = 0;
  for (Eigen::Index start = 0; start < n - 2 * f; start += f) ++count;
  return count;
}

}  // namespace

GridSpectrum spec_binning(const Eigen::ArrayXd& flux, const Eigen::ArrayXd& wavelength, double bin_factor,
                          Header& header) {
  assert(flux.size() == wavelength.size());
  if (!(bin_factor >= 1.0) || std::floor(bin_factor) != bin_factor)
    stop(fmt::format("ERROR: Binning factor {} is not a whole number of at least 1.", bin_factor));
  const Eigen::Index n = flux.size();
  const Eigen::Index bins = bin_count(n, bin_factor);
  // The binned grid's step is the difference of its first two wavelengths.
  if (bins < 2)
    stop(fmt::format("ERROR: Binning factor {} leaves fewer than 2 bins of a spectrum of {} samples.", bin_factor, n));

  const auto f = static_cast<Eigen::Index>(bin_factor);
  GridSpectrum binned{Eigen::ArrayXd(bins), Eigen::ArrayXd(bins)};
  for (Eigen::Index k = 0; k < bins; ++k) {
    double value_sum = 0.0;
    double wave_sum = 0.0;
    for (Eigen::Index j = k * f; j < (k + 1) * f; ++j) {
      value_sum += flux[j];
      wave_sum += wavelength[j];
    }
    binned.values[k] = value_sum / bin_factor;
    binned.wavelengths[k] = wave_sum / bin_factor;
  }
  header.set("NAXIS1", static_cast<int64_t>(bins));
  header.set("CRVAL1", binned.wavelengths[0]);
  header.set("CDELT1", binned.wavelengths[1] - binned.wavelengths[0]);
  return binned;
}

}  // namespace corvane
