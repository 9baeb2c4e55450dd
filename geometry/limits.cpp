/*
 * Stops the run, naming the image's column count, when xlimit_inside rejects the measuring range
 * x1..x2.
 */
#include "geometry/detail/limits.hpp"

#include <fmt/format.h>

#include "core/run_stop.hpp"
#include "geometry/geometry.hpp"

namespace corvane::geometry::detail {

void check_xlimit(const ImageI& image, int x1, int x2) {
  if (!xlimit_inside(image, x1, x2))
    stop(fmt::format("ERROR: xlimit [{}, {}] is not inside the image's {} columns.", x1, x2, image.cols()));
}

}  // namespace corvane::geometry::detail
