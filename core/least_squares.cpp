#include "core/least_squares.hpp"

#include <Eigen/QR>

namespace corvane {

LeastSquaresVector solve_least_squares(const Eigen::MatrixXd& design, const Eigen::VectorXd& rhs) {
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(design);
  // info() always reports success: columns that do not determine the solution show in the rank.
  return {qr.solve(rhs), qr.rank()};
}

Eigen::MatrixXd solve_least_squares_columns(const Eigen::MatrixXd& design, const Eigen::MatrixXd& rhs) {
  return design.colPivHouseholderQr().solve(rhs);
}

}  // namespace corvane
