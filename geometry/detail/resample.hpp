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

/// Rewrites row j of `plane` with its old samples at columns i − displacement[j] (zero outside).
/// Whole positions keep their samples exactly; values are truncated toward zero on store.
void shift_rows(ImageI& plane, const Eigen::ArrayXd& displacement);

/// Stops the run unless `kind` is "linear", the one interpolation the shifts know.
/// The message names the kind.
void check_interpolation_kind(const std::string& kind);

}  // namespace corvane::geometry::detail
