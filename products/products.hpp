#pragma once
// A target's products: the stacked spectrum with its final header, the 2-D sum, the plots, the log
// and the copy of the configuration; and the spectra a correction reads (response, transmission,
// reference profile).

#include <iosfwd>
#include <string>

#include "config/batch.hpp"
#include "config/configuration.hpp"
#include "fitsio/fitsio.hpp"
#include "products/measurements.hpp"

namespace corvane::app::detail {

/// The spectrum of `file` (response, transmission, reference profile), read before any product of
/// the target is written. A sample that is not finite stops the run naming the file and the sample.
[[nodiscard]] FitsSpectrum load_finite_spectrum(const std::string& file);

/// Writes the target's products and its log, prints the final header and the file summary, and
/// returns the name for the run's result list.
[[nodiscard]] std::string write_products(const Configuration& config, const BatchRecord& record,
                                         const TargetMeasurements& measurements, StackedSpectrum& spectrum,
                                         std::ostream& out);

}  // namespace corvane::app::detail
