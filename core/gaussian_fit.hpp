#pragma once
// The Gaussian profile model A·exp(−(x − μ)²/(2σ²)) and its least-squares fit, shared by the trace,
// slant and calibration-line measurements.

#include <Eigen/Core>
#include <string_view>

namespace corvane {

/// The three parameters of the Gaussian profile model.
struct GaussianParams {
  double amplitude = 0.0;  // A
  double centre = 0.0;     // μ
  double sigma = 0.0;      // σ (may come out negative from a fit: the model depends on σ² only)
};

/// A·exp(−(x − μ)²/(2.0·σ²)) at `x`.
/// σ = 0 gives NaN off the centre, as the formula does; callers never pass it.
[[nodiscard]] double gauss_function(double x, double amplitude, double centre, double sigma);

/// The model at every abscissa of `x`.
[[nodiscard]] Eigen::ArrayXd gauss_function(const Eigen::ArrayXd& x, double amplitude, double centre, double sigma);

/// Unweighted, unbounded Levenberg–Marquardt fit of the model to the points (x, y) from `start`:
/// forward differences with a relative step of √ε, automatic scaling, initial step bound 100,
/// ftol = xtol = √ε, at most 800 evaluations. Fewer than three points, a fit that does not converge
/// or a result that is not finite stops the run with "ERROR: Gaussian fit of {what} failed: {why}.".
[[nodiscard]] GaussianParams fit_gaussian(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y, GaussianParams start,
                                          std::string_view what);

}  // namespace corvane
