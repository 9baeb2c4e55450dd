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
// is computed row by row from a copy, so that it is walked along its rows only.
struct ColumnShift {
  std::ptrdiff_t first = 0;       // the first row whose position is inside the column
  std::ptrdiff_t end = 0;         // the first row past it whose position is beyond the last row
  std::ptrdiff_t offset = 0;      // i = k + offset for the rows [first, paired_end) of a regular column
  std::ptrdiff_t paired_end = 0;  // from there on, old[i + 1] would leave the column
  bool regular = false;           // whether every row of [first, paired_end) has i = k + offset
};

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

// Columns side by side whose rows take their samples at one offset: row k of them reads rows
// k + offset and k + offset + 1 of the old plane, where both lie inside it for every column.
struct ColumnRun {
  Eigen::Index begin = 0;
  Eigen::Index end = 0;
  std::ptrdiff_t offset = 0;
  std::ptrdiff_t inner_begin = 0;  // the rows that every column of the run reads in pairs
  std::ptrdiff_t inner_end = 0;
};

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

void shift_columns(ImageI& plane, const Eigen::ArrayXd& displacement) {
  assert(displacement.size() == plane.cols());
  const Eigen::Index rows = plane.rows();
  const Eigen::Index columns = plane.cols();
  if (rows == 0 || columns == 0) return;
  std::vector<ColumnShift> shifts(static_cast<std::size_t>(columns));
  for (Eigen::Index c = 0; c < columns; ++c) shifts[static_cast<std::size_t>(c)] = column_shift(displacement[c], rows);

  // Regular columns that share their offset, and the rows where all of them read in pairs.
  std::vector<ColumnRun> runs;
  for (Eigen::Index c = 0; c < columns; ++c) {
    const ColumnShift& column = shifts[static_cast<std::size_t>(c)];
    if (!column.regular || column.first == column.paired_end) continue;
    if (runs.empty() || runs.back().end != c || runs.back().offset != column.offset) {
      runs.push_back({c, c, column.offset, column.first, column.paired_end});
    }
    ColumnRun& run = runs.back();
    run.end = c + 1;
    run.inner_begin = std::max(run.inner_begin, column.first);
    run.inner_end = std::min(run.inner_end, column.paired_end);
  }

  const ImageI old = plane;
  const std::ptrdiff_t stride = columns;
  const auto by_rule = [&](std::ptrdiff_t k, Eigen::Index from, Eigen::Index to) {
    for (Eigen::Index c = from; c < to; ++c)
      plane(k, c) = shifted_sample(old.data() + c, stride, shifts[static_cast<std::size_t>(c)], k, displacement[c]);
  };
  for (std::ptrdiff_t k = 0; k < rows; ++k) {
    Eigen::Index done = 0;  // the columns before it are written
    for (const ColumnRun& run : runs) {
      by_rule(k, done, run.begin);
      if (k >= run.inner_begin && k < run.inner_end) {
        shift_run_row(&old(k + run.offset, run.begin), &old(k + run.offset + 1, run.begin),
                      displacement.data() + run.begin, &plane(k, run.begin), run.end - run.begin,
                      static_cast<double>(k), static_cast<double>(k) + static_cast<double>(run.offset));
      } else {
        by_rule(k, run.begin, run.end);
      }
      done = run.end;
    }
    by_rule(k, done, columns);
  }
}

}  // namespace corvane::geometry::detail
