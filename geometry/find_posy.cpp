#include <ostream>

#include "core/block_median.hpp"
#include "geometry/detail/limits.hpp"
#include "geometry/geometry.hpp"

namespace corvane {

bool xlimit_inside(const ImageI& plane, int x1, int x2) { return x1 >= 0 && x2 <= plane.cols() && x1 < x2; }

int64_t find_posy_one(const ImageI& plane, int x1, int x2) {
  geometry::detail::check_xlimit(plane, x1, x2);
  // The brightest row of the 5 x 5 median filtered block between the limits.
  return static_cast<int64_t>(brightest_filtered_row(plane, x1, x2, 5));
}

TraceRows find_posy(const FrameStack& stack, int x1, int x2) {
  TraceRows rows(stack.size());
  for (std::size_t plane = 0; plane < stack.size(); ++plane) rows[plane] = find_posy_one(stack[plane], x1, x2);
  return rows;
}

}  // namespace corvane
