#include "geometry/detail/resample.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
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

// The rule at row k of one column, whose sample i `sample(i)` gives.
template <class Sample>
int32_t shifted_sample(const ColumnShift& column, std::ptrdiff_t k, double shift, Sample&& sample) {
  if (k < column.first || k >= column.end) return 0;
  return truncated_sample_of(static_cast<double>(k) - shift, sample);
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
    // A column moved up reads rows at or after the one it writes, one moved down rows at or before it.
    const bool falling = !(displacement[c] < 0.0);
    std::vector<Piece>& pieces = falling ? falling_ : rising_;
    const bool run = column.regular && column.first != column.paired_end;
    if (pieces.empty() || pieces.back().end != c || pieces.back().run != run ||
        (run && pieces.back().offset != column.offset)) {
      pieces.push_back({c, c, run, column.offset, column.first, column.paired_end});
    }
    Piece& piece = pieces.back();
    piece.end = c + 1;
    piece.inner_begin = std::max(piece.inner_begin, column.first);
    piece.inner_end = std::min(piece.inner_end, column.paired_end);
    // Row k of a column moved down reads rows from int(k − s) on, and the rounding of k − s never
    // passes a whole number: rows k − ceil(s) up to k.
    if (falling && column.first != column.end) {
      const double back = std::min(std::ceil(displacement[c]) + 1.0, static_cast<double>(rows));
      saved_rows_ = std::max(saved_rows_, static_cast<std::ptrdiff_t>(back));
    }
  }
}

ColumnShifter::~ColumnShifter() = default;

void ColumnShifter::apply(ImageI& plane) const {
  assert(plane.rows() == rows_ && plane.cols() == displacement_.size());
  if (rows_ == 0 || plane.cols() == 0) return;
  const Eigen::Index columns = plane.cols();
  const std::ptrdiff_t stride = columns;
  // The plane is rewritten row by row, first to last, in place. Each sample reads its own column
  // only. A column moved up reads rows at or after the one written, still as they were; a column
  // moved down reads rows at or before it, which are kept as they were in a ring of the last rows.
  std::vector<int32_t> ring(static_cast<std::size_t>(std::max<std::ptrdiff_t>(saved_rows_, 1) * columns));
  std::vector<int32_t> saved(static_cast<std::size_t>(columns));
  const auto ring_row = [&](std::ptrdiff_t i) { return ring.data() + (i % saved_rows_) * columns; };
  for (std::ptrdiff_t k = 0; k < rows_; ++k) {
    int32_t* row = &plane(k, 0);
    for (const Piece& piece : falling_) std::copy(row + piece.begin, row + piece.end, ring_row(k) + piece.begin);
    // The original of row i of a column moved down, for i up to k + 1 (the row after is untouched).
    const auto before = [&](std::ptrdiff_t i) -> const int32_t* { return i <= k ? ring_row(i) : &plane(i, 0); };
    for (const Piece& piece : falling_) {
      const Eigen::Index count = piece.end - piece.begin;
      if (piece.run && k >= piece.inner_begin && k < piece.inner_end) {
        shift_run_row(before(k + piece.offset) + piece.begin, before(k + piece.offset + 1) + piece.begin,
                      displacement_.data() + piece.begin, row + piece.begin, count, static_cast<double>(k),
                      static_cast<double>(k) + static_cast<double>(piece.offset));
        continue;
      }
      for (Eigen::Index c = piece.begin; c < piece.end; ++c) {
        row[c] = shifted_sample(shifts_[static_cast<std::size_t>(c)], k, displacement_[c],
                                [&](std::ptrdiff_t i) { return before(i)[c]; });
      }
    }
    for (const Piece& piece : rising_) {
      const Eigen::Index count = piece.end - piece.begin;
      if (piece.run && k >= piece.inner_begin && k < piece.inner_end) {
        const int32_t* low = &plane(k + piece.offset, piece.begin);
        // A run that reads the row it writes reads it from a copy.
        if (piece.offset == 0) {
          std::copy_n(row + piece.begin, count, saved.data());
          low = saved.data();
        }
        shift_run_row(low, &plane(k + piece.offset + 1, piece.begin), displacement_.data() + piece.begin,
                      row + piece.begin, count, static_cast<double>(k),
                      static_cast<double>(k) + static_cast<double>(piece.offset));
        continue;
      }
      for (Eigen::Index c = piece.begin; c < piece.end; ++c) {
        row[c] = shifted_sample(shifts_[static_cast<std::size_t>(c)], k, displacement_[c],
                                [&](std::ptrdiff_t i) { return plane.data()[i * stride + c]; });
      }
    }
  }
}

void shift_columns(ImageI& plane, const Eigen::ArrayXd& displacement) {
  assert(displacement.size() == plane.cols());
  ColumnShifter(plane.rows(), displacement).apply(plane);
}

}  // namespace corvane::geometry::detail
