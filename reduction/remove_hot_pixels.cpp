#include <fmt/format.h>

#include "core/run_stop.hpp"
#include "reduction/detail/frames.hpp"
#include "reduction/reduction.hpp"

namespace corvane {

int64_t remove_hot_pixels(Image& img, const Image& map, double threshold) {
  if (map.rows() != img.rows() || map.cols() != img.cols())
    stop(fmt::format("ERROR: the hot-pixel map of {} x {} pixels does not match the image of {} x {} pixels.",
                     map.cols(), map.rows(), img.cols(), img.rows()));
  const Eigen::Index rows = img.rows();
  const Eigen::Index columns = img.cols();
  int64_t count = 0;
  // One pass in row-major order is the list made before any change: a replacement writes only the
  // position being visited, so every position is tested on its value from before the pass, also
  // when the map is the image itself. Neighbours are read as they stand, earlier replacements included.
  for (Eigen::Index y = 0; y < rows; ++y) {
    for (Eigen::Index x = 0; x < columns; ++x) {
      if (!(map(y, x) > threshold)) continue;
      ++count;
      if (x == 0 || x == columns - 1 || y == 0 || y == rows - 1) continue;
      img(y, x) = reduction::detail::neighbour_mean(&img(y - 1, 0), &img(y, 0), &img(y + 1, 0), x);
    }
  }
  return count;
}

}  // namespace corvane
