// The wavelength calibration of the modes whose lamp light lies in the two sky bands of every
// target frame: each frame carries its own lamp profile, so each gets its own polynomial (mode 3)
// or its own shift of the given polynomial (mode 4), and all share the grid of the first frame.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "products/check_trail.hpp"
#include "sequence/sequence.hpp"
#include "sequence/detail/calibration.hpp"
#include "sequence/detail/target.hpp"
#include "calibration/calibration.hpp"
#include "core/format.hpp"
#include "core/run_stop.hpp"
#include "core/statistics.hpp"
#include "fitsio/fitsio.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane::app::detail {

namespace {

// The lamp lines of every frame: centres[frame][line], and the wavelengths they are paired with.
struct LateralLines {
  std::vector<std::vector<double>> centres;
  std::vector<double> wavelengths;
  double mean_fwhm = 0.0;  // of the first frame's lines
};

// The lines of a later frame as the line table of the frames before it: each line of the table at
// the column this frame's identification found for it, or, when it did not name that line, at the
// previous frame's column moved by the median offset of the lines both named (get_line_pos then
// measures it). Lines only this frame named are left out. A frame that names none of the table's
// lines, or on which a line's measuring window would leave the profile, stops the run naming it.
AutoCalibLines on_table_lines(const AutoCalibLines& found, const std::vector<double>& first_wavelengths,
                              const std::vector<double>& previous_positions, Eigen::Index frame, Eigen::Index columns,
                              int64_t search_wide) {
  const auto cannot_share = [&] {
    stop(
        fmt::format("ERROR: the lamp lines of frame 1 do not all lie on the lateral lamp profile of frame {}: the "
                    "frames cannot share one line table.",
                    frame + 1));
  };
  std::vector<std::ptrdiff_t> index_in_found(first_wavelengths.size(), -1);
  std::vector<double> offsets;
  for (std::size_t k = 0; k < first_wavelengths.size(); ++k) {
    const auto same = std::find(found.wavelengths.begin(), found.wavelengths.end(), first_wavelengths[k]);
    if (same == found.wavelengths.end()) continue;
    index_in_found[k] = same - found.wavelengths.begin();
    offsets.push_back(static_cast<double>(found.positions[static_cast<std::size_t>(index_in_found[k])]) -
                      previous_positions[k]);
  }
  AutoCalibLines table;
  if (offsets.empty()) cannot_share();
  const double offset = median(offsets);
  const double half_window = static_cast<double>(std::min<int64_t>(search_wide, 80)) / 2.0;
  for (std::size_t k = 0; k < first_wavelengths.size(); ++k) {
    const std::ptrdiff_t i = index_in_found[k];
    table.positions.push_back(i >= 0 ? found.positions[static_cast<std::size_t>(i)]
                                     : static_cast<Eigen::Index>(std::lround(previous_positions[k] + offset)));
    table.prominences.push_back(i >= 0 ? found.prominences[static_cast<std::size_t>(i)] : 0.0);
    if (!found.centres.empty()) {
      // A line this frame did not name has no measured centre yet (NaN): get_line_pos measures it.
      table.centres.push_back(i >= 0 ? found.centres[static_cast<std::size_t>(i)] : std::nan(""));
      table.fwhms.push_back(i >= 0 ? found.fwhms[static_cast<std::size_t>(i)] : std::nan(""));
    }
    table.wavelengths.push_back(first_wavelengths[k]);
    const auto column = static_cast<double>(table.positions.back());
    if (column - half_window < 0.0 || column + half_window > static_cast<double>(columns - 1)) cannot_share();
  }
  return table;
}

// The centres and FWHMs of the lines at `positions`: those the identification measured (`found`,
// NaN where it did not) as it measured them, the others by get_line_pos.
LinePositions lines_measured(const Profile& profile, const std::vector<double>& positions, const AutoCalibLines& found,
                             int64_t search_wide) {
  if (found.centres.size() != positions.size()) return get_line_pos(profile, positions, search_wide);
  std::vector<double> unmeasured;
  for (std::size_t k = 0; k < positions.size(); ++k)
    if (std::isnan(found.centres[k])) unmeasured.push_back(positions[k]);
  const LinePositions fitted = get_line_pos(profile, unmeasured, search_wide);
  LinePositions measured;
  std::size_t next = 0;
  for (std::size_t k = 0; k < positions.size(); ++k) {
    const bool own = !std::isnan(found.centres[k]);
    measured.positions.push_back(own ? found.centres[k] : fitted.positions[next]);
    measured.fwhms.push_back(own ? found.fwhms[k] : fitted.fwhms[next]);
    if (!own) ++next;
  }
  return measured;
}

// Locates the lamp lines in every lateral profile, from the (refined) configured columns or from the
// automatic identification of each profile.
LateralLines locate_lateral_lines(const Configuration& config, const Image& lateral, const CheckTrail& trail,
                                  std::ostream& out) {
  out << "Evaluate lines position..." << '\n';
  LateralLines lines;
  AutoCalibLines found;
  std::vector<double> positions;
  if (config.line_pos) positions = *config.line_pos;
  if (config.wavelength) lines.wavelengths = *config.wavelength;
  for (Eigen::Index frame = 0; frame < lateral.cols(); ++frame) {
    const Profile profile = lateral.col(frame);
    if (config.auto_calib) {
      if (frame == 0) out << "Automatic search of calibration lines..." << '\n';
      found = find_lamp_lines(config, profile, (*config.auto_calib)[0], (*config.auto_calib)[1]);
      if (found.empty()) stop("ERROR : Automatic lines search failure.");
      if (frame > 0 && config.identifies_at_any_dispersion())
        found = on_table_lines(found, lines.wavelengths, positions, frame, profile.size(), config.search_wide);
      // Every frame's centres are paired with one list of wavelengths: a frame whose lines are
      // other lines than the first frame's cannot share it.
      if (frame > 0 && found.wavelengths != lines.wavelengths) {
        stop(
            fmt::format("ERROR: the automatic search names {} lines in the lateral lamp profile of frame {}, "
                        "not the {} lines of frame 1: the frames cannot share one line table.",
                        found.wavelengths.size(), frame + 1, lines.wavelengths.size()));
      }
      positions.assign(found.positions.begin(), found.positions.end());
      lines.wavelengths = found.wavelengths;
      if (frame == 0) out << "Number of calibration lines find = " << found.positions.size() << '\n';
    }
    // The identification measures the lines it names itself, jointly with their neighbours, as in
    // the other modes; get_line_pos measures the given columns and the lines a frame did not name.
    const LinePositions measured = lines_measured(profile, positions, found, config.search_wide);
    lines.centres.push_back(measured.positions);
    if (frame == 0) lines.mean_fwhm = mean_of(measured.fwhms);
    trail.line(shortest_list(measured.positions));
  }
  // The check trail shows the last frame's identified lines on the first frame's profile.
  trail.found_lines(config.auto_calib ? shortest_list(lines.wavelengths) : config.wavelength_text,
                    config.auto_calib ? &lines.centres.back() : nullptr, lateral.col(0), found);
  return lines;
}

// Mode 3: the straight line of the first frame gives the grid and the dispersion; every frame is
// resampled with its own fitted polynomial. The log reports the last frame's polynomial.
Eigen::ArrayXd fit_every_frame(const Configuration& config, const LateralLines& lines, const Image& profiles,
                               TargetReduction& reduction, std::ostream& out) {
  TargetMeasurements& m = reduction.measurements;
  out << "Lateral mode calibration..." << '\n';
  if (lines.centres.front().size() != lines.wavelengths.size()) {
    stop("ERROR: different size between wavelength and line_pos parameters");
  }
  const PolyFit straight = fit_poly(lines.centres.front(), lines.wavelengths, 1);
  m.dispersion = straight.coefficients.front();
  const Eigen::ArrayXd grid =
      get_calib_spec_size(profiles.row(0).transpose(), straight.coefficients, config.sampling_factor);
  reduction.resampled.resize(grid.size(), profiles.rows());
  const auto last = static_cast<Eigen::Index>(lines.centres.size()) - 1;
  for (Eigen::Index frame = 0; frame <= last; ++frame) {
    const std::vector<double>& centres = lines.centres[static_cast<std::size_t>(frame)];
    const LineFit line_fit = fit_lines(centres, lines.wavelengths, config.poly_degree, m.dispersion);
    reduction.resampled.col(frame) = calib_spec_one2(profiles.row(frame).transpose(), line_fit.fit.coefficients, grid);
    if (frame == 0) print_line_fit(line_fit, out);
    check_identification(centres, lines.wavelengths, line_fit.fit.coefficients, m.dispersion);
    if (frame == last) {
      reduction.polynomial = line_fit.fit.coefficients;
      keep_line_fit(line_fit, m);
      if (config.auto_calib && config.identifies_at_any_dispersion()) {
        m.calibration_report = CalibrationReport{centres, lines.wavelengths, reduction.polynomial, m.dispersion, {}};
      }
    }
  }
  return grid;
}

// Mode 4: the given polynomial for every frame; its first-power and constant coefficients make the
// straight line of the grid. Returns the grid; the frames' lamp spectra go into `lamp_spectra`.
Eigen::ArrayXd resample_with_given(const Configuration& config, const Image& lateral, const Image& profiles,
                                   TargetReduction& reduction, Image& lamp_spectra, std::ostream& out) {
  TargetMeasurements& m = reduction.measurements;
  out << "Predefined calibration function and lateral mode..." << '\n';
  reduction.polynomial = *config.calib_coef;
  const std::size_t degree = reduction.polynomial.size() - 1;
  const std::vector<double> straight = {reduction.polynomial[degree - 1], reduction.polynomial[degree]};
  m.dispersion = straight.front();
  m.coefficient_list = config.calib_coef_text;
  const Eigen::ArrayXd grid = get_calib_spec_size(profiles.row(0).transpose(), straight, config.sampling_factor);
  reduction.resampled.resize(grid.size(), profiles.rows());
  lamp_spectra.resize(grid.size(), profiles.rows());
  out << "Calibration coefficients:" << '\n' << m.coefficient_list << '\n';
  for (Eigen::Index frame = 0; frame < profiles.rows(); ++frame) {
    reduction.resampled.col(frame) = calib_spec_one2(profiles.row(frame).transpose(), reduction.polynomial, grid);
    lamp_spectra.col(frame) = calib_spec_one2(lateral.col(frame), reduction.polynomial, grid);
  }
  return grid;
}

// Mode 4: every frame's spectrum and lamp spectrum moved by the mean offset of its lamp lines from
// their laboratory wavelengths. The log reports the last frame's shift.
void shift_every_frame(const Configuration& config, const std::vector<double>& wavelengths, const Eigen::ArrayXd& grid,
                       Image& lamp_spectra, TargetReduction& reduction, const CheckTrail& trail, std::ostream& out) {
  if (wavelengths.empty()) stop("ERROR: no lamp line wavelength is given to measure the spectral shift on.");
  const Header grid_header = spectrum_header_template(grid);
  const double step = (grid[grid.size() - 1] - grid[0]) / static_cast<double>(grid.size() - 1);
  for (Eigen::Index frame = 0; frame < lamp_spectra.cols(); ++frame) {
    const std::vector<double> measured =
        get_line_pos2(lamp_spectra.col(frame), grid, wavelengths, step, 2.0 * static_cast<double>(config.search_wide));
    std::vector<double> shifts(measured.size());
    for (std::size_t i = 0; i < measured.size(); ++i) shifts[i] = wavelengths[i] - measured[i];
    const double shift = mean_of(shifts);
    reduction.measurements.mean_shift = shift;
    trail.line("Spectral shift:");
    trail.line(shortest_list(shifts));
    if (frame == 0) {
      out << "Mean spectral shift = " << fixed(shift, 3) << " A" << '\n' << shortest_list(measured) << '\n';
    }
    reduction.resampled.col(frame) =
        shift_spec_one(reduction.resampled.col(frame), grid_header, shift, ShiftUnit::wavelength);
    lamp_spectra.col(frame) = shift_spec_one(lamp_spectra.col(frame), grid_header, shift, ShiftUnit::wavelength);
    if (frame == 0) trail.spectrum("_lateral3", lamp_spectra.col(0), grid);
  }
  trail.marker("_step13");
}

}  // namespace

