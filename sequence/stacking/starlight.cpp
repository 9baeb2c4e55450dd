// The corrections of starlight on the stacked spectrum. The lamp fixes the wavelengths of the lamp's
// light; a star off the slit's centre puts its light a fraction of a column away from them, by an
// amount that changes from pointing to pointing. The atmosphere's O2 bands, printed on the starlight
// at known wavelengths, give that zero point back. The observer's motion around the barycentre then
// moves every line by up to 30 km/s, which the barycentric correction takes out.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>

#include "products/products.hpp"
#include "sequence/sequence.hpp"
#include "sequence/detail/stacking.hpp"
#include "calibration/calibration.hpp"
#include "core/format.hpp"
#include "core/wavelength_medium.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane::app::detail {

namespace {

// A band shallower than this at the spectrum's resolution is not taken: a spectrum divided by a
// transmission already, or too noisy, leaves a few thousandths, while the B band of a clear sky
// at a resolving power of a few hundred is ten times deeper.
constexpr double kShallowestBand = 0.03;

// Å per column of the dispersion polynomial where it reaches `wavelength` (signed).
double dispersion_at(const std::vector<double>& polynomial, double wavelength) {
  std::vector<double> slope;
  const std::size_t degree = polynomial.size() - 1;
  for (std::size_t k = 0; k < degree; ++k) slope.push_back(polynomial[k] * static_cast<double>(degree - k));
  double column = 0.0;
  for (int step = 0; step < 60; ++step) {
    const double derivative = poly_value(slope, column);
    if (derivative == 0.0) break;
    const double change = (poly_value(polynomial, column) - wavelength) / derivative;
    column -= change;
    if (std::abs(change) < 1e-9) break;
  }
  return poly_value(slope, column);
}

// One band's measure as it is reported: the shift that brings it to rest, in Å and in columns.
struct BandShift {
  char band = 'B';
  double shift = 0.0;
  double columns = 0.0;
  double uncertainty = 0.0;
  double depth = 0.0;
};

std::string band_names(const std::vector<BandShift>& bands) {
  std::string names;
  for (const BandShift& band : bands) names += fmt::format("{}{} band", names.empty() ? "" : ", ", band.band);
  return names;
}

// The FWHM of the spectrum's lines at `wavelength` in Å: the lamp lines' mean FWHM in columns over
// the local dispersion, or in mode 1 the wavelength over the given resolving power.
double resolution_fwhm(const Configuration& config, const TargetReduction& reduction, double wavelength) {
  if (!uses_lamp(config.calib_mode)) return wavelength / std::abs(config.power_res.value_or(0.0));
  return reduction.measurements.mean_fwhm * std::abs(dispersion_at(reduction.polynomial, wavelength));
}

// The O2 bands' table (in air) in the run's medium: the bands' limits and their lines.
std::array<TelluricBand, 2> bands_in(WavelengthMedium medium) {
  std::array<TelluricBand, 2> bands = telluric_o2_bands();
  for (TelluricBand& band : bands) {
    band.first = in_medium(band.first, WavelengthMedium::air, medium);
    band.last = in_medium(band.last, WavelengthMedium::air, medium);
  }
  return bands;
}

std::vector<TelluricLine> lines_in(WavelengthMedium medium) {
  std::vector<TelluricLine> lines = telluric_o2_lines();
  for (TelluricLine& line : lines) line.wavelength = in_medium(line.wavelength, WavelengthMedium::air, medium);
  return lines;
}

// Prints a line and keeps it for the log.
void report_line(std::string& log, const std::string& line, std::ostream& out) {
  out << line << '\n';
  log += line + '\n';
}

}  // namespace

