#include "core/least_squares.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// Householder QR with column pivoting (Businger and Golub): at each step the remaining column of
// largest norm comes first, and one reflection clears it below the diagonal. The reflections are
// applied to the right-hand sides as they are made, so Q is never formed. Written out rather than
// taken from Eigen's QR module, whose templates cost more to compile than the rest of the library:
// the fits here have a few columns and at most some hundred rows. Measured against
// ColPivHouseholderQR: this unit compiles in about 1.2 s of CPU instead of 12 to 14 s, a fit of a
// dozen lamp lines takes 2.4 µs instead of 5 µs, and the two differ in the last bits (a dispersion
// coefficient by some 1e-13 of itself), which would change the products' wavelength cards.
Eigen::MatrixXd solve_pivoted_qr(const Eigen::MatrixXd& design, Eigen::MatrixXd rhs, Eigen::Index& rank) {
  Eigen::MatrixXd r = design;
  const Eigen::Index rows = r.rows();
  const Eigen::Index columns = r.cols();
  const Eigen::Index steps = std::min(rows, columns);
  std::vector<Eigen::Index> order(static_cast<std::size_t>(columns));
  std::iota(order.begin(), order.end(), Eigen::Index{0});

  for (Eigen::Index k = 0; k < steps; ++k) {
    const Eigen::Index below = rows - k;
    Eigen::Index pivot = k;
    double largest = -1.0;
    for (Eigen::Index j = k; j < columns; ++j) {
      const double norm2 = r.col(j).tail(below).squaredNorm();
      if (norm2 > largest) {
        largest = norm2;
        pivot = j;
      }
    }
    if (pivot != k) {
      r.col(k).swap(r.col(pivot));
      std::swap(order[static_cast<std::size_t>(k)], order[static_cast<std::size_t>(pivot)]);
    }

    // The reflection I − τ·v·vᵀ with v = (1, v₁, ...) maps the column's part from the diagonal
    // down onto (β, 0, ..., 0). A part that is zero below the diagonal needs none.
    const double alpha = r(k, k);
    const double tail2 = r.col(k).tail(below - 1).squaredNorm();
    if (tail2 == 0.0) continue;
    const double beta = -std::copysign(std::sqrt(alpha * alpha + tail2), alpha);
    const double tau = (beta - alpha) / beta;
    r.col(k).tail(below - 1) /= alpha - beta;
    r(k, k) = beta;
    const auto v_tail = r.col(k).tail(below - 1);
    const auto reflect = [&](auto column) {
      const double w = tau * (column[0] + v_tail.dot(column.tail(below - 1)));
      column[0] -= w;
      column.tail(below - 1) -= w * v_tail;
    };
    for (Eigen::Index j = k + 1; j < columns; ++j) reflect(r.col(j).tail(below));
    for (Eigen::Index j = 0; j < rhs.cols(); ++j) reflect(rhs.col(j).tail(below));
  }

  // Diagonal entries below ε · min(rows, columns) times the largest one count as zero, and the
  // unknowns behind them are set to 0.
  rank = 0;
  if (steps > 0) {
    const double threshold = std::abs(r(0, 0)) * std::numeric_limits<double>::epsilon() * static_cast<double>(steps);
    while (rank < steps && std::abs(r(rank, rank)) > threshold) ++rank;
  }
  Eigen::MatrixXd solution = Eigen::MatrixXd::Zero(columns, rhs.cols());
  for (Eigen::Index j = 0; j < rhs.cols(); ++j) {
    for (Eigen::Index k = rank - 1; k >= 0; --k) {
      double sum = rhs(k, j);
      for (Eigen::Index i = k + 1; i < rank; ++i) sum -= r(k, i) * solution(order[static_cast<std::size_t>(i)], j);
      solution(order[static_cast<std::size_t>(k)], j) = sum / r(k, k);
    }
  }
  return solution;
}

}  // namespace

LeastSquaresVector solve_least_squares(const Eigen::MatrixXd& design, const Eigen::VectorXd& rhs) {
  LeastSquaresVector result;
  result.solution = solve_pivoted_qr(design, rhs, result.rank).col(0);
  return result;
}

Eigen::MatrixXd solve_least_squares_columns(const Eigen::MatrixXd& design, const Eigen::MatrixXd& rhs) {
  Eigen::Index rank = 0;
  return solve_pivoted_qr(design, rhs, rank);
}

}  // namespace corvane
