#pragma once
// Square median filter over a block of columns: the trace and tilt measurements smooth their copy
// with it, and the 3 × 3 and 5 × 5 median filters of the planes run on it.

#include <Eigen/Core>
#include <cstdint>
#include <vector>

#include "core/image.hpp"

namespace corvane {

/// The columns column_begin .. column_end−1 of `image` (all rows), each sample replaced by the median
/// of the side × side square around it (side 3 or 5); the block is returned, the image is unchanged.
/// Beyond the block's edges the square reads the block mirrored with the edge sample repeated.
[[nodiscard]] ImageI block_median(const ImageI& image, Eigen::Index column_begin, Eigen::Index column_end, int side);

/// Rows row_begin .. row_begin + row_count − 1 of block_median(image, column_begin, column_end, side),
/// without filtering the other rows.
[[nodiscard]] ImageI block_median_rows(const ImageI& image, Eigen::Index column_begin, Eigen::Index column_end,
                                       int side, Eigen::Index row_begin, Eigen::Index row_count);

/// The sum of every row of block_median(image, column_begin, column_end, side), without holding the block.
[[nodiscard]] std::vector<int64_t> block_median_row_sums(const ImageI& image, Eigen::Index column_begin,
                                                         Eigen::Index column_end, int side);

/// The first row of the block of columns column_begin .. column_end−1 (at least one) whose samples,
/// median filtered as block_median does, have the largest sum: the row block_median's row sums pick,
/// found without filtering the rows that cannot be it.
[[nodiscard]] Eigen::Index brightest_filtered_row(const ImageI& image, Eigen::Index column_begin,
                                                  Eigen::Index column_end, int side);

}  // namespace corvane
