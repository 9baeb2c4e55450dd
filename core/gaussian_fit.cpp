/*
 * Fits the three-parameter Gaussian profile to sample points with the cminpack Levenberg–Marquardt
 * routine lmdif, which calls back into gaussian_residuals with a Points record passed through its
 * void pointer. fit_gaussian checks the point count, runs lmdif from the caller's start
 * parameters, and turns every outcome that is not a convergence into a run stop whose reason comes
 * from failure_text.
 */
#include "core/gaussian_fit.hpp"

#include <cminpack-1/cminpack.h>
#include <fmt/format.h>

#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <vector>

#include "core/run_stop.hpp"

namespace corvane {

namespace {

// Borrowed pointers to the caller's samples, used only during the lmdif call that receives this
// record.
struct Points {
  const Eigen::ArrayXd* x;
  const Eigen::ArrayXd* y;
};

// The residuals y − model for lmdif; a residual that is not finite (from the model or from a sample)
// makes lmdif stop (negative return).
int gaussian_residuals(void* data, int m, int /*n*/, const double* p, double* residuals, int /*iflag*/) {
  const auto& points = *static_cast<const Points*>(data);
  for (int k = 0; k < m; ++k) {
    residuals[k] = (*points.y)[k] - gauss_function((*points.x)[k], p[0], p[1], p[2]);
    if (!std::isfinite(residuals[k])) return -1;
  }
  return 0;
}

// Maps lmdif's info code to a reason; codes 1 to 4 never reach here, and the negative code that
// follows gaussian_residuals' -1 falls into the default.
const char* failure_text(int info) {
  switch (info) {
    case 0:
      return "improper input to the minimiser";
    case 5:
      return "no convergence within 800 evaluations";
    case 6:
    case 7:
    case 8:
      return "tolerance too small, no further improvement possible";
    default:
      return "a residual is not a finite number";
  }
}

}  // namespace

double gauss_function(double x, double amplitude, double centre, double sigma) {
  const double d = x - centre;
  return amplitude * std::exp(-(d * d) / (2.0 * sigma * sigma));
}

Eigen::ArrayXd gauss_function(const Eigen::ArrayXd& x, double amplitude, double centre, double sigma) {
  return x.unaryExpr([&](double v) { return gauss_function(v, amplitude, centre, sigma); });
}

GaussianParams fit_gaussian(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y, GaussianParams start,
                            std::string_view what) {
  constexpr int kParameters = 3;
  const auto m = static_cast<int>(x.size());
  assert(y.size() == x.size());
  // With fewer points than parameters the fit is undetermined, so the run stops before lmdif is
  // called.
  if (m < kParameters) {
    stop(fmt::format("ERROR: Gaussian fit of {} failed: {} points, at least 3 are needed.", what, m));
  }
  const double tolerance = std::sqrt(std::numeric_limits<double>::epsilon());
  std::array<double, kParameters> p{start.amplitude, start.centre, start.sigma};
  std::vector<double> residuals(m), jacobian(static_cast<std::size_t>(m) * kParameters);
  std::array<double, kParameters> diag{}, qtf{}, wa1{}, wa2{}, wa3{};
  std::vector<double> wa4(m);
  std::array<int, kParameters> ipvt{};
  int evaluations = 0;
  Points points{&x, &y};
  // epsfcn 0: forward-difference step √ε relative to each parameter; mode 1: automatic scaling.
  const int info = lmdif(gaussian_residuals, &points, m, kParameters, p.data(), residuals.data(), tolerance, tolerance,
                         0.0, 200 * (kParameters + 1), 0.0, diag.data(), 1, 100.0, 0, &evaluations, jacobian.data(), m,
                         ipvt.data(), qtf.data(), wa1.data(), wa2.data(), wa3.data(), wa4.data());
  // Codes 1 to 4 are lmdif's convergence results; anything else is named by failure_text.
  const bool converged = info >= 1 && info <= 4;
  if (!converged) stop(fmt::format("ERROR: Gaussian fit of {} failed: {}.", what, failure_text(info)));
  // σ = 0 is rejected too, because the model is then NaN everywhere off the centre.
  if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || p[2] == 0.0) {
    stop(fmt::format("ERROR: Gaussian fit of {} failed: the result is not a finite profile.", what));
  }
  return GaussianParams{p[0], p[1], p[2]};
}

}  // namespace corvane
