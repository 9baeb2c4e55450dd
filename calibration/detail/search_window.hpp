#pragma once
// The search window of the line-location routines and the first-index extremum searches they share.

#include <Eigen/Core>
#include <cmath>
#include <string>

#include "core/format.hpp"

namespace corvane::calibration::detail {

/// Samples start .. end − 1 around a position, both ends truncated toward zero (kept as doubles
/// until checked, so that a position far out of range or NaN never reaches an integer cast).
struct SearchWindow {
  double start = 0.0;
  double end = 0.0;
  [[nodiscard]] Eigen::Index first() const { return static_cast<Eigen::Index>(start); }
  [[nodiscard]] Eigen::Index length() const { return static_cast<Eigen::Index>(end - start); }
  /// True when samples start .. last exist in a line of `count` samples (false for NaN ends).
  [[nodiscard]] bool fits(double last, Eigen::Index count) const {
    return start >= 0.0 && last <= static_cast<double>(count) - 1.0;
  }
};

/// The window int(p − w/2) .. int(p + w/2) of width `width` around `position`.
/// A position that is not a number gives NaN ends, which no check accepts.
[[nodiscard]] inline SearchWindow search_window(double position, double width) {
  return SearchWindow{std::trunc(position - width / 2.0), std::trunc(position + width / 2.0)};
}

/// Index of the largest of samples[0 .. n − 1], the first on ties; n ≥ 1.
[[nodiscard]] inline Eigen::Index first_argmax(const double* samples, Eigen::Index n) {
  Eigen::Index best = 0;
  for (Eigen::Index k = 1; k < n; ++k)
    if (samples[k] > samples[best]) best = k;
  return best;
}

/// Index of the smallest of samples[0 .. n − 1], the first on ties; n ≥ 1.
[[nodiscard]] inline Eigen::Index first_argmin(const double* samples, Eigen::Index n) {
  Eigen::Index best = 0;
  for (Eigen::Index k = 1; k < n; ++k)
    if (samples[k] < samples[best]) best = k;
  return best;
}

/// A position as the messages print it: the shortest form that reads back the same.
[[nodiscard]] inline std::string position_text(double position) { return shortest(position); }

}  // namespace corvane::calibration::detail
