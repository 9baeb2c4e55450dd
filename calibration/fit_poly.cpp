// The dispersion polynomial: an ordinary least-squares fit of laboratory wavelengths against line
// columns, with its residue.

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "calibration/calibration.hpp"
#include "core/least_squares.hpp"
#include "core/run_stop.hpp"

namespace corvane {

namespace {

[[noreturn]] void stop_undetermined(int degree, std::size_t pairs) {
  stop(fmt::format("ERROR: dispersion polynomial of degree {} is undetermined by its {} line columns.", degree, pairs));
}

std::size_t distinct_count(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return static_cast<std::size_t>(std::unique(values.begin(), values.end()) - values.begin());
}

}  // namespace

double poly_value(const std::vector<double>& coefficient, double x) {
  double value = 0.0;
  for (const double c : coefficient) value = value * x + c;
  return value;
}

PolyFit fit_poly(const std::vector<double>& x, const std::vector<double>& y, int degree) {
  assert(degree >= 0);
  if (x.size() != y.size()) stop("ERROR: different size between wavelength and line_pos parameters");
  const auto terms = static_cast<std::size_t>(degree) + 1;
  const std::size_t pairs = x.size();
  if (pairs < terms) {
    stop(fmt::format("ERROR: dispersion polynomial of degree {} needs at least {} lines, {} given.", degree, terms,
                     pairs));
  }
  if (distinct_count(x) < terms) stop_undetermined(degree, pairs);

  // Design matrix of the powers x^degree .. x^0. Raw column powers differ by many orders of
  // magnitude; scaling each column to unit length first keeps the decomposition well conditioned.
  const auto n = static_cast<Eigen::Index>(pairs);
  const auto d = static_cast<Eigen::Index>(terms);
  Eigen::MatrixXd design(n, d);
  for (Eigen::Index i = 0; i < n; ++i) {
    double power = 1.0;
    for (Eigen::Index j = d - 1; j >= 0; --j) {
      design(i, j) = power;
      power *= x[static_cast<std::size_t>(i)];
    }
  }
  const Eigen::VectorXd norms = design.colwise().norm();
  if (!(norms.array() > 0.0).all() || !norms.allFinite()) stop_undetermined(degree, pairs);
  design *= norms.cwiseInverse().asDiagonal();
  const Eigen::VectorXd rhs = Eigen::Map<const Eigen::VectorXd>(y.data(), n);
  const LeastSquaresVector solved = solve_least_squares(design, rhs);
  if (solved.rank < d) stop_undetermined(degree, pairs);
  const Eigen::VectorXd& scaled = solved.solution;

  PolyFit fit;
  fit.coefficients.resize(terms);
  for (Eigen::Index j = 0; j < d; ++j) fit.coefficients[static_cast<std::size_t>(j)] = scaled[j] / norms[j];
  // With exactly degree + 1 pairs the polynomial passes through every point: the residue is 0 by
  // definition, not the rounding left over from the solve.
  if (pairs > terms) {
    for (std::size_t i = 0; i < pairs; ++i) {
      const double difference = y[i] - poly_value(fit.coefficients, x[i]);
      fit.residue += difference * difference;
    }
  }
  return fit;
}

}  // namespace corvane
