#pragma once
// Square median filter over a block of columns, as the trace and tilt measurements smooth their copy.

#include <Eigen/Core>

#include "core/image.hpp"

namespace corvane::geometry::detail {

/// The columns column_begin .. column_end−1 of `image` (all rows), each sample replaced by the median
/// of the side × side square around it (side 3 or 5); the block is returned, the image is unchanged.
/// Beyond the block's edges the square reads the block mirrored with the edge sample repeated.
[[nodiscard]] ImageI block_median(const ImageI& image, Eigen::Index column_begin, Eigen::Index column_end, int side);

}  // namespace corvane::geometry::detail