void calibrate_lateral(const Configuration& config, const Image& lateral, const Image& profiles,
                       TargetReduction& reduction, std::ostream& out) {
  const CheckTrail trail = check_trail(config, out);
  TargetMeasurements& m = reduction.measurements;
  trail.profile("_lateral1", lateral.col(0));
  trail.marker("_step11");
  const LateralLines lines = locate_lateral_lines(config, lateral, trail, out);
  m.mean_fwhm = lines.mean_fwhm;
  Image lamp_spectra;
  reduction.grid = fits_polynomial(config.calib_mode)
                       ? fit_every_frame(config, lines, profiles, reduction, out)
                       : resample_with_given(config, lateral, profiles, reduction, lamp_spectra, out);
  m.coefficients = reduction.polynomial;
  const Eigen::ArrayXd& grid = reduction.grid;
  if (grid.size() < 2) stop("ERROR: the resampling grid of the lateral calibration holds fewer than 2 wavelengths.");
  report_resolving_power(grid, m, out);
  if (fits_polynomial(config.calib_mode)) trail.marker("_step13");
  if (shifts_polynomial(config.calib_mode)) {
    trail.spectrum("_lateral2", lamp_spectra.col(0), grid);
    shift_every_frame(config, lines.wavelengths, grid, lamp_spectra, reduction, trail, out);
  }
  trail.resampled_frames(reduction.resampled, grid);
}

}  // namespace corvane::app::detail
