// The Gaussian filter of frame-stack planes: the separable filter of core with a truncation to whole
// numbers after each pass, as every store into a plane does.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/gaussian_filter.hpp"
#include "core/mirror.hpp"
#include "core/run_stop.hpp"
#include "core/vector_kernel.hpp"
#include "reduction/reduction.hpp"

namespace corvane {

namespace {

// sums[c] += weight · row[c]: one term of the vertical pass for a whole row.
CORVANE_VECTOR_KERNEL void add_weighted_row(double* sums, const int32_t* row, double weight, Eigen::Index columns) {
  for (Eigen::Index c = 0; c < columns; ++c) sums[c] += weight * static_cast<double>(row[c]);
}

// The Gaussian filter of one plane, a row at a time, with the passes and the order of terms of
// gaussian_columns and gaussian_rows, each pass truncated to whole numbers as every store into a
// plane is (a weighted mean of int32 samples stays inside their range, so the cast only truncates).
// The vertical pass goes into `scratch`, which is then swapped with the plane, and the horizontal
// pass rewrites each row in place: no plane of reals is made.
void gaussian_plane(ImageI& plane, const Eigen::ArrayXd& weights, ImageI& scratch) {
  const Eigen::Index rows = plane.rows();
  const Eigen::Index columns = plane.cols();
  const auto radius = static_cast<Eigen::Index>(weights.size() / 2);
  scratch.resize(rows, columns);
  std::vector<double> sums(static_cast<std::size_t>(columns));
  for (Eigen::Index row = 0; row < rows; ++row) {
    std::fill(sums.begin(), sums.end(), 0.0);
    for (Eigen::Index k = -radius; k <= radius; ++k)
      add_weighted_row(sums.data(), plane.row(mirror_index(row + k, rows)).data(), weights[k + radius], columns);
    int32_t* out = scratch.row(row).data();
    for (Eigen::Index c = 0; c < columns; ++c) out[c] = static_cast<int32_t>(sums[static_cast<std::size_t>(c)]);
  }
  plane.swap(scratch);
  std::vector<double> line(sums.size());
  std::vector<double> padded;
  for (Eigen::Index row = 0; row < rows; ++row) {
    int32_t* samples = plane.row(row).data();
    std::copy_n(samples, columns, line.data());
    gaussian_line(line.data(), sums.data(), columns, weights, padded);
    for (Eigen::Index c = 0; c < columns; ++c) samples[c] = static_cast<int32_t>(sums[static_cast<std::size_t>(c)]);
  }
}

}  // namespace

namespace {

// The width is checked before the kernel is built: a huge σ would otherwise allocate a huge kernel.
void check_kernel_width(double sigma_filter, Eigen::Index rows, Eigen::Index columns) {
  const double taps = 2.0 * std::floor(4.0 * sigma_filter + 0.5) + 1.0;
  if (rows * columns > 0 && taps > static_cast<double>(std::min(rows, columns)))
    stop(
        fmt::format("ERROR: sigma_gauss {} gives a Gaussian kernel of {} samples, wider than the image of {} x {} "
                    "pixels.",
                    sigma_filter, taps, columns, rows));
}

}  // namespace

GaussianFiltering::GaussianFiltering(double sigma_filter, Eigen::Index rows, Eigen::Index columns) {
  if (!(sigma_filter > 0.0)) return;
  check_kernel_width(sigma_filter, rows, columns);
  weights_ = gaussian_kernel(sigma_filter);
}

void GaussianFiltering::apply(ImageI& plane) {
  // Radius 0 copies; so does a filter of no width.
  if (weights_.size() > 1 && plane.size() > 0) gaussian_plane(plane, weights_, scratch_);
}

FrameStack& img_gaussian_filtering(FrameStack& data, double sigma_filter) {
  if (!(sigma_filter > 0.0) || data.empty()) return data;
  // Every plane is checked before the first is filtered.
  for (std::size_t n = 0; n < data.size(); ++n) check_kernel_width(sigma_filter, data.rows(n), data.cols(n));
  GaussianFiltering filter(sigma_filter, data.rows(0), data.cols(0));
  for (ImageI& plane : data) filter.apply(plane);
  return data;
}

}  // namespace corvane
