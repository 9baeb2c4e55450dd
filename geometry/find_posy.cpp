#include "geometry/detail/block_median.hpp"
#include "geometry/detail/limits.hpp"
#include "geometry/detail/strip_fit.hpp"
#include "geometry/geometry.hpp"

namespace corvane {

TraceRows find_posy(const FrameStack& stack, int x1, int x2) {
  TraceRows rows(stack.size());
  for (std::size_t plane = 0; plane < stack.size(); ++plane) {
    geometry::detail::check_xlimit(stack[plane], x1, x2);
    // Only the filtered block enters the row sums, so only the block is copied.
    const ImageI block = geometry::detail::block_median(stack[plane], x1, x2, 5);
    Eigen::ArrayXd sums(block.rows());
    for (Eigen::Index row = 0; row < block.rows(); ++row) sums[row] = block.row(row).cast<double>().sum();
    rows[plane] = static_cast<int64_t>(geometry::detail::first_argmax(sums));
  }
  return rows;
}

}  // namespace corvane
