// The wavelength calibration of one target: lamp profile, line centres, dispersion polynomial,
// resolving power and the resampling of the target's profiles.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>

#include "products/check_trail.hpp"
#include "sequence/sequence.hpp"
#include "sequence/detail/calibration.hpp"
#include "sequence/detail/target.hpp"
#include "calibration/calibration.hpp"
#include "core/format.hpp"
#include "core/run_stop.hpp"
#include "core/wavelength_medium.hpp"
#include "extraction/extraction.hpp"
#include "fitsio/fitsio.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane::app::detail {

namespace {

// Lamp lines paired by index: centres[i] is the measured column of the line whose laboratory
// wavelength is wavelengths[i]. check_line_count enforces the equal sizes before any pairing is
// used, and mean_fwhm (columns) later feeds the resolving power.
struct LampLines {
  std::vector<double> centres;
  std::vector<double> wavelengths;
  double mean_fwhm = 0.0;
};

}  // namespace

// The first two entries of auto_calib bound the search window w1 .. w2 in ångströms. An empty
// result stops the run, so callers always receive at least one line.
AutoCalibLines search_lamp_lines(const Configuration& config, const Profile& lamp_profile, std::ostream& out) {
  out << "Automatic search of calibration lines..." << '\n';
  // Precondition: config.auto_calib is set and holds at least two values; both are read without a
  // check.
  AutoCalibLines found = find_lamp_lines(config, lamp_profile, (*config.auto_calib)[0], (*config.auto_calib)[1]);
  if (found.empty()) stop("ERROR : Automatic lines search failure.");
  out << "Number of calibration lines find = " << found.positions.size() << '\n';
  return found;
}

