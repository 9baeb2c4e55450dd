#pragma once
// Sky subtraction and extraction: the sky background of every plane from its two sky bands, and the
// profile of every plane by a plain sum of the trace rows, by band medians (lateral lamp), or by
// optimal weights with cosmic-ray rejection.
//
// Conventions shared by every routine below:
// - a trace row table holds one whole row number per plane of the stack, in plane order;
// - a sky zone is [d1, d2, d3, d4], each offset truncated toward zero; around a trace row y the lower
//   band is rows y − d1 up to (not including) y − d2, the upper band rows y + d3 up to y + d4;
// - planes are numbered from 1 in console lines and stop messages;
// - rows beyond the last row of the image are absent from a sum or a median.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/image.hpp"

namespace corvane {

/// Rewrites every plane and returns it: each column loses (m1 + m2) / 2, its band medians, on every row (truncated).
/// A lower band that starts below row 0 or a band with no row inside the image stops the run.
FrameStack& subsky_quick(FrameStack& stack, const TraceRows& trace_rows, const std::array<double, 4>& sky);

/// Rewrites every plane and returns it: each column loses its band samples' degree-2 fit in the row number (truncated).
/// Up to 3 fits, keeping |residual| < 2·s, end below 5 points; a lower band below row 0 or < 3 band rows stop the run.
FrameStack& subsky(FrameStack& stack, const TraceRows& trace_rows, const std::array<double, 4>& sky);

/// The sky subtraction of subsky_quick (`fitted` false) or subsky (true) one plane at a time, for
/// planes that are used once each.
class SkySubtraction {
 public:
  /// For every plane of `stack`, whose bands are checked now, with the stops of those routines,
  /// before any plane is rewritten.
  SkySubtraction(const FrameStack& stack, const TraceRows& trace_rows, const std::array<double, 4>& sky, bool fitted);
  /// For planes of `rows` rows whose trace rows come one at a time: apply_at after check_start and
  /// check_rows.
  SkySubtraction(Eigen::Index rows, const std::array<double, 4>& sky, bool fitted);
  ~SkySubtraction();
  SkySubtraction(const SkySubtraction&) = delete;
  SkySubtraction& operator=(const SkySubtraction&) = delete;
  /// Rewrites plane n of the stack.
  void apply(ImageI& plane, std::size_t n);
  /// The checks of the checking constructor for plane n alone, in its two steps: a band that starts
  /// before row 0 (which stops first, whichever plane has it), then bands with too few rows.
  void check_start(int64_t trace_row, std::size_t n) const;
  void check_rows(int64_t trace_row, std::size_t n) const;
  /// Rewrites a plane of trace row `trace_row`, whose bands the checks passed.
  void apply_at(ImageI& plane, int64_t trace_row);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The profile set [plane, column]: for plane n the column sums of rows y(n) − h up to y(n) + h, h = int(bin_size / 2).
/// h ≤ 0 gives zeros; rows to sum that start below row 0 stop the run.
[[nodiscard]] Image extract_spec(const FrameStack& stack, const TraceRows& trace_rows, int64_t bin_size);

/// The profile whose sample at column i is the sum of rows row_begin up to (not including) row_end.
/// row_begin ≥ row_end gives zeros; otherwise a row_begin below 0 stops the run.
[[nodiscard]] Profile extract_spec_one(const ImageI& image, int64_t row_begin, int64_t row_end);

/// Adds to profile[0 .. columns − 1] what extract_spec sums for plane n of trace row `trace_row`,
/// stopping as it does; extract_spec is this for every plane.
void add_extraction_rows(const ImageI& plane, std::size_t n, int64_t trace_row, int64_t bin_size, double* profile);

/// As extract_spec_one above, for a real image (the master flat).
/// row_begin ≥ row_end gives zeros; otherwise a row_begin below 0 stops the run.
[[nodiscard]] Profile extract_spec_one(const Image& image, int64_t row_begin, int64_t row_end);

/// The lateral lamp profiles [column, plane]: (m1 + m2) / 2, the column's medians over rows r1 .. r2 − 1 and r3 .. r4
/// − 1. The same rows serve every plane; a band that starts below row 0 or holds no row of the image stops the run.
[[nodiscard]] Image get_calib_lateral(const FrameStack& stack, int64_t r1, int64_t r2, int64_t r3, int64_t r4);

/// The lateral profile of one plane as get_calib_lateral gives it, with its stops.
[[nodiscard]] Profile get_calib_lateral_one(const ImageI& plane, int64_t r1, int64_t r2, int64_t r3, int64_t r4);

/// The rows trace_rows[n] − h .. trace_rows[n] + h − 1 (h = bin_size / 2) of every plane: all that the
/// optimal extraction reads of the planes before their sky was subtracted. A band that leaves its plane
/// is left empty (the extraction stops on it).
[[nodiscard]] FrameStack extraction_bands(const FrameStack& stack, const TraceRows& trace_rows, int64_t bin_size);

/// What extraction_bands keeps of one plane of trace row `trace_row`.
[[nodiscard]] ImageI extraction_band(const ImageI& plane, int64_t trace_row, int64_t bin_size);

/// The optimal extraction of extract_spec_opt one plane at a time, its buffers kept from plane to plane.
class OptimalExtraction {
 public:
  /// For planes of `columns` columns, with the stops of extract_spec_opt for the height, the columns
  /// and the gain.
  OptimalExtraction(Eigen::Index columns, int64_t bin_size, double noise, double gain, int64_t cosmic_th);
  ~OptimalExtraction();
  OptimalExtraction(const OptimalExtraction&) = delete;
  OptimalExtraction& operator=(const OptimalExtraction&) = delete;
  /// Stops when the row window of plane n (of `rows` rows) around `trace_row` leaves the image.
  void check_window(Eigen::Index rows, std::size_t n, int64_t trace_row) const;
  /// Writes the profile of plane n, whose window check_window passed, into profile[0 .. columns − 1]
  /// from the sky-subtracted plane and the raw one (whole, or its extraction band); returns the count
  /// of rejection passes. A variance ≤ 0 stops.
  int64_t extract(const ImageI& plane, const ImageI& raw_plane, std::size_t n, int64_t trace_row, double* profile);

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

/// "Img#{n} -> cosmics ray number = {count}" and a line break, for plane n counted from 0.
[[nodiscard]] std::string cosmic_ray_line(std::size_t n, int64_t rejections);

/// The optimal profile set [plane, column] from the sky-subtracted planes and the raw planes, whole or only
/// their extraction bands (extraction_bands): five weighted passes per column leaving out the worst rows
/// above `cosmic_th`, and with `report` the line "Img#{n} -> cosmics ray number = {count}" after each plane.
/// Stops for a height < 2, < 13 columns, a gain of 0, a row window outside the image or a variance ≤ 0.
[[nodiscard]] Image extract_spec_opt(const FrameStack& sky_subtracted, const FrameStack& raw,
                                     const TraceRows& trace_rows, int64_t bin_size, double noise, double gain,
                                     int64_t cosmic_th, bool report, std::ostream& out);

}  // namespace corvane
