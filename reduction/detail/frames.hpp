#pragma once
// Kernels shared by the target and lamp reductions: size checks, master subtraction, flat division,
// the store into an integer plane, and the per-pixel median of a series of frames. The arithmetic
// goes a row at a time, so that a frame never needs a second whole-frame buffer of reals.

#include <Eigen/Core>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/header.hpp"
#include "core/image.hpp"
#include "fitsio/fitsio.hpp"
#include "reduction/detail/masters.hpp"
#include "reduction/frame_series.hpp"
#include "reduction/reduction.hpp"

namespace corvane::reduction::detail {

/// The mean of the eight neighbours of column x, with `here` its row and `above`, `below` the rows
/// next to it, summed in the one order every hot-pixel replacement uses.
[[gnu::always_inline]] inline double neighbour_mean(const double* above, const double* here, const double* below,
                                                    Eigen::Index x) {
  double sum = above[x - 1];
  sum += here[x - 1];
  sum += below[x - 1];
  sum += above[x];
  sum += below[x];
  sum += above[x + 1];
  sum += here[x + 1];
  sum += below[x + 1];
  return sum / 8.0;
}

/// The size every later frame of a reduction must have, and the file it was taken from.
struct SizeReference {
  Eigen::Index rows = -1;
  Eigen::Index columns = -1;
  std::string file;
  [[nodiscard]] bool set() const { return rows >= 0; }
};

/// Takes the size `rows` × `columns` of `file` when `reference` is not set yet; otherwise compares it
/// with the reference. A difference stops with
/// "ERROR: incompatible images size: {file} holds C x R pixels, {reference} C x R.".
void check_same_size(SizeReference& reference, Eigen::Index rows, Eigen::Index columns, const std::string& file);

/// The exposure time of a dark from its header; 0 stops the run since no dark can be scaled by it.
/// "ERROR: {file} has an exposure time of 0: the dark cannot be scaled.".
[[nodiscard]] double dark_exposure_time(const Header& header, const std::string& file);

/// One frame's reduction a row at a time, with the masters it uses (any may be null): subtract()
/// rewrites samples as samples − O − c·D (the masters present), divide() as samples / F × m, m the
/// flat's mean for the first frame or a later one.
class RowReduction {
 public:
  RowReduction(const MasterFrame* offset, const MasterFrame* dark, double dark_coefficient,
               const FlatDivision* division, bool first_frame, Eigen::Index columns);
  void subtract(double* samples, Eigen::Index row);
  void divide(double* samples, Eigen::Index row);
  /// Row `row` of `frame` reduced (subtract, then divide) and stored into out[0 .. columns−1] as
  /// store_row does, naming `file` in its stops.
  void reduce_row(const FrameSamples& frame, Eigen::Index row, int32_t* out, const std::string& file);
  /// The flat division of divide(), absent without a flat, and the mean it multiplies by.
  [[nodiscard]] const FlatDivision* division() const { return division_; }
  [[nodiscard]] double mean() const { return mean_; }

 private:
  const MasterFrame* offset_;
  const MasterFrame* dark_;
  double coefficient_;
  const FlatDivision* division_;
  double mean_ = 0.0;
  std::size_t columns_;
  std::vector<double> samples_;  // the row being reduced
};

/// Stores samples[0 .. columns−1] of row `row` into `out`, each truncated toward zero. A value that is
/// not a number or lies beyond the 32-bit range stops with a line naming `file`, the row and the column;
/// when the samples were divided by `reduction`'s flat and were inside the range before, the line
/// names the flat's sample as the cause.
void store_row(const double* samples, int32_t* out, Eigen::Index columns, Eigen::Index row, const std::string& file,
               const RowReduction* reduction = nullptr);

/// The frame as an integer plane, each value truncated toward zero and checked as store_row does.
[[nodiscard]] ImageI to_plane(const Image& frame, const std::string& file);

/// The series of a master frame (reduction/frame_series.hpp), as the reduction names it.
using corvane::FrameSeries;

}  // namespace corvane::reduction::detail
