// Measures of one line in a calibrated spectrum: the zone around it, its centroid and its width.
#include <fmt/format.h>

#include <cassert>
#include <cmath>

#include "core/run_stop.hpp"
#include "fitsio/fitsio.hpp"
#include "spectrum/detail/grid.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane {

namespace {

// 2√(2 ln 2) at full precision.
constexpr double kSigmaToFwhm = 2.3548200450309493;

// The zone's wavelengths and the line signal over the straight background through its end samples:
// values minus background for an emission line, background minus values for an absorption line.
struct LineSignal {
  Eigen::ArrayXd wavelengths;
  Eigen::ArrayXd signal;
  double sum = 0.0;
};

LineSignal line_signal(const Eigen::ArrayXd& flux, const Eigen::ArrayXd& wavelength, double left_wave,
                       double right_wave, std::string_view shape) {
  GridSpectrum zone = spec_extract_zone(flux, wavelength, left_wave, right_wave);
  const Eigen::Index z = zone.values.size();
  if (z < 2) stop(fmt::format("ERROR: The line zone {} .. {} A holds fewer than 2 samples.", left_wave, right_wave));
  const double wave0 = zone.wavelengths[0];
  const double value0 = zone.values[0];
  const double slope = (zone.values[z - 1] - value0) / (zone.wavelengths[z - 1] - wave0);
  const Eigen::ArrayXd background = slope * (zone.wavelengths - wave0) + value0;
  LineSignal line{std::move(zone.wavelengths), Eigen::ArrayXd()};
  line.signal =
      shape == "absorption" ? Eigen::ArrayXd(background - zone.values) : Eigen::ArrayXd(zone.values - background);
  line.sum = line.signal.sum();
  // A signal that sums to 0 has no centroid (the zone is only background, or two samples wide).
  if (line.sum == 0.0) stop(fmt::format("ERROR: The line signal over {} .. {} A sums to 0.", left_wave, right_wave));
  return line;
}

double centroid_of(const LineSignal& line) { return (line.signal * line.wavelengths).sum() / line.sum; }

}  // namespace

Eigen::ArrayXd get_wavelength(const Header& hdr) {
  const auto count = hdr.get_integer("NAXIS1");
  if (!count || *count < 0) stop("ERROR: The spectrum header has no valid NAXIS1.");
  return wavelength_axis(hdr, static_cast<std::size_t>(*count), "The spectrum header");
}

GridSpectrum spec_extract_zone(const Eigen::ArrayXd& flux, const Eigen::ArrayXd& wavelength, double left_wave,
                               double right_wave) {
  assert(flux.size() == wavelength.size());
  if (wavelength.size() == 0) return {};
  const spectrum::detail::SampleRange zone = spectrum::detail::crop_range(wavelength, left_wave, right_wave);
  if (zone.end <= zone.begin) return {};  // a descending grid
  const Eigen::Index count = zone.end - zone.begin;
  return {flux.segment(zone.begin, count), wavelength.segment(zone.begin, count)};
}

double spec_centroid(const Eigen::ArrayXd& flux, const Eigen::ArrayXd& wavelength, double left_wave, double right_wave,
                     std::string_view shape) {
  return centroid_of(line_signal(flux, wavelength, left_wave, right_wave, shape));
}

double spec_quick_fwhm(const Eigen::ArrayXd& flux, const Eigen::ArrayXd& wavelength, double left_wave,
                       double right_wave, std::string_view shape) {
  const LineSignal line = line_signal(flux, wavelength, left_wave, right_wave, shape);
  const double centre = centroid_of(line);
  const double moment = ((line.wavelengths - centre).square() * line.signal).sum() / line.sum;
  // Signal of both signs can give a negative second moment, which has no width.
  if (moment < 0.0)
    stop(fmt::format("ERROR: The line signal over {} .. {} A has a negative second moment.", left_wave, right_wave));
  return kSigmaToFwhm * std::sqrt(moment);
}

}  // namespace corvane
