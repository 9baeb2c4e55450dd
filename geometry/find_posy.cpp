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

TraceRows tilted_trace_rows(FrameStack& stack, double angle, int x1, int x2, bool keep_corrected, std::ostream& out) {
  TraceRows rows;
  if (stack.empty()) {
    out << '\n';
    return rows;
  }
  ImageI copy;
  const FrameStack& unchanged = stack;  // read only: a plane of the stack's file is not written back
  const TiltCorrection tilt(stack.rows(0), stack.cols(0), angle);  // the planes are of one size
  for (std::size_t n = 0; n < stack.size(); ++n) {
    out << '.' << std::flush;
    if (!xlimit_inside(unchanged[n], x1, x2)) continue;
    ImageI& corrected = keep_corrected ? stack[n] : (copy = unchanged[n]);
    tilt.apply(corrected);
    rows.push_back(find_posy_one(corrected, x1, x2));
  }
  out << '\n';
  // Limits outside the planes stop the run here, after the line of dots.
  if (rows.size() < stack.size()) (void)find_posy_one(stack.front(), x1, x2);
  return rows;
}

TraceRows find_posy(const FrameStack& stack, int x1, int x2) {
  TraceRows rows(stack.size());
  for (std::size_t plane = 0; plane < stack.size(); ++plane) rows[plane] = find_posy_one(stack[plane], x1, x2);
  return rows;
}

}  // namespace corvane
