#pragma once
// The fitted sky of one column: a degree-2 least-squares polynomial in the row number, refitted
// up to three times with the outlying points left out.

#include <cstddef>
#include <vector>

namespace corvane::extraction::detail {

/// A degree-2 polynomial held on the polynomials orthogonal over its fitted rows:
/// a0 + a1·q1(u) + a2·q2(u), with q1 = u − mean_row and q2 = q1² − alpha·q1 − beta.
struct SkyPolynomial {
  double a0 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double mean_row = 0.0;
  double alpha = 0.0;
  double beta = 0.0;

  [[nodiscard]] double operator()(double u) const { return value(a0, a1, a2, mean_row, alpha, beta, u); }
  /// The polynomial of these coefficients at u, for callers that hold them apart.
  [[nodiscard]] static double value(double a0, double a1, double a2, double mean_row, double alpha, double beta,
                                    double u) {
    const double q1 = u - mean_row;
    return a0 + a1 * q1 + a2 * (q1 * q1 - alpha * q1 - beta);
  }
};

/// The unweighted least-squares polynomial of degree 2 through (u[k], y[k]), k < n.
/// Needs n ≥ 1; with fewer than 3 distinct rows the missing terms are 0 (constant or straight line).
[[nodiscard]] SkyPolynomial fit_quadratic(const double* u, const double* y, std::size_t n);

/// The sky polynomial of one column from its band points (row, sample), both rewritten as scratch.
/// Up to three fits; after each of the first two only points with |residual| < 2·s stay, and fewer than 5 end the
/// passes.
[[nodiscard]] SkyPolynomial fit_sky_column(std::vector<double>& rows, std::vector<double>& samples);

}  // namespace corvane::extraction::detail