namespace {

// The lamp lines located in the lamp profile: given columns or found automatically.
LampLines locate_lamp_lines(const Configuration& config, const Profile& lamp_profile, const CheckTrail& trail,
                            std::ostream& out) {
  out << "Evaluate lines position..." << '\n';
  std::vector<double> positions;
  LampLines lines;
  AutoCalibLines found;
  // Automatic mode takes positions and wavelengths from the search. Otherwise the configured
  // line_pos columns and wavelength list are used, and their counts are only compared later.
  if (config.auto_calib) {
    found = search_lamp_lines(config, lamp_profile, out);
    positions.assign(found.positions.begin(), found.positions.end());
    lines.wavelengths = found.wavelengths;
  } else {
    positions = *config.line_pos;
    lines.wavelengths = *config.wavelength;
  }
  // The identification measures its lines itself, jointly with their neighbours.
  const LinePositions measured = found.centres.empty() ? get_line_pos(lamp_profile, positions, config.search_wide)
                                                       : LinePositions{found.centres, found.fwhms};
  // Whichever branch ran, these are refined centres, not the rough positions, so the fit uses
  // sub-column positions.
  lines.centres = measured.positions;
  // mean_of needs a non-empty list. The mean FWHM becomes m.mean_fwhm, and a zero there later
  // stops resolving_power.
  lines.mean_fwhm = mean_of(measured.fwhms);
  trail.found_lines(config.auto_calib ? shortest_list(lines.wavelengths) : config.wavelength_text, &lines.centres,
                    lamp_profile, found);
  return lines;
}

// Stops the run when the counts differ, e.g. 5 centres against 4 wavelengths, since every loop
// below indexes both lists with the same i.
void check_line_count(const LampLines& lines) {
  if (lines.centres.size() != lines.wavelengths.size()) {
    stop("ERROR: different size between wavelength and line_pos parameters");
  }
}

// The per-line shifts: laboratory wavelength minus the given polynomial at the centre.
std::vector<double> line_shifts(const LampLines& lines, const std::vector<double>& polynomial) {
  check_line_count(lines);
  std::vector<double> shifts;
  for (std::size_t i = 0; i < lines.centres.size(); ++i) {
    // Example: a lab wavelength of 6562.8 Å where the polynomial gives 6561.3 Å is a shift of +1.5
    // Å. The sign is the opposite of the fit residual in fit_residuals.
    shifts.push_back(lines.wavelengths[i] - poly_value(polynomial, lines.centres[i]));
  }
  return shifts;
}

// The dispersion polynomial of the mode, with its console lines.
void dispersion_polynomial(const Configuration& config, const LampLines& lines, int64_t columns,
                           TargetReduction& reduction, const CheckTrail& trail, std::ostream& out) {
  TargetMeasurements& m = reduction.measurements;
  // Fitting modes build the polynomial from the lamp lines. The other modes take calib_coef as
  // given and fall through to the predefined branch.
  if (fits_polynomial(config.calib_mode)) {
    out << "Calibration function..." << '\n';
    check_line_count(lines);
    // Coefficients run from the highest power, as the predefined branch also assumes, so front()
    // of a degree-1 fit is the slope in Å per column. The linear slope, not the full polynomial,
    // sizes residuals in columns and the resolving power.
    m.dispersion = fit_poly(lines.centres, lines.wavelengths, 1).coefficients.front();
    const LineFit line_fit = fit_lines(lines.centres, lines.wavelengths, config.poly_degree, m.dispersion);
    reduction.polynomial = line_fit.fit.coefficients;
    // keep_line_fit overwrites fit_warning, so it must run before the extrapolation warning is
    // appended below.
    keep_line_fit(line_fit, m);
    // The report's profile is left empty here; calibrate_target fills it in afterwards, because
    // only it holds the lamp profile.
    if (config.auto_calib && config.identifies_at_any_dispersion()) {
      m.calibration_report = CalibrationReport{lines.centres, lines.wavelengths, reduction.polynomial, m.dispersion, {}};
    }
    trail.marker("_step13");
    print_line_fit(line_fit, out);
    // Runs after print_line_fit, so the coefficients and residue are on the console before a wrong
    // identification stops the run.
    check_identification(lines.centres, lines.wavelengths, reduction.polynomial, m.dispersion);
    const std::string beyond = extrapolation_warning(lines.centres, reduction.polynomial, columns);
    if (!beyond.empty()) {
      out << beyond << '\n';
      // Joined with a newline so that a fit warning kept earlier stays as its own line.
      m.fit_warning += (m.fit_warning.empty() ? "" : "\n") + beyond;
    }
    return;
  }
  out << (!uses_lamp(config.calib_mode) ? "Predefined calibration function..."
                                 : "Predefined calibration function + computed shift...")
      << '\n';
  // The predefined polynomial is used unchanged. In shift modes the mean shift is applied later to
  // the resampled spectra, not folded into these coefficients.
  reduction.polynomial = *config.calib_coef;
  // Needs at least two coefficients. With the highest power first, size() - 2 indexes the linear
  // term.
  m.dispersion = reduction.polynomial[reduction.polynomial.size() - 2];  // the first-power coefficient
  m.coefficient_list = config.calib_coef_text;
  out << "Calibration coefficients:" << '\n' << m.coefficient_list << '\n';
  trail.marker("_step13");
}

}  // namespace

// The header's precondition holds: the list must be non-empty.
double mean_of(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}


namespace {

/// The RMS (Å) of the polynomial's wavelengths at the lines' columns, and its worst line.
struct FitResiduals {
  // Root mean square of the residuals in ångströms, not columns.
  double rms = 0.0;
  // Index into the lists of the line with the largest absolute residual.
  std::size_t worst = 0;
  // Signed value of that residual, polynomial minus laboratory wavelength.
  double worst_residual = 0.0;
};

// Callers guarantee non-empty lists of equal size.
FitResiduals fit_residuals(const std::vector<double>& columns, const std::vector<double>& wavelengths,
                           const std::vector<double>& polynomial) {
  FitResiduals result;
  double sum = 0.0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const double residual = poly_value(polynomial, columns[i]) - wavelengths[i];
    sum += residual * residual;
    // A strict comparison keeps the first of equal residuals; if every residual is 0, worst stays
    // 0.
    if (std::abs(residual) > std::abs(result.worst_residual)) {
      result.worst = i;
      result.worst_residual = residual;
    }
  }
  result.rms = std::sqrt(sum / static_cast<double>(columns.size()));
  return result;
}

}  // namespace

