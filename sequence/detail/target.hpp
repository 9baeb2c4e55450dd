#pragma once
// The target sequence's own steps beside the walk of the planes: the tilt's lines, the lamp image's
// line columns and slant, the lateral lamp profile, the sky's announcement, and the measurements of
// the modes that end the run.

#include <iosfwd>
#include <vector>

#include "calibration/calibration.hpp"
#include "config/configuration.hpp"
#include "core/image.hpp"
#include "products/check_trail.hpp"
#include "products/measurements.hpp"

namespace corvane::app::detail {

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

/// Mode -1: the dispersion polynomial from absorption lines of `aligned_sum`, the sum of the rectified,
/// sky-subtracted target frames moved onto one trace row. Prints it.
void absorption_calibration(const Configuration& config, const ImageI& aligned_sum, int64_t trace_row,
                            std::ostream& out);

/// Mode -2: dispersion polynomial, line width and resolving power of the rectified lamp image.
/// Prints them.
void lamp_measurement(const Configuration& config, const ImageI& lamp, int64_t trace_row, std::ostream& out);

}  // namespace corvane::app::detail
