#pragma once
// The per-target reduction: from raw frames to resampled spectra, their stack with its corrections,
// and the products; and the measurement-only modes, which report one result and end the run.

#include <Eigen/Core>
#include <iosfwd>
#include <string>
#include <vector>

#include "config/batch.hpp"
#include "config/configuration.hpp"
#include "app/detail/target.hpp"
#include "calibration/calibration.hpp"
#include "fitsio/fitsio.hpp"

namespace corvane::app::detail {

struct CheckTrail;

/// What the reduction of one target hands to the stacking: its measurements, the resampled set
/// (grid samples × frames) on its grid, and the dispersion polynomial (highest power first).
struct TargetReduction {
  TargetMeasurements measurements;
  Image resampled;
  Eigen::ArrayXd grid;
  std::vector<double> polynomial;
  bool flat_present = false;
  bool measured = false;  // a measurement-only mode printed its result: the run ends
};

/// The file of frame `number` of the series `base` in the working folder, with the extension: the
/// `listed` frame of a pattern or a list when there are any.
[[nodiscard]] std::string frame_file(const Configuration& config, const std::string& base,
                                     const std::vector<std::string>& listed, int64_t number);

/// How many of the record's target planes are held in memory within memory_limit (or the machine's
/// default); the others wait in a temporary file of the working folder. A limit set in the
/// configuration that cannot hold one plane with the stages' own images stops the run, naming the key.
[[nodiscard]] std::size_t held_planes(const Configuration& config, const BatchRecord& record);

/// Reduces the record's frames into resampled spectra, printing every stage's lines.
/// Refines config.line_pos in place for the following targets; every failure stops the run.
/// The measurement-only modes stop after the slant and smile corrections with their result printed
/// (`measured`); nothing after them is computed.
[[nodiscard]] TargetReduction reduce_target(Configuration& config, const BatchRecord& record, std::ostream& out);

/// The lamp lines, the dispersion polynomial and the resampling of `profiles` ([frame, column]) into
/// `reduction`, printing their lines; the mode-2 shift is applied to the resampled set.
void calibrate_target(const Configuration& config, const ImageI& lamp, const Image& profiles,
                      TargetReduction& reduction, std::ostream& out);

/// Modes 3 and 4: the lamp lines of every lateral profile ([column, frame]), one dispersion
/// polynomial per frame (3) or the given one with a shift measured per frame (4), and every profile
/// resampled onto the grid of the first frame's straight line; prints their lines.
void calibrate_lateral(const Configuration& config, const Image& lateral, const Image& profiles,
                       TargetReduction& reduction, std::ostream& out);

/// Mode -1: the dispersion polynomial from absorption lines of `aligned_sum`, the sum of the rectified,
/// sky-subtracted target frames moved onto one trace row. Prints it.
void absorption_calibration(const Configuration& config, const ImageI& aligned_sum, int64_t trace_row,
                            std::ostream& out);

/// Mode -2: dispersion polynomial, line width and resolving power of the rectified lamp image.
/// Prints them.
void lamp_measurement(const Configuration& config, const ImageI& lamp, int64_t trace_row, std::ostream& out);

/// Mode -3: the camera's gain and read-out noise from the record's offset and flat frames.
/// Prints them.
void measure_detector_noise(const Configuration& config, const BatchRecord& record, std::ostream& out);

/// The arithmetic mean of a non-empty list.
[[nodiscard]] double mean_of(const std::vector<double>& values);

/// The numbers on one line in their shortest forms, joined by ", ".
[[nodiscard]] std::string shortest_list(const std::vector<double>& values);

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

/// The lateral lamp profile of a plane: the band medians of its two sky bands around row y.
[[nodiscard]] Profile lateral_profile(const ImageI& plane, int64_t y, const SkyZone& sky);

/// An identified lamp line the slant is measured on: its column, laboratory wavelength, and the
/// half width of the column window around it that holds no other line.
struct SlantLine {
  int column = 0;
  double wavelength = 0.0;
  int half_window = 0;
};

/// The three strongest identified lines (by prominence; fewer when fewer qualify) that stand at
/// least 5 columns clear of any other line, each with a window of its clearance, at most 50 columns.
[[nodiscard]] std::vector<SlantLine> slant_lines(const AutoCalibLines& found);

/// The median of compute_slant on every line between rows p1 and p2. No line, angles that disagree by
/// more than 0.5 degrees, or a median beyond ±10 degrees stop the run naming the lines and angles.
[[nodiscard]] double median_slant(const ImageI& lamp, const std::vector<SlantLine>& lines, int p1, int p2);

/// "Tilt correction..." and the line of the tilt angle, computed or predefined.
void print_tilt_lines(const TargetMeasurements& m, std::ostream& out);

/// The line the sky subtraction announces itself with (the optimal extraction's own for `optimal`).
[[nodiscard]] const char* sky_subtraction_line(const Configuration& config, bool optimal);

/// In the modes that refine them, the configured line columns refined on the lamp image (on the band
/// of the trace, or on the two sky bands where the lamp light lies there) around trace row y; the
/// refined columns replace the configured ones, so the next target starts from them.
void refine_line_columns(Configuration& config, const ImageI& lamp, int64_t y);

/// The slant of the lamp lines measured (or given) into `m` and printed, after "Slant correction..." in
/// the modes with lamp light. Stops when no line can be measured. The first target plane (tilt-corrected)
/// is read only where the lamp light lies in the target frames.
void measure_slant(const Configuration& config, const ImageI& first_plane, const ImageI& lamp, TargetMeasurements& m,
                   const CheckTrail& trail, std::ostream& out);

/// In the modes with lamp light, the slant and smile corrections of the lamp image by `m`'s slant.
void correct_lamp_slant_and_smile(const Configuration& config, ImageI& lamp, const TargetMeasurements& m);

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

/// The spectrum of `file` (response, transmission, reference profile), read before any product of
/// the target is written. A sample that is not finite stops the run naming the file and the sample.
[[nodiscard]] FitsSpectrum load_finite_spectrum(const std::string& file);

/// The resampled spectra summed into the stacked spectrum, with its header from the template and the
/// configured corrections applied in their order. Writes `_profile41` when the flat profile is used.
[[nodiscard]] StackedSpectrum stack_and_correct(const Configuration& config, const BatchRecord& record,
                                                const TargetReduction& reduction, std::ostream& out);

/// Writes the target's products and its log, prints the final header and the file summary, and
/// returns the name for the run's result list.
[[nodiscard]] std::string write_products(const Configuration& config, const BatchRecord& record,
                                         const TargetMeasurements& measurements, StackedSpectrum& spectrum,
                                         std::ostream& out);

}  // namespace corvane::app::detail
