// Sums of the planes of a stack: the lamp image, and the 2-D sum of the planes aligned on one trace row.
#include <fmt/format.h>

#include <limits>

#include "core/run_stop.hpp"
#include "geometry/geometry.hpp"

namespace corvane {

ImageI sum_planes(const FrameStack& stack, const std::string& what) {
  using Wide = Eigen::Array<int64_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  Wide sum = Wide::Zero(stack.front().rows(), stack.front().cols());
  for (const ImageI& plane : stack) sum += plane.cast<int64_t>();
  const bool in_range =
      sum.minCoeff() >= std::numeric_limits<int32_t>::min() && sum.maxCoeff() <= std::numeric_limits<int32_t>::max();
  if (!in_range) stop(fmt::format("ERROR: the sum of the {} planes exceeds the range of 32-bit integers.", what));
  return sum.cast<int32_t>();
}

ImageI aligned_sum(const FrameStack& stack, const TraceRows& trace_rows) {
  FrameStack aligned = stack;
  Eigen::ArrayXd shifts(static_cast<Eigen::Index>(trace_rows.size()));
  for (std::size_t n = 0; n < trace_rows.size(); ++n) {
    shifts[static_cast<Eigen::Index>(n)] = static_cast<double>(trace_rows.front() - trace_rows[n]);
  }
  vertical_shift(aligned, shifts, "linear");
  return sum_planes(aligned, "aligned target");
}

}  // namespace corvane
