#include <fmt/format.h>

#include "core/run_stop.hpp"
#include "fitsio/detail/fits_file.hpp"
#include "fitsio/fitsio.hpp"

namespace corvane {

FitsSpectrum load_spec_fits(const std::string& name) {
  const fitsio::detail::ReadFile in(name, fmt::format("ERROR: File {} not found.", name));
  const std::vector<long> axes = in.axes();
  if (axes.empty()) stop(fmt::format("ERROR: {} has no NAXIS1 in its primary header.", name));
  if (axes.size() != 1)
    stop(fmt::format("ERROR: {} holds a primary array of {} samples, not a 1-D spectrum.", name,
                     fitsio::detail::shape_text(axes)));
  if (axes[0] <= 0) stop(fmt::format("ERROR: {} holds an empty primary array of 0 samples.", name));
  FitsSpectrum result;
  result.samples.resize(axes[0]);
  in.read_samples(result.samples.data(), static_cast<long long>(result.samples.size()));
  result.header = in.header();
  return result;
}

void save_spec_fits(const std::string& name, const Eigen::ArrayXd& data, const Header& header) {
  // A reader that follows the FITS WCS rules takes a missing CRPIX1 as 0 and would put the first
  // sample at CRVAL1 + CDELT1; CRPIX1 = 1 makes every reader agree with CRVAL1 at the first sample.
  if (header.find("CRVAL1") != nullptr && header.find("CRPIX1") == nullptr) {
    Header with_reference = header;
    with_reference.set("CRPIX1", int64_t{1});
    fitsio::detail::write_primary(name, data.data(), {static_cast<long>(data.size())}, with_reference);
    return;
  }
  fitsio::detail::write_primary(name, data.data(), {static_cast<long>(data.size())}, header);
}

}  // namespace corvane
