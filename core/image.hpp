#pragma once
// Array types shared by every stage: images indexed (row, column), frame stacks of
// integer planes, and profiles.

#include <Eigen/Core>
#include <cstdint>
#include <vector>

namespace corvane {

/// A real image, row-major, indexed (row, column): rows along the slit, columns along the dispersion.
using Image = Eigen::Array<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

/// An integer image, the plane type of a frame stack.
using ImageI = Eigen::Array<int32_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

/// One plane per exposure, in file order. Every store into a plane truncates toward zero.
using FrameStack = std::vector<ImageI>;

/// One sample per column.
using Profile = Eigen::ArrayXd;

}  // namespace corvane
