#pragma once
// The wavelength calibration of a target's profiles: the lamp lines found and named, the dispersion
// polynomial fitted and checked, and the profiles resampled onto the grid.

#include <Eigen/Core>
#include <iosfwd>
#include <string>
#include <vector>

#include "calibration/calibration.hpp"
#include "config/configuration.hpp"
#include "core/image.hpp"
#include "products/measurements.hpp"
#include "sequence/sequence.hpp"

namespace corvane::app::detail {

/// The lamp lines, the dispersion polynomial and the resampling of `profiles` ([frame, column]) into
/// `reduction`, printing their lines; the mode-2 shift is applied to the resampled set.
void calibrate_target(const Configuration& config, const ImageI& lamp, const Image& profiles,
                      TargetReduction& reduction, std::ostream& out);

/// Modes 3 and 4: the lamp lines of every lateral profile ([column, frame]), one dispersion
/// polynomial per frame (3) or the given one with a shift measured per frame (4), and every profile
/// resampled onto the grid of the first frame's straight line; prints their lines.
void calibrate_lateral(const Configuration& config, const Image& lateral, const Image& profiles,
                       TargetReduction& reduction, std::ostream& out);

/// The arithmetic mean of a non-empty list.
[[nodiscard]] double mean_of(const std::vector<double>& values);

/// The warning line for a dispersion polynomial whose residuals at the lines exceed half a column
/// RMS (the RMS in ångströms over |dispersion|), or that rests on fewer than degree + 3 lines (more
/// than degree); empty for a good fit.
[[nodiscard]] std::string fit_warning(const std::vector<double>& columns, const std::vector<double>& wavelengths,
                                      const std::vector<double>& polynomial, double dispersion);

/// Returns when the polynomial leaves an RMS of at most 2 columns at the lines (RMS in ångströms
/// over |dispersion|); above, the lines were named wrongly, and the run stops naming the remedy.
void check_identification(const std::vector<double>& columns, const std::vector<double>& wavelengths,
                          const std::vector<double>& polynomial, double dispersion);

/// The warning line for a spectrum of `columns` columns that runs beyond its outermost lamp line, at
/// either end, by more than a tenth of the lines' span; empty otherwise (and for fewer than 2 lines).
[[nodiscard]] std::string extrapolation_warning(const std::vector<double>& centres,
                                                const std::vector<double>& polynomial, int64_t columns);

/// The lamp lines named in `profile` within w1 .. w2 Å: by the built-in gap-ratio search, or with
/// auto_calib_mode 1 by the identification that works at any dispersion in either direction, from
/// the configured reference lines.
[[nodiscard]] AutoCalibLines find_lamp_lines(const Configuration& config, const Profile& profile, double w1, double w2);

/// "Automatic search of calibration lines...", the lines find_lamp_lines names over auto_calib's
/// window, and "Number of calibration lines find = N"; no line stops the run.
[[nodiscard]] AutoCalibLines search_lamp_lines(const Configuration& config, const Profile& lamp_profile,
                                               std::ostream& out);

/// The middle wavelength of the resampling grid and the resolving power there, from the mean FWHM
/// and the dispersion of `m`, stored into `m` and printed as the FWHM, dispersion and power lines.
void report_resolving_power(const Eigen::ArrayXd& grid, TargetMeasurements& m, std::ostream& out);

/// A dispersion polynomial fitted to the lamp lines, with its console forms: the coefficient list
/// and the warning of a fit that leaves more than half a column RMS (empty for a good fit).
struct LineFit {
  PolyFit fit;
  std::string coefficient_list;
  std::string warning;
};

/// The polynomial of `degree` through (centres, wavelengths); `dispersion` (Å per column) sizes the
/// residuals in columns for the warning. The stops of fit_poly.
[[nodiscard]] LineFit fit_lines(const std::vector<double>& centres, const std::vector<double>& wavelengths, int degree,
                                double dispersion);

/// "Calibration coefficients:", the list, "Residue = {4 decimals}" and the warning when there is one.
void print_line_fit(const LineFit& line_fit, std::ostream& out);

/// Keeps the fit in the measurements the log and the header report.
void keep_line_fit(const LineFit& line_fit, TargetMeasurements& m);

/// The resolving power λ / (FWHM × |dispersion|): positive whichever way the wavelength runs.
/// A zero FWHM or dispersion stops the run naming it.
[[nodiscard]] double resolving_power(double wavelength, double fwhm, double dispersion);

}  // namespace corvane::app::detail
