#pragma once
// Geometric rectification: the trace row and tilt of a target, the slant of a lamp line, and the
// resampling that removes tilt, slant and smile or moves whole planes by rows or columns.

#include <Eigen/Core>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/image.hpp"
#include "core/plane_sum.hpp"

namespace corvane {

namespace geometry::detail {
class ColumnShifter;
}  // namespace geometry::detail

/// The two results of a tilt measurement.
struct TiltResult {
  double angle = 0.0;      // degrees; positive when the trace lies at a higher row at x1 than at x2
  int mean_trace_row = 0;  // absolute row of the largest sum over the 60 central columns
};

/// Tilt angle (degrees) and mean trace row of the sum of all planes of `stack` (see compute_tilt).
/// The stack (at least one plane, all of one size) is not changed; stops as compute_tilt does. The run
/// sums the planes as the frames are reduced, the same sum, and measures it with compute_tilt: reading
/// the stack once more would read back every plane kept in its file.
[[nodiscard]] TiltResult compute_tilt_angle(const FrameStack& stack, int x1, int x2, double below, double above);

/// Tilt angle from Gaussian fits of the strips at x1 and x2 in rows p − below .. p + above − 1 around
/// the brightest row p; ties take the lower row. Stops when x1 < 3, the image has fewer than 60
/// columns, x1..x2 is not inside the image, the window has fewer than three rows or a fit fails.
[[nodiscard]] TiltResult compute_tilt(const ImageI& image, int x1, int x2, double below, double above);

/// The trace row of every plane (row of the largest sum over x1..x2−1 after a 5 × 5 block median), in
/// plane order, whole values; ties take the lower row. The stack is not changed; xlimit outside it stops.
/// The run measures one tilt-corrected plane at a time with find_posy_one instead, holding no copy of
/// the stack.
[[nodiscard]] TraceRows find_posy(const FrameStack& stack, int x1, int x2);

/// The trace row of one plane, as find_posy measures it; xlimit outside the plane stops.
[[nodiscard]] int64_t find_posy_one(const ImageI& plane, int x1, int x2);

/// Whether columns x1 .. x2−1 are a non-empty range inside the plane (else the trace measurements stop).
[[nodiscard]] bool xlimit_inside(const ImageI& plane, int x1, int x2);

/// Slant angle (degrees) of the line near column `posx` from Gaussian fits of six-row strips at p1, p2
/// over columns posx − half_window .. posx + half_window − 1 (clipped to the image, never its last
/// column); positive when the line lies at a higher column at p1. Stops when p1 < 3, p1 >= p2, posx
/// or p2 is outside the image, the window has fewer than three columns or a fit fails.
[[nodiscard]] double compute_slant(const ImageI& image, int posx, int p1, int p2, int half_window = 50);

/// Rewrites every column i of every plane with its samples at rows j − (i − imax/2)·θ (θ in radians);
/// zero outside, truncated on store. Prints one "." per plane and a line break after the last. The
/// planes are of one size.
FrameStack& correct_tilt(FrameStack& stack, double angle, std::ostream& out);

/// Rewrites every column of `image` as correct_tilt does for one plane.
/// Computes the same samples; prints nothing.
ImageI& correct_tilt_one(ImageI& image, double angle);

/// correct_tilt_one for planes of one size, planned once for all of them.
class TiltCorrection {
 public:
  TiltCorrection(Eigen::Index rows, Eigen::Index columns, double angle);
  ~TiltCorrection();
  TiltCorrection(const TiltCorrection&) = delete;
  TiltCorrection& operator=(const TiltCorrection&) = delete;
  /// Corrects a plane of the planned size.
  void apply(ImageI& plane) const;

 private:
  std::unique_ptr<geometry::detail::ColumnShifter> shifter_;
};

/// Rewrites every row j of every plane with its samples at columns i − (j − centre_row)·θs (radians);
/// zero outside, truncated on store. Prints one "." per plane and a line break after the last.
FrameStack& correct_slant(FrameStack& stack, double angle, double centre_row, std::ostream& out);

/// Rewrites every row of `image` as correct_slant does for one plane.
/// Computes the same samples; prints nothing.
ImageI& correct_slant_one(ImageI& image, double angle, double centre_row);

/// Rewrites every row j of every plane with its samples at columns i + D(j − y0), D(d) = d²/(2r) +
/// d⁴/(8r³) + 5d⁶/(16r⁵); r = 0 stops the run. Prints one "." per plane and a line break after the last.
FrameStack& correct_smile(FrameStack& stack, double centre_row, double radius, std::ostream& out);

/// Rewrites every row of `image` as correct_smile does for one plane.
/// Computes the same samples; a radius of 0 stops the run; prints nothing.
ImageI& correct_smile_one(ImageI& image, double centre_row, double radius);

/// Moves plane n of `stack` by +shifts[n] rows (linear interpolation, zero fill, truncated on store).
/// `shifts` holds one value per plane; a kind other than "linear" stops the run. The run's aligned sum
/// moves each plane's rows by whole rows as it adds them (aligned_sum), without a shifted stack.
FrameStack& vertical_shift(FrameStack& stack, const Eigen::ArrayXd& shifts, const std::string& kind);

/// Moves plane n of `stack` by +shifts[n] columns (linear interpolation, zero fill, truncated on store).
/// `shifts` holds one value per plane; a kind other than "linear" stops the run. No stage calls it.
FrameStack& horizontal_shift(FrameStack& stack, const Eigen::ArrayXd& shifts, const std::string& kind);

/// The sum of the planes as an integer image. A sum beyond the 32-bit range stops the run with
/// "ERROR: the sum of the {what} planes exceeds the range of 32-bit integers.".
[[nodiscard]] ImageI sum_planes(const FrameStack& stack, const std::string& what);

/// The sum of a copy of the planes moved by vertical_shift so that every plane's trace row lies on
/// the first plane's. The stack is unchanged; the sum's range is checked as sum_planes does.
[[nodiscard]] ImageI aligned_sum(const FrameStack& stack, const TraceRows& trace_rows);

/// aligned_sum (or, with no shifts, sum_planes) taken one plane at a time, for a stack whose planes
/// are used once each: each sum exact, as PlaneSum keeps it.
class AlignedSum {
 public:
  AlignedSum(Eigen::Index rows, Eigen::Index columns, std::string what);
  /// Adds a plane moved down by `shift` rows, a whole number: its row r − shift lies on row r, and a
  /// row it has none for adds zeros. aligned_sum moves plane n by trace_rows[0] − trace_rows[n].
  void add(const ImageI& plane, int64_t shift = 0);
  /// The sum of the planes added; a sample beyond the 32-bit range stops the run as sum_planes does.
  [[nodiscard]] ImageI finish();

 private:
  PlaneSum sum_;
  std::string what_;
  std::vector<int32_t> zeros_;  // the row a plane moved out of the sum's rows adds
};

}  // namespace corvane
