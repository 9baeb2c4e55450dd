// Sums of the planes of a stack: the lamp image, and the 2-D sum of the planes aligned on one trace row.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cassert>
#include <limits>
#include <vector>

#include "core/run_stop.hpp"
#include "geometry/geometry.hpp"

namespace corvane {

namespace {

// Adds `from` to `into` modulo 2^32 (the sum is exact whenever it is in range) and returns the
// largest magnitude of its samples.
int64_t add_row(const int32_t* from, int32_t* into, Eigen::Index columns) {
  int64_t largest = 0;
  for (Eigen::Index c = 0; c < columns; ++c) {
    into[c] = static_cast<int32_t>(static_cast<uint32_t>(into[c]) + static_cast<uint32_t>(from[c]));
    largest = std::max(largest, std::abs(static_cast<int64_t>(from[c])));
  }
  return largest;
}

// Sums, plane by plane (a stack may keep its planes in a file, one in memory at a time), the row of
// every plane that `source_row` names for each row of the sum (none: that plane adds nothing to the
// row). Each sum is exact in 32 bits unless the planes' largest magnitudes add up past its range;
// then the sums are taken again in 64 bits, to stop if one of them really leaves it.
template <class SourceRow>
ImageI sum_rows(const FrameStack& stack, const std::string& what, SourceRow&& source_row) {
  assert(!stack.empty());
  const Eigen::Index rows = stack.front().rows();
  const Eigen::Index columns = stack.front().cols();
  ImageI sum = ImageI::Zero(rows, columns);
  int64_t bound = 0;
  for (std::size_t n = 0; n < stack.size(); ++n) {
    const ImageI& plane = stack[n];
    assert(plane.rows() == rows && plane.cols() == columns);
    int64_t largest = 0;
    for (Eigen::Index row = 0; row < rows; ++row) {
      const Eigen::Index from = source_row(n, row);
      if (from < 0 || from >= rows) continue;
      largest = std::max(largest, add_row(plane.row(from).data(), sum.row(row).data(), columns));
    }
    bound += largest;
  }
  if (bound <= std::numeric_limits<int32_t>::max()) return sum;
  std::vector<int64_t> wide(static_cast<std::size_t>(rows * columns), 0);
  for (std::size_t n = 0; n < stack.size(); ++n) {
    const ImageI& plane = stack[n];
    for (Eigen::Index row = 0; row < rows; ++row) {
      const Eigen::Index from = source_row(n, row);
      if (from < 0 || from >= rows) continue;
      int64_t* out = wide.data() + row * columns;
      for (Eigen::Index c = 0; c < columns; ++c) out[c] += plane(from, c);
    }
  }
  for (const int64_t value : wide) {
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
      stop(fmt::format("ERROR: the sum of the {} planes exceeds the range of 32-bit integers.", what));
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
