#pragma once
// The separable Gaussian filter with mirrored edges. The real filter here and the integer filter of
// the frame stacks (which truncates after each pass) share the kernel and the two passes.

#include <Eigen/Core>
#include <cstddef>
#include <vector>

#include "core/image.hpp"

namespace corvane {

/// The weights exp(−k²/(2σ²)) for k = −r..r, r = ⌊4σ + 0.5⌋, divided by their sum.
/// σ ≤ 1e-15 (also negative or NaN) gives the single weight 1, so the filter copies exactly.
[[nodiscard]] Eigen::ArrayXd gaussian_kernel(double sigma);

/// Rewrites out[i] = Σ w[k + r] · in[mirror(i + k)] for k = −r..r in that order (`weights` holds
/// 2r + 1 values); mirrored edges repeat as needed. `padded` is scratch; in and out must not overlap.
void gaussian_line(const double* in, double* out, std::ptrdiff_t n, const Eigen::ArrayXd& weights,
                   std::vector<double>& padded);

/// The vertical pass: every column of `image` smoothed over its rows as `gaussian_line` does.
/// The first and last rows are the mirror edges; an empty image gives an empty image.
[[nodiscard]] Image gaussian_columns(const Image& image, const Eigen::ArrayXd& weights);

/// The horizontal pass: every row of `image` smoothed over its columns as `gaussian_line` does.
/// The first and last columns are the mirror edges; an empty image gives an empty image.
[[nodiscard]] Image gaussian_rows(const Image& image, const Eigen::ArrayXd& weights);

/// The Gaussian filter of width σ in double precision: the vertical pass, then the horizontal pass,
/// no truncation. σ ≤ 1e-15 gives an exact copy; a radius beyond the image mirrors repeatedly.
[[nodiscard]] Image gaussian_filter(const Image& image, double sigma);

}  // namespace corvane
