#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/run_stop.hpp"
#include "core/block_median.hpp"
#include "geometry/detail/limits.hpp"
#include "geometry/detail/strip_fit.hpp"
#include "geometry/geometry.hpp"

namespace corvane {

namespace {

using geometry::detail::first_argmax;
using geometry::detail::strip_centre;

// Width of the band of central columns on which the mean trace row is found.
constexpr Eigen::Index kCentralBand = 60;

// The working copy of the tilt measurement without copying the image: the filtered block between
// x1 and x2 on the rows of the trace search window (from block_row on), the image itself elsewhere.
struct WorkingCopy {
  const ImageI& image;
  const ImageI& block;
  Eigen::Index x1;
  Eigen::Index x2;
  Eigen::Index block_row;

  // Per row of rows first .. first+count−1, the sum of columns begin .. end−1 clipped to the image.
  [[nodiscard]] Eigen::ArrayXd row_sums(Eigen::Index first, Eigen::Index count, Eigen::Index begin,
                                        Eigen::Index end) const {
    begin = std::max<Eigen::Index>(begin, 0);
    end = std::min(end, image.cols());
    Eigen::ArrayXd sums = Eigen::ArrayXd::Zero(count);
    for (Eigen::Index k = 0; k < count; ++k) {
      double sum = 0.0;  // whole numbers: exact in a double
      for (Eigen::Index column = begin; column < end; ++column)
        sum += column >= x1 && column < x2 ? block(first + k - block_row, column - x1) : image(first + k, column);
      sums[k] = sum;
    }
    return sums;
  }
};

void check_tilt_limits(const ImageI& image, int x1, int x2) {
  geometry::detail::check_xlimit(image, x1, x2);
  if (x1 < 3)
    stop(
        fmt::format("ERROR: xlimit starts at column {}, below 3: the tilt strip would start before the first "
                    "column.",
                    x1));
  if (image.cols() < kCentralBand)
    stop(fmt::format("ERROR: The image has {} columns, fewer than the {} central columns of the mean trace row.",
                     image.cols(), kCentralBand));
}

}  // namespace

TiltResult compute_tilt_angle(const FrameStack& stack, int x1, int x2, double below, double above) {
  assert(!stack.empty());
  ImageI sum = stack.front();
  for (std::size_t plane = 1; plane < stack.size(); ++plane) {
    assert(stack[plane].rows() == sum.rows() && stack[plane].cols() == sum.cols());
    sum += stack[plane];
  }
  return compute_tilt(sum, x1, x2, below, above);
}

TiltResult compute_tilt(const ImageI& image, int x1, int x2, double below, double above) {
  check_tilt_limits(image, x1, x2);
  const Eigen::Index rows = image.rows();

  // First estimate, from the row sums of the whole filtered block (whole numbers: exact in a double),
  // then the search window a .. b−1 around it; the last row never belongs to it.
  const std::vector<int64_t> filtered_sums = block_median_row_sums(image, x1, x2, 3);
  Eigen::ArrayXd sums(rows);
  for (Eigen::Index r = 0; r < rows; ++r) sums[r] = static_cast<double>(filtered_sums[static_cast<std::size_t>(r)]);
  const Eigen::Index p = first_argmax(sums);
  const Eigen::Index a = std::max<Eigen::Index>(p - static_cast<Eigen::Index>(below), 0);
  const Eigen::Index b = std::min<Eigen::Index>(p + static_cast<Eigen::Index>(above), rows - 1);
  const Eigen::Index m = b - a;
  if (m < 3)
    stop(fmt::format("ERROR: The trace search window around row {} holds {} rows: at least 3 are needed.", p,
                     std::max<Eigen::Index>(m, 0)));
  // Only the window's rows of the filtered block are read from here on.
  const ImageI block = block_median_rows(image, x1, x2, 3, a, m);
  const WorkingCopy copy{image, block, x1, x2, a};

  // Strips of six columns at both ends of xlimit: three before each limit and three from it on.
  const double y1 =
      strip_centre(copy.row_sums(a, m, x1 - 3, x1 + 3), 4.0, fmt::format("the trace at column {} (xlimit x1)", x1));
  const double y2 =
      strip_centre(copy.row_sums(a, m, x2 - 3, x2 + 3), 3.0, fmt::format("the trace at column {} (xlimit x2)", x2));
  const double angle = geometry::detail::degrees(std::atan((y1 - y2) / static_cast<double>(x2 - x1)));

  // 60 central columns from int(imax/2 − 30), imax/2 the exact half.
  const double half = static_cast<double>(image.cols()) / 2.0;
  const auto c1 = static_cast<Eigen::Index>(half - 30.0);
  const auto c2 = static_cast<Eigen::Index>(half + 30.0);
  const Eigen::Index row = a + first_argmax(copy.row_sums(a, m, c1, c2));
  return TiltResult{angle, static_cast<int>(row)};
}

}  // namespace corvane