std::string fit_warning(const std::vector<double>& columns, const std::vector<double>& wavelengths,
                        const std::vector<double>& polynomial, double dispersion) {
  constexpr double kLargestGoodRms = 0.5;  // columns
  // With no lines, mismatched lists or zero dispersion, no residual in columns can be formed, so
  // there is no warning.
  if (columns.empty() || columns.size() != wavelengths.size() || dispersion == 0.0) return "";
  // With fewer than two lines to spare, a wrong line bends the polynomial through itself.
  const auto degree = static_cast<std::size_t>(polynomial.size()) - 1;
  // Example at degree 3: 4 or 5 lines give this warning. 6 or more go to the RMS test, as do 3 or
  // fewer.
  if (columns.size() < degree + 3 && columns.size() > degree) {
    return fmt::format(
        "WARNING: the dispersion fit of degree {} rests on {} lines: its residuals cannot show a wrong line.", degree,
        columns.size());
  }
  const FitResiduals residuals = fit_residuals(columns, wavelengths, polynomial);
  // Example: 0.9 Å RMS at 1.5 Å/column is 0.6 columns, above 0.5, so a warning follows.
  const double rms_columns = residuals.rms / std::abs(dispersion);
  // Written as a negation so that a NaN RMS also yields no warning.
  if (!(rms_columns > kLargestGoodRms)) return "";
  return fmt::format(
      "WARNING: the dispersion fit leaves an RMS of {} A ({} columns) over {} lines; worst line {} A "
      "off by {} A.",
      fixed(residuals.rms, 2), fixed(rms_columns, 2), columns.size(), shortest(wavelengths[residuals.worst]),
      fixed(residuals.worst_residual, 2));
}

void check_identification(const std::vector<double>& columns, const std::vector<double>& wavelengths,
                          const std::vector<double>& polynomial, double dispersion) {
  // Lines measured to a fraction of a column leave residuals of that size; two columns and more
  // come from lines paired with the wrong wavelengths, and a spectrum calibrated on them is wrong.
  constexpr double kLargestRms = 2.0;  // columns
  if (columns.empty() || columns.size() != wavelengths.size() || dispersion == 0.0) return;
  // Example: 5 Å RMS at a dispersion of -2 Å/column is 2.5 columns, above 2, so the run stops.
  const double rms = fit_residuals(columns, wavelengths, polynomial).rms / std::abs(dispersion);
  if (!(rms > kLargestRms)) return;
  stop(fmt::format(
      "ERROR: the dispersion fit leaves an RMS of {} columns (more than 2): the lamp lines are paired with "
      "wrong wavelengths, and no product is written. Name them with auto_calib_mode: 1 (and auto_calib_lamp), "
      "or give line_pos and wavelength; check_mode: 1 writes the lamp profile to compare.",
      fixed(rms, 2)));
}

