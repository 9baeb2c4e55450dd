// The Gaussian filter of frame-stack planes: the separable filter of core with a truncation to whole
// numbers after each pass, as every store into a plane does.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/gaussian_filter.hpp"
#include "core/run_stop.hpp"
#include "reduction/reduction.hpp"

namespace corvane {

namespace {

// A weighted mean of int32 samples stays inside their range, so the cast only truncates toward zero.
void store_truncated(const Image& values, ImageI& plane) { plane = values.cast<int32_t>(); }

}  // namespace

FrameStack& img_gaussian_filtering(FrameStack& data, double sigma_filter) {
  if (!(sigma_filter > 0.0) || data.empty()) return data;
  // The width is checked before the kernel is built: a huge σ would otherwise allocate a huge kernel.
  const double taps = 2.0 * std::floor(4.0 * sigma_filter + 0.5) + 1.0;
  for (const ImageI& plane : data) {
    if (plane.size() > 0 && taps > static_cast<double>(std::min(plane.rows(), plane.cols())))
      stop(
          fmt::format("ERROR: sigma_gauss {} gives a Gaussian kernel of {} samples, wider than the image of {} x {} "
                      "pixels.",
                      sigma_filter, taps, plane.cols(), plane.rows()));
  }
  const Eigen::ArrayXd weights = gaussian_kernel(sigma_filter);
  if (weights.size() == 1) return data;  // radius 0: the filter copies
  for (ImageI& plane : data) {
    store_truncated(gaussian_columns(plane.cast<double>(), weights), plane);
    store_truncated(gaussian_rows(plane.cast<double>(), weights), plane);
  }
  return data;
}

}  // namespace corvane
