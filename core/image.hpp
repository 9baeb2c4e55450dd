#pragma once
// Array types shared by every stage: images indexed (row, column), frame stacks of
// integer planes (core/frame_stack.hpp), and profiles.

#include <Eigen/Core>
#include <cstdint>
#include <vector>

namespace corvane {

/// A real image, row-major, indexed (row, column): rows along the slit, columns along the dispersion.
using Image = Eigen::Array<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

/// An integer image, the plane type of a frame stack.
using ImageI = Eigen::Array<int32_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

/// One sample per column.
using Profile = Eigen::ArrayXd;

/// A zone of an image by its corners: columns x1 up to (not including) x2, rows y1 up to y2.
struct PixelArea {
  int64_t x1 = 0;
  int64_t y1 = 0;
  int64_t x2 = 0;
  int64_t y2 = 0;
};

/// A trace row table: one whole-number trace row per plane of a stack, in plane order.
using TraceRows = std::vector<int64_t>;

}  // namespace corvane

// The frame stack, one ImageI per exposure, comes with the types it holds.
#include "core/frame_stack.hpp"  // IWYU pragma: export
