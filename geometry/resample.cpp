#include "geometry/detail/resample.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "core/interpolate.hpp"

namespace corvane::geometry::detail {

namespace {

// Columns are resampled a few at a time: a block of columns is gathered row by row into contiguous
// lines, resampled, and scattered back row by row, so the plane is only ever walked along its rows.
constexpr Eigen::Index kColumnBlock = 16;

}  // namespace

void shift_columns(ImageI& plane, const Eigen::ArrayXd& displacement) {
  assert(displacement.size() == plane.cols());
  const Eigen::Index rows = plane.rows();
  const Eigen::Index columns = plane.cols();
  std::vector<int32_t> old_lines(static_cast<std::size_t>(kColumnBlock * rows));
  std::vector<int32_t> new_lines(old_lines.size());
  for (Eigen::Index first = 0; first < columns; first += kColumnBlock) {
    const Eigen::Index count = std::min(kColumnBlock, columns - first);
    for (Eigen::Index row = 0; row < rows; ++row) {
      const int32_t* samples = plane.row(row).data() + first;
      for (Eigen::Index b = 0; b < count; ++b) old_lines[static_cast<std::size_t>(b * rows + row)] = samples[b];
    }
    for (Eigen::Index b = 0; b < count; ++b)
      shift_line_truncated(old_lines.data() + b * rows, new_lines.data() + b * rows, rows, displacement[first + b]);
    for (Eigen::Index row = 0; row < rows; ++row) {
      int32_t* samples = plane.row(row).data() + first;
      for (Eigen::Index b = 0; b < count; ++b) samples[b] = new_lines[static_cast<std::size_t>(b * rows + row)];
    }
  }
}

}  // namespace corvane::geometry::detail
