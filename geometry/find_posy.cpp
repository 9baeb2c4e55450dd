#include "geometry/detail/block_median.hpp"
#include "geometry/detail/limits.hpp"
#include "geometry/geometry.hpp"

namespace corvane {

TraceRows find_posy(const FrameStack& stack, int x1, int x2) {
  TraceRows rows(stack.size());
  for (std::size_t plane = 0; plane < stack.size(); ++plane) {
    geometry::detail::check_xlimit(stack[plane], x1, x2);
    // The brightest row of the 5 x 5 median filtered block between the limits.
    rows[plane] = static_cast<int64_t>(geometry::detail::brightest_filtered_row(stack[plane], x1, x2, 5));
  }
  return rows;
}

}  // namespace corvane