void correct_telluric_zero(const Configuration& config, const TargetReduction& reduction, StackedSpectrum& spectrum,
                           std::ostream& out) {
  if (!measures(config.telluric_zero)) return;
  std::string& log = spectrum.telluric_lines;
  const Eigen::ArrayXd& grid = spectrum.grid;
  std::vector<BandShift> measured;
  std::vector<std::string> faults;
  const std::array<TelluricBand, 2> bands = bands_in(config.medium());
  const std::vector<TelluricLine> lines = lines_in(config.medium());
  for (const TelluricBand& band : bands) {
    if (grid.minCoeff() > band.first || grid.maxCoeff() < band.last) continue;
    const double middle = 0.5 * (band.first + band.last);
    const double fwhm = resolution_fwhm(config, reduction, middle);
    // A line spread as wide as the band leaves no band to measure (nor a finite search for it).
    if (!(fwhm > 0.0 && fwhm < band.last - band.first)) {
      faults.push_back(fmt::format("the O2 {} band is not resolved at a FWHM of {} A", band.band, fixed(fwhm, 1)));
      continue;
    }
    const TelluricFit fit = fit_telluric_band(spectrum.samples, grid, band, fwhm, lines);
    if (fit.depth < kShallowestBand) {
      faults.push_back(fmt::format("the O2 {} band is too shallow to measure (depth {}, below {})", band.band,
                                   fixed(fit.depth, 3), fixed(kShallowestBand, 3)));
    } else if (!fit.found) {
      faults.push_back(fmt::format("the O2 {} band matches no shift within +/-{} A", band.band, fixed(fit.search, 1)));
    } else {
      const double shift = -fit.offset;
      measured.push_back(
          {band.band, shift, shift / dispersion_at(reduction.polynomial, middle), fit.uncertainty, fit.depth});
    }
  }
  if (measured.empty() && faults.empty()) {
    report_line(log,
                fmt::format("WARNING: no telluric zero point: the grid of {} .. {} A covers neither the O2 B band "
                            "({} .. {} A) nor the A band ({} .. {} A); nothing is applied.",
                            fixed(grid.minCoeff(), 2), fixed(grid.maxCoeff(), 2), fixed(bands[0].first, 0),
                            fixed(bands[0].last, 0), fixed(bands[1].first, 0), fixed(bands[1].last, 0)),
                out);
    return;
  }
  std::string fault_text;
  for (const std::string& fault : faults) fault_text += (fault_text.empty() ? "" : "; ") + fault;
  if (measured.empty()) {
    report_line(log, "WARNING: no telluric zero point: " + fault_text + "; nothing is applied.", out);
    return;
  }
  if (!faults.empty()) {
    report_line(
        log,
        fmt::format("WARNING: {}: the telluric zero point comes from the {} alone.", fault_text, band_names(measured)),
        out);
  }
  // Each band weighted by the inverse square of its uncertainty.
  double weights = 0.0, shift = 0.0, columns = 0.0;
  for (const BandShift& band : measured) {
    report_line(log,
                fmt::format("O2 {} band: shift {} +/- {} A ({} columns), depth {}", band.band, fixed(band.shift, 2),
                            fixed(band.uncertainty, 2), fixed(band.columns, 2), fixed(band.depth, 3)),
                out);
    const double weight = 1.0 / std::max(band.uncertainty * band.uncertainty, 1e-12);
    weights += weight;
    shift += weight * band.shift;
    columns += weight * band.columns;
  }
  shift /= weights;
  columns /= weights;
  const bool applied = applies(config.telluric_zero);
  report_line(log,
              fmt::format("Telluric zero point = {} A ({} columns) from the {} ({})", fixed(shift, 2),
                          fixed(columns, 2), band_names(measured), applied ? "applied" : "not applied"),
              out);
  if (applied) spectrum.samples = shift_spec_one(spectrum.samples, spectrum.header, shift, ShiftUnit::wavelength);
}

void correct_barycentric(const Configuration& config, const BatchRecord& record, const TargetMeasurements& m,
                         StackedSpectrum& spectrum, std::ostream& out) {
  if (!measures(config.barycentric)) return;
  std::string& log = spectrum.barycentric_lines;
  const SkyPosition position = target_position(config, record, m);
  report_line(log,
              fmt::format("Target coordinates: RA = {} deg, Dec = {} deg ({})", fixed(position.ra, 5),
                          fixed(position.dec, 5), position.source),
              out);
  std::vector<FrameTime> frames;
  for (std::size_t n = 0; n < m.frame_headers.size(); ++n) {
    frames.push_back(
        mid_exposure(m.frame_headers[n],
                     frame_file(config, record.target_name, record.target_frames, static_cast<int64_t>(n) + 1)));
  }
  const double correction = stack_barycentric_correction(config, frames, position);
  const bool applied = applies(config.barycentric);
  report_line(
      log,
      fmt::format("Barycentric correction = {} km/s ({})", fixed(correction, 2), applied ? "applied" : "not applied"),
      out);
  if (!applied) return;
  // The shift routine reads each sample at λ(1 − v/c), which moves a line by 1/(1 − v/c); the speed
  // v = cz/(1 + z) makes that exactly the factor 1 + z of the correction.
  const double z = correction / kSpeedOfLight;
  spectrum.samples = shift_spec_one(spectrum.samples, spectrum.header, correction / (1.0 + z), ShiftUnit::velocity);
  spectrum.applied_velocity = correction;
}

}  // namespace corvane::app::detail
