#include "core/gaussian_filter.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/mirror.hpp"

namespace corvane {

namespace {

constexpr double kSmallestSigma = 1e-15;

std::ptrdiff_t radius_of(const Eigen::ArrayXd& weights) {
  assert(weights.size() % 2 == 1);
  return static_cast<std::ptrdiff_t>(weights.size() / 2);
}

}  // namespace

Eigen::ArrayXd gaussian_kernel(double sigma) {
  if (!(sigma > kSmallestSigma)) return Eigen::ArrayXd::Ones(1);
  const auto radius = static_cast<Eigen::Index>(std::floor(4.0 * sigma + 0.5));
  Eigen::ArrayXd weights(2 * radius + 1);
  for (Eigen::Index k = -radius; k <= radius; ++k) {
    const auto offset = static_cast<double>(k);
    weights[k + radius] = std::exp(-(offset * offset) / (2.0 * sigma * sigma));
  }
  return weights / weights.sum();
}

void gaussian_line(const double* in, double* out, std::ptrdiff_t n, const Eigen::ArrayXd& weights,
                   std::vector<double>& padded) {
  if (n <= 0) return;
  const std::ptrdiff_t radius = radius_of(weights);
  // The mirrored line is laid out once so that the sums below read plain memory without branches.
  padded.resize(static_cast<std::size_t>(n + 2 * radius));
  for (std::ptrdiff_t p = 0; p < n + 2 * radius; ++p)
    padded[static_cast<std::size_t>(p)] = in[mirror_index(p - radius, n)];
  const double* w = weights.data();
  const std::ptrdiff_t taps = 2 * radius + 1;
  // Runs of outputs are summed side by side, tap after tap: each output still adds its terms from
  // 0 in tap order, the same sums, but independent ones that go to vector operations together.
  constexpr std::ptrdiff_t kRun = 16;
  std::ptrdiff_t first = 0;
  for (; first + kRun <= n; first += kRun) {
    double sums[kRun] = {};
    for (std::ptrdiff_t q = 0; q < taps; ++q) {
      const double* window = padded.data() + first + q;
      for (std::ptrdiff_t i = 0; i < kRun; ++i) sums[i] += w[q] * window[i];
    }
    std::copy_n(sums, kRun, out + first);
  }
  for (std::ptrdiff_t i = first; i < n; ++i) {
    const double* window = padded.data() + i;
    double sum = 0.0;
    for (std::ptrdiff_t q = 0; q < taps; ++q) sum += w[q] * window[q];
    out[i] = sum;
  }
}

Image gaussian_columns(const Image& image, const Eigen::ArrayXd& weights) {
  const std::ptrdiff_t radius = radius_of(weights);
  const Eigen::Index rows = image.rows();
  Image result = Image::Zero(rows, image.cols());
  // Whole rows are accumulated, which walks the row-major memory in order; the terms of each
  // sample are added in the same order as in gaussian_line.
  for (Eigen::Index row = 0; row < rows; ++row) {
    for (std::ptrdiff_t k = -radius; k <= radius; ++k)
      result.row(row) += weights[k + radius] * image.row(mirror_index(row + k, rows));
  }
  return result;
}

Image gaussian_rows(const Image& image, const Eigen::ArrayXd& weights) {
  Image result(image.rows(), image.cols());
  if (result.size() == 0) return result;
  std::vector<double> padded;
  for (Eigen::Index row = 0; row < image.rows(); ++row)
    gaussian_line(&image(row, 0), &result(row, 0), image.cols(), weights, padded);
  return result;
}

Image gaussian_filter(const Image& image, double sigma) {
  if (!(sigma > kSmallestSigma)) return image;
  const Eigen::ArrayXd weights = gaussian_kernel(sigma);
  return gaussian_rows(gaussian_columns(image, weights), weights);
}

}  // namespace corvane
