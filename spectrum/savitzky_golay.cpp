#include <fmt/format.h>

#include "core/least_squares.hpp"
#include "core/run_stop.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane {

namespace {

constexpr int kOrder = 3;

// The cubic fitted to `window` samples at positions −half .. half (scaled to −1 .. 1 so the design
// stays well conditioned) as a map from the samples to the four coefficients.
Eigen::MatrixXd cubic_fit_operator(int window) {
  const int half = window / 2;
  const double scale = half > 0 ? static_cast<double>(half) : 1.0;
  Eigen::MatrixXd design(window, kOrder + 1);
  for (int k = 0; k < window; ++k) {
    const double t = (k - half) / scale;
    double power = 1.0;
    for (int p = 0; p <= kOrder; ++p, power *= t) design(k, p) = power;
  }
  // Least squares: coefficients = (AᵀA)⁻¹Aᵀ y, taken from a QR of the design.
  return solve_least_squares_columns(design, Eigen::MatrixXd::Identity(window, window));
}

double cubic_at(const Eigen::VectorXd& coefficients, double t) {
  return ((coefficients[3] * t + coefficients[2]) * t + coefficients[1]) * t + coefficients[0];
}

}  // namespace

Eigen::ArrayXd savitzky_golay_cubic(const Eigen::ArrayXd& values, int window) {
  const auto n = static_cast<int>(values.size());
  if (window < kOrder + 2 || window % 2 == 0 || window > n) {
    stop(
        fmt::format("ERROR: the response window of {} samples does not fit the {} samples of the ratio "
                    "(an odd window of at least 5 samples and at most the ratio's length is needed).",
                    window, n));
  }
  const int half = window / 2;
  const double scale = half;
  const Eigen::MatrixXd fit = cubic_fit_operator(window);
  const Eigen::RowVectorXd centre_weights = fit.row(0);  // the cubic's value at t = 0
  Eigen::ArrayXd smoothed(n);
  for (int i = half; i < n - half; ++i) {
    smoothed[i] = centre_weights.dot(values.segment(i - half, window).matrix());
  }
  const Eigen::VectorXd first = fit * values.head(window).matrix();
  const Eigen::VectorXd last = fit * values.tail(window).matrix();
  for (int k = 0; k < half; ++k) {
    smoothed[k] = cubic_at(first, (k - half) / scale);
    smoothed[n - half + k] = cubic_at(last, (k + 1) / scale);
  }
  return smoothed;
}

}  // namespace corvane
