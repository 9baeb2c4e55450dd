#pragma once
// Linear least squares through a Householder QR with column pivoting: the dispersion polynomial,
// the response smoothing, and any other small fit of the program.

#include <Eigen/Core>

namespace corvane {

/// The least-squares solution x of design · x ≈ rhs, and the numerical rank of the design: a rank
/// below its column count means the columns do not determine x.
struct LeastSquaresVector {
  Eigen::VectorXd solution;
  Eigen::Index rank = 0;
};

/// Solves design · x ≈ rhs in the least-squares sense.
[[nodiscard]] LeastSquaresVector solve_least_squares(const Eigen::MatrixXd& design, const Eigen::VectorXd& rhs);

/// Solves design · X ≈ rhs for every column of rhs at once (the same decomposition serves them all).
[[nodiscard]] Eigen::MatrixXd solve_least_squares_columns(const Eigen::MatrixXd& design, const Eigen::MatrixXd& rhs);

}  // namespace corvane
