// Sums of the planes of a stack: the lamp image, and the 2-D sum of the planes aligned on one trace row.
#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <limits>
#include <vector>

#include "core/run_stop.hpp"
#include "geometry/geometry.hpp"

namespace corvane {

namespace {

// Sums, row by row, the row of every plane that `source_row` names for it (none: that plane adds
// nothing to the row), exactly in 64 bits, and stores each row once its range is checked; so no
// copy of a plane and no 64-bit image is needed.
template <class SourceRow>
ImageI sum_rows(const FrameStack& stack, const std::string& what, SourceRow&& source_row) {
  assert(!stack.empty());
  const Eigen::Index rows = stack.front().rows();
  const Eigen::Index columns = stack.front().cols();
  ImageI sum(rows, columns);
  std::vector<int64_t> row_sum(static_cast<std::size_t>(columns));
  for (Eigen::Index row = 0; row < rows; ++row) {
    std::fill(row_sum.begin(), row_sum.end(), 0);
    for (std::size_t n = 0; n < stack.size(); ++n) {
      assert(stack[n].rows() == rows && stack[n].cols() == columns);
      const Eigen::Index from = source_row(n, row);
      if (from < 0 || from >= rows) continue;
      const int32_t* samples = stack[n].row(from).data();
      for (Eigen::Index c = 0; c < columns; ++c) row_sum[static_cast<std::size_t>(c)] += samples[c];
    }
    int32_t* out = sum.row(row).data();
    bool in_range = true;
    for (Eigen::Index c = 0; c < columns; ++c) {
      const int64_t value = row_sum[static_cast<std::size_t>(c)];
      in_range &= value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
      out[c] = static_cast<int32_t>(value);
    }
    if (!in_range) stop(fmt::format("ERROR: the sum of the {} planes exceeds the range of 32-bit integers.", what));
  }
  return sum;
}

}  // namespace

ImageI sum_planes(const FrameStack& stack, const std::string& what) {
  return sum_rows(stack, what, [](std::size_t, Eigen::Index row) { return row; });
}

ImageI aligned_sum(const FrameStack& stack, const TraceRows& trace_rows) {
  assert(trace_rows.size() == stack.size());
  // Trace rows are whole numbers, so moving plane n by trace_rows[0] − trace_rows[n] rows with linear
  // interpolation puts its row r − shift at row r unchanged, and zeros where that row lies outside.
  return sum_rows(stack, "aligned target", [&](std::size_t n, Eigen::Index row) {
    return static_cast<Eigen::Index>(row - (trace_rows.front() - trace_rows[n]));
  });
}

}  // namespace corvane
