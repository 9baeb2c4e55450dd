#pragma once
// Linear interpolation with zero fill: the one interpolation rule of the shifts, the geometric
// corrections and the arithmetic on wavelength grids.

#include <Eigen/Core>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/image.hpp"

namespace corvane {

/// The straight line between the two samples around position `t` of `samples[0..n-1]`.
/// A whole position gives its own sample; t below 0, above n−1 or NaN gives 0 (nothing is read).
[[nodiscard]] inline double interpolate_line(const double* samples, std::ptrdiff_t n, double t) {
  if (!(t >= 0.0) || t > static_cast<double>(n - 1)) return 0.0;
  const auto i = static_cast<std::ptrdiff_t>(t);  // t >= 0: truncation is the floor
  const double fraction = t - static_cast<double>(i);
  if (fraction == 0.0) return samples[i];  // also keeps a sample whose neighbour is not finite
  return (samples[i + 1] - samples[i]) * fraction + samples[i];
}

/// Rewrites out[k] = interpolate_line(in, n, source(k)) for k = 0..n−1; `in` and `out` must not
/// overlap. `source` maps a new sample's index to its abscissa among the old samples.
template <class Source>
void resample_line(const double* in, double* out, std::ptrdiff_t n, Source&& source) {
  for (std::ptrdiff_t k = 0; k < n; ++k) out[k] = interpolate_line(in, n, source(k));
}

/// Rewrites out[k] = interpolate_line(in, n, k − shift): the line moved by `shift` samples towards
/// higher indices. The uncovered samples become 0; `in` and `out` must not overlap.
void shift_line(const double* in, double* out, std::ptrdiff_t n, double shift);

/// shift_line for whole-number samples, each new sample truncated toward zero: the same values as
/// converting the line to reals, shifting it and casting back, without the real-valued lines.
/// `in` and `out` must not overlap.
void shift_line_truncated(const int32_t* in, int32_t* out, std::ptrdiff_t n, double shift);

/// interpolate_line at a position t inside [0, n − 1] of a line of whole numbers `stride` apart,
/// truncated: the sample itself at a whole position (whole numbers are finite, so the interpolation
/// there gives its sample, as the rule's own branch does).
/// `sample(i)` gives sample i of the line.
template <class Sample>
[[gnu::always_inline]] inline int32_t truncated_sample_of(double t, Sample&& sample) {
  const auto i = static_cast<std::ptrdiff_t>(t);
  const double fraction = t - static_cast<double>(i);
  if (fraction == 0.0) return sample(i);
  const double low = sample(i);
  const double high = sample(i + 1);
  return static_cast<int32_t>((high - low) * fraction + low);
}

[[gnu::always_inline]] inline int32_t truncated_sample(const int32_t* in, std::ptrdiff_t stride, double t) {
  return truncated_sample_of(t, [&](std::ptrdiff_t i) { return in[i * stride]; });
}

/// The samples of a line of n that shift_line_truncated moved by `shift` takes from the line: those of
/// [first, end), whose positions k − shift lie inside [0, n − 1] (none for a NaN shift). For k in
/// [first, paired_end) the whole part of k − shift is k + offset, unless rounding moves it for some
/// k (the fraction (k − shift) − (k + offset) then leaves [0, 1)), and sample k + offset + 1 is in the line.
struct LineCover {
  std::ptrdiff_t first = 0;
  std::ptrdiff_t end = 0;
  std::ptrdiff_t offset = 0;
  std::ptrdiff_t paired_end = 0;
};
[[nodiscard]] LineCover line_cover(double shift, std::ptrdiff_t n);

/// Moves row r of `plane` by +displacement[r] columns as shift_line does, each stored sample
/// truncated toward zero: the one row shift of the flat shift and the slant and smile corrections.
void shift_plane_rows(ImageI& plane, const Eigen::ArrayXd& displacement);

/// Stops the run unless `kind` is "linear", the one interpolation the shifts know.
void check_interpolation_kind(const std::string& kind);

/// Piecewise-linear values of the samples (x, y) at the abscissae `at`, with x sorted first.
/// An end abscissa gives its own sample; outside [min x, max x] gives 0; of equal abscissae the
/// last in input order gives the value there; NaN abscissae (in x or at) are ignored / give 0.
[[nodiscard]] Eigen::ArrayXd interpolate_zero_fill(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y,
                                                   const Eigen::ArrayXd& at);

}  // namespace corvane
