#include <cmath>
#include <cstddef>
#include <vector>

#include "extraction/detail/sky_fit.hpp"

namespace corvane::extraction::detail {

// The fit builds the basis orthogonal over the points (1, q1, q2) and projects on it the samples
// left after the lower terms are taken away. This is well conditioned whatever the row numbers, and
// a constant band gives exactly its value with exactly zero residuals.
SkyPolynomial fit_quadratic(const double* u, const double* y, std::size_t n) {
  SkyPolynomial p;
  const auto count = static_cast<double>(n);
  double sum_u = 0.0;
  double sum_y = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    sum_u += u[k];
    sum_y += y[k];
  }
  p.mean_row = sum_u / count;
  p.a0 = sum_y / count;

  double s11 = 0.0;   // Σ q1²
  double s111 = 0.0;  // Σ q1³
  double s1y = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double q1 = u[k] - p.mean_row;
    s11 += q1 * q1;
    s111 += q1 * q1 * q1;
    s1y += q1 * (y[k] - p.a0);
  }
  if (s11 == 0.0) return p;  // one row only: the mean is the fit
  p.a1 = s1y / s11;
  p.alpha = s111 / s11;
  p.beta = s11 / count;

  double s22 = 0.0;
  double s2y = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double q1 = u[k] - p.mean_row;
    const double q2 = q1 * q1 - p.alpha * q1 - p.beta;
    s22 += q2 * q2;
    s2y += q2 * (y[k] - p.a0 - p.a1 * q1);
  }
  // Two distinct rows leave q2 zero on every point (up to rounding): the straight line is the fit.
  if (s22 > 1e-12 * s11 * p.beta) p.a2 = s2y / s22;
  return p;
}

SkyPolynomial fit_sky_column(std::vector<double>& rows, std::vector<double>& samples) {
  std::size_t n = rows.size();
  SkyPolynomial fit;
  for (int pass = 0; pass < 3; ++pass) {
    fit = fit_quadratic(rows.data(), samples.data(), n);
    if (pass == 2) break;  // what the last fit would prune no longer matters

    // Population standard deviation of the residuals, about their mean.
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) sum += samples[k] - fit(rows[k]);
    const double mean = sum / static_cast<double>(n);
    double squares = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double d = samples[k] - fit(rows[k]) - mean;
      squares += d * d;
    }
    const double limit = 2.0 * std::sqrt(squares / static_cast<double>(n));

    std::size_t kept = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (std::abs(samples[k] - fit(rows[k])) < limit) {
        rows[kept] = rows[k];
        samples[kept] = samples[k];
        ++kept;
      }
    }
    if (kept < 5) break;
    n = kept;
  }
  return fit;
}

}  // namespace corvane::extraction::detail
