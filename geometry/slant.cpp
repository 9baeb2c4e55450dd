/*
 * Measures the slant of a line, in degrees, from where it crosses two rows. At each row the
 * columns of a window around posx are summed over a six-row strip. A Gaussian fit then gives the
 * line's centre, and the angle follows from the change of centre over the row distance.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/run_stop.hpp"
#include "geometry/detail/strip_fit.hpp"
#include "geometry/geometry.hpp"

namespace corvane {

namespace {

void check_slant_rows(const ImageI& image, int p1, int p2) {
  // The strip of row p1 starts at row p1 − 3, which must not fall before row 0.
  if (p1 < 3)
    stop(fmt::format("ERROR: The slant measuring row {} is below 3: its strip would start before the first row.", p1));
  if (p2 <= p1) stop(fmt::format("ERROR: The slant measuring rows {} and {} are not in increasing order.", p1, p2));
  if (p2 >= image.rows())
    stop(fmt::format("ERROR: The slant measuring row {} lies outside the image's {} rows.", p2, image.rows()));
}

// Per column of columns first .. first+count−1, the sum of the six rows row−3 .. row+2 (clipped to
// the image's last row).
Eigen::ArrayXd strip_sums(const ImageI& image, Eigen::Index row, Eigen::Index first, Eigen::Index count) {
  Eigen::ArrayXd sums = Eigen::ArrayXd::Zero(count);
  const Eigen::Index end = std::min(row + 3, image.rows());
  for (Eigen::Index r = row - 3; r < end; ++r) sums += image.row(r).segment(first, count).transpose().cast<double>();
  return sums;
}

}  // namespace

double compute_slant(const ImageI& image, int posx, int p1, int p2, int half_window) {
  check_slant_rows(image, p1, p2);
  // Columns c1 .. c2−1; clipped on the right, the window never holds the last column.
  const Eigen::Index c1 = std::max<Eigen::Index>(posx - half_window, 0);
  // For posx 100 and half_window 10 the window is columns 90 .. 109, so m is 20.
  const Eigen::Index c2 = std::min<Eigen::Index>(posx + half_window, image.cols() - 1);
  const Eigen::Index m = c2 - c1;
  if (m < 3)
    stop(fmt::format("ERROR: The slant window around column {} holds {} columns: at least 3 are needed.", posx,
                     std::max<Eigen::Index>(m, 0)));

  const double x1 =
      geometry::detail::strip_centre(strip_sums(image, p1, c1, m), 4.0, fmt::format("the slant line at row {}", p1));
  const double x2 =
      geometry::detail::strip_centre(strip_sums(image, p2, c1, m), 4.0, fmt::format("the slant line at row {}", p2));
  // Both centres count from c1, so that offset cancels; centres 12 and 10 on rows 200 apart give
  // atan(0.01), about 0.573 degrees.
  return geometry::detail::degrees(std::atan((x1 - x2) / static_cast<double>(p2 - p1)));
}

}  // namespace corvane