std::string extrapolation_warning(const std::vector<double>& centres, const std::vector<double>& polynomial,
                                  int64_t columns) {
  if (centres.size() < 2 || columns < 2) return "";
  // minmax_element lets the centres come in any order.
  const auto [low, high] = std::minmax_element(centres.begin(), centres.end());
  const double first = *low;
  const double last = *high;
  // Example: lines at columns 100 .. 900 give a margin of 80. In a 1024-column spectrum the end is
  // 1023, and 1023 - 900 = 123 > 80, so the warning is issued.
  const double margin = 0.1 * (last - first);
  const double end = static_cast<double>(columns - 1);
  if (!(first > margin || end - last > margin)) return "";
  const double w_first = poly_value(polynomial, first);
  const double w_last = poly_value(polynomial, last);
  return fmt::format(
      "WARNING: the lamp lines span columns {} .. {} ({} .. {} A) but the spectrum columns 0 .. {} ({} .. {} A): "
      "the wavelengths beyond the lines are extrapolated; crop_wave: [{}, {}] keeps the part the lines "
      "calibrate.",
      fixed(first, 0), fixed(last, 0), fixed(w_first, 1), fixed(w_last, 1), columns - 1,
      fixed(poly_value(polynomial, 0.0), 1), fixed(poly_value(polynomial, end), 1),
      fixed(std::ceil(std::min(w_first, w_last)), 0), fixed(std::floor(std::max(w_first, w_last)), 0));
}

AutoCalibLines find_lamp_lines(const Configuration& config, const Profile& profile, double w1, double w2) {
  if (config.identifies_at_any_dispersion()) {
    // At least degree 1, even when poly_degree is configured lower.
    return identify_lamp_lines(profile, config.reference_lines, w1, w2, config.auto_calib_th,
                               std::max(config.poly_degree, 1));
  }
  // The gap-ratio table is in air: the window goes to air for the search, the lines it names come
  // back in the run's medium.
  const WavelengthMedium medium = config.medium();
  // The window bounds are converted from the run's medium to air, the medium of the gap-ratio
  // table.
  AutoCalibLines lines = auto_calib_lines(profile, in_medium(w1, medium, WavelengthMedium::air),
                                          in_medium(w2, medium, WavelengthMedium::air), config.auto_calib_th);
  // The named wavelengths are converted back so that they pair with the run's other wavelengths.
  for (double& wavelength : lines.wavelengths) wavelength = line_in_medium(wavelength, WavelengthMedium::air, medium);
  return lines;
}

LineFit fit_lines(const std::vector<double>& centres, const std::vector<double>& wavelengths, int degree,
                  double dispersion) {
  LineFit line_fit;
  line_fit.fit = fit_poly(centres, wavelengths, degree);
  line_fit.coefficient_list = shortest_list(line_fit.fit.coefficients);
  line_fit.warning = fit_warning(centres, wavelengths, line_fit.fit.coefficients, dispersion);
  return line_fit;
}

void print_line_fit(const LineFit& line_fit, std::ostream& out) {
  out << "Calibration coefficients:" << '\n' << line_fit.coefficient_list << '\n';
  out << "Residue = " << fixed(line_fit.fit.residue, 4) << '\n';
  if (!line_fit.warning.empty()) out << line_fit.warning << '\n';
}

// Replaces any earlier warning in m rather than appending to it.
void keep_line_fit(const LineFit& line_fit, TargetMeasurements& m) {
  m.residue = line_fit.fit.residue;
  m.coefficient_list = line_fit.coefficient_list;
  m.fit_warning = line_fit.warning;
}

// Example: 6000 Å, FWHM 2.5 columns and dispersion -0.8 Å/column give 6000 / 2.0 = 3000.
double resolving_power(double wavelength, double fwhm, double dispersion) {
  if (fwhm == 0.0) stop("ERROR: the mean FWHM of the lamp lines is 0: no resolving power can be computed.");
  if (dispersion == 0.0) stop("ERROR: the dispersion is 0: no resolving power can be computed.");
  // A resolving power is positive: a dispersion that falls along the columns counts by its size.
  return wavelength / (fwhm * std::abs(dispersion));
}

void report_resolving_power(const Eigen::ArrayXd& grid, TargetMeasurements& m, std::ostream& out) {
  // For an even grid size this takes the upper of the two middle elements.
  m.middle_wavelength = grid[grid.size() / 2];
  m.resolving_power = resolving_power(m.middle_wavelength, m.mean_fwhm, m.dispersion);
  out << "FWHM = " << fixed(m.mean_fwhm, 2) << " pixels" << '\n';
  out << "Dispersion = " << fixed(m.dispersion, 4) << " A/pixel" << '\n';
  out << "Resolution power = " << fixed(m.resolving_power, 0) << " @ " << fixed(m.middle_wavelength, 0) << " A" << '\n';
}

