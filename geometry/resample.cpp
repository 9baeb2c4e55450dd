#include "geometry/detail/resample.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "core/interpolate.hpp"
#include "core/vector_kernel.hpp"

namespace corvane::geometry::detail {

namespace {

// Column c of the result takes, at row k, the old column at position t = k − s (s its displacement):
// 0 where t lies outside [0, n − 1]; else, with i = int(t) and f = t − i, the sample i itself when
// f is 0 and int((old[i + 1] − old[i]) · f + old[i]) otherwise: shift_line_truncated's rule. The plane
// is computed row by row, so that it is walked along its rows only.
ColumnShift column_shift(double shift, std::ptrdiff_t n) {
  const LineCover cover = line_cover(shift, n);
  ColumnShift column{cover.first, cover.end, cover.offset, cover.paired_end, false};
  if (column.first == column.end) return column;
  // The fraction (k − s) − (k + offset) lies in [0, 1) exactly when int(k − s) is k + offset.
  const auto whole_offset = static_cast<double>(column.offset);
  bool regular = true;
  for (std::ptrdiff_t k = column.first; k < column.paired_end; ++k) {
    const auto row = static_cast<double>(k);
    const double fraction = (row - shift) - (row + whole_offset);
    regular &= fraction >= 0.0 && fraction < 1.0;
  }
  column.regular = regular;
  return column;
}

// The rule at row k of one column of `old` (`stride` samples between rows).
int32_t shifted_sample(const int32_t* old, std::ptrdiff_t stride, const ColumnShift& column, std::ptrdiff_t k,
                       double shift) {
  if (k < column.first || k >= column.end) return 0;
  return truncated_sample(old, stride, static_cast<double>(k) - shift);
}

// Row k of a run: the rule with i = k + offset, which is exact for the run's inner rows (the fraction
// is then t − i itself, and 0 gives the low sample unchanged).
CORVANE_VECTOR_KERNEL void shift_run_row(const int32_t* __restrict low_row, const int32_t* __restrict high_row,
                                         const double* __restrict shifts, int32_t* __restrict out, Eigen::Index count,
                                         double row, double whole) {
  for (Eigen::Index c = 0; c < count; ++c) {
    const double fraction = (row - shifts[c]) - whole;
    const double low = low_row[c];
    const double high = high_row[c];
    out[c] = static_cast<int32_t>((high - low) * fraction + low);
  }
}

}  // namespace

// Columns side by side that take their rows in one order. In a run, every row of [inner_begin,
// inner_end) reads rows k + offset and k + offset + 1 of every column, both inside the plane; the
// other rows of a run, and every row of a piece that is no run, follow the rule column by column.
struct ColumnShifter::Piece {
  Eigen::Index begin = 0;
  Eigen::Index end = 0;
  bool run = false;
  std::ptrdiff_t offset = 0;
  std::ptrdiff_t inner_begin = 0;
  std::ptrdiff_t inner_end = 0;
};

ColumnShifter::ColumnShifter(Eigen::Index rows, const Eigen::ArrayXd& displacement)
    : rows_(rows), displacement_(displacement), shifts_(static_cast<std::size_t>(displacement.size())) {
  for (Eigen::Index c = 0; c < displacement.size(); ++c)
    shifts_[static_cast<std::size_t>(c)] = column_shift(displacement[c], rows);
  for (Eigen::Index c = 0; c < displacement.size(); ++c) {
    const ColumnShift& column = shifts_[static_cast<std::size_t>(c)];
    // A column moved up reads rows at or after the one it writes: its rows go in increasing order.
    std::vector<Piece>& pieces = displacement[c] < 0.0 ? rising_ : falling_;
    const bool run = column.regular && column.first != column.paired_end;
    if (pieces.empty() || pieces.back().end != c || pieces.back().run != run ||
        (run && pieces.back().offset != column.offset)) {
      pieces.push_back({c, c, run, column.offset, column.first, column.paired_end});
    }
    Piece& piece = pieces.back();
    piece.end = c + 1;
    piece.inner_begin = std::max(piece.inner_begin, column.first);
    piece.inner_end = std::min(piece.inner_end, column.paired_end);
  }
}

ColumnShifter::~ColumnShifter() = default;

void ColumnShifter::shift_row(ImageI& plane, std::ptrdiff_t k, const std::vector<Piece>& pieces,
                              std::vector<int32_t>& saved) const {
  const std::ptrdiff_t stride = plane.cols();
  for (const Piece& piece : pieces) {
    if (piece.run && k >= piece.inner_begin && k < piece.inner_end) {
      const Eigen::Index count = piece.end - piece.begin;
      const int32_t* low = &plane(k + piece.offset, piece.begin);
      const int32_t* high = &plane(k + piece.offset + 1, piece.begin);
      // A run that reads the row it writes reads it from a copy.
      if (piece.offset == 0 || piece.offset == -1) {
        std::copy_n(&plane(k, piece.begin), count, saved.data());
        (piece.offset == 0 ? low : high) = saved.data();
      }
      shift_run_row(low, high, displacement_.data() + piece.begin, &plane(k, piece.begin), count,
                    static_cast<double>(k), static_cast<double>(k) + static_cast<double>(piece.offset));
      continue;
    }
    for (Eigen::Index c = piece.begin; c < piece.end; ++c) {
      plane(k, c) = shifted_sample(plane.data() + c, stride, shifts_[static_cast<std::size_t>(c)], k, displacement_[c]);
    }
  }
}

void ColumnShifter::apply(ImageI& plane) const {
  assert(plane.rows() == rows_ && plane.cols() == displacement_.size());
  if (rows_ == 0 || plane.cols() == 0) return;
  // Each sample reads its own column only, at rows on one side of the one it writes: a column moved
  // down reads rows at or before it and is rewritten from the last row up, a column moved up from the
  // first row down. Every sample is read before it is written, and no copy of the plane is needed.
  std::vector<int32_t> saved(static_cast<std::size_t>(plane.cols()));
  for (std::ptrdiff_t k = 0; k < rows_; ++k) shift_row(plane, k, rising_, saved);
  for (std::ptrdiff_t k = rows_ - 1; k >= 0; --k) shift_row(plane, k, falling_, saved);
}

void shift_columns(ImageI& plane, const Eigen::ArrayXd& displacement) {
  assert(displacement.size() == plane.cols());
  ColumnShifter(plane.rows(), displacement).apply(plane);
}

}  // namespace corvane::geometry::detail
