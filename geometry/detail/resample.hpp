#pragma once
// The line kernels of every geometric correction: each line of a plane moved by its own displacement
// with linear interpolation and zero fill, the new samples truncated toward zero on store.

#include <Eigen/Core>
#include <string>

#include "core/image.hpp"

namespace corvane::geometry::detail {

/// Rewrites column i of `plane` with its old samples at rows j − displacement[i] (zero outside).
/// Whole positions keep their samples exactly; values are truncated toward zero on store.
void shift_columns(ImageI& plane, const Eigen::ArrayXd& displacement);

}  // namespace corvane::geometry::detail