// Order matters: the lamp profile and lines give mean_fwhm and the shifts, the polynomial follows,
// then the lamp and the profiles are resampled with that polynomial.
void calibrate_target(const Configuration& config, const ImageI& lamp, const Image& profiles,
                      TargetReduction& reduction, std::ostream& out) {
  const CheckTrail trail = check_trail(config, out);
  TargetMeasurements& m = reduction.measurements;
  const bool lamp_used = uses_lamp(config.calib_mode);
  Profile lamp_profile;
  LampLines lines;
  std::vector<double> shifts;
  if (lamp_used) {
    // The lamp is summed over rows trace_row ± bin_size, around the target's trace.
    lamp_profile = extract_spec_one(lamp, m.trace_row - config.bin_size, m.trace_row + config.bin_size);
    trail.profile("_profile2", lamp_profile);
  }
  trail.marker("_step11");
  if (lamp_used) {
    lines = locate_lamp_lines(config, lamp_profile, trail, out);
    m.mean_fwhm = lines.mean_fwhm;
    // Shifts are measured against the configured calib_coef, not a fitted polynomial.
    if (shifts_polynomial(config.calib_mode)) {
      shifts = line_shifts(lines, *config.calib_coef);
      m.mean_shift = mean_of(shifts);
    }
  }
  dispersion_polynomial(config, lines, static_cast<int64_t>(profiles.cols()), reduction, trail, out);
  // Filled only when dispersion_polynomial created a report.
  if (m.calibration_report) m.calibration_report->profile = lamp_profile;
  m.coefficients = reduction.polynomial;

  if (lamp_used) {
    out << "Resampling..." << '\n';
    // Same polynomial and sampling factor as the profiles, so the lamp's grid matches theirs.
    CalibratedSpectrum lamp_spectrum = calib_spec_one(lamp_profile, reduction.polynomial, config.sampling_factor);
    const Eigen::ArrayXd& grid = lamp_spectrum.wavelengths;
    trail.marker("_step14");
    trail.spectrum("_profile3", lamp_spectrum.values, grid);
    if (shifts_polynomial(config.calib_mode)) {
      trail.line("Spectral shift:");
      trail.line(shortest_list(shifts));
      out << "Mean spectral shift = " << fixed(m.mean_shift, 3) << " A" << '\n';
    }
    // Uses the mean_fwhm set above and the dispersion set by dispersion_polynomial.
    report_resolving_power(grid, m, out);
    if (trail.on) {
      trail.marker("_step14");
      if (shifts_polynomial(config.calib_mode)) {
        // The shifted lamp spectrum only feeds the check trail's cropped image; the resolving
        // power above used the unshifted grid.
        lamp_spectrum.values =
            shift_spec_one(lamp_spectrum.values, spectrum_header_template(grid), m.mean_shift, ShiftUnit::wavelength);
      }
      trail.cropped_spectrum("_profile3", lamp_spectrum.values, grid);
    }
  }

  CalibratedSet resampled = calib_spec(profiles, reduction.polynomial, config.sampling_factor);
  if (shifts_polynomial(config.calib_mode)) {
    // The same mean shift, in wavelength units, moves the target profiles in place.
    shift_spec(resampled.values, spectrum_header_template(resampled.wavelengths), m.mean_shift, ShiftUnit::wavelength);
  }
  // Moved out; resampled is not used after this.
  reduction.resampled = std::move(resampled.values);
  reduction.grid = std::move(resampled.wavelengths);
  trail.resampled_frames(reduction.resampled, reduction.grid);
}

}  // namespace corvane::app::detail
