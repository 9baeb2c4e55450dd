#include "core/interpolate.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>
#include <vector>

#include <fmt/format.h>

#include "core/run_stop.hpp"

namespace corvane {

void shift_line(const double* in, double* out, std::ptrdiff_t n, double shift) {
  resample_line(in, out, n, [shift](std::ptrdiff_t k) { return static_cast<double>(k) - shift; });
}

Eigen::ArrayXd interpolate_zero_fill(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y, const Eigen::ArrayXd& at) {
  assert(x.size() == y.size());
  // Sort the samples by abscissa once; a stable sort keeps equal abscissae in input order, and NaN
  // abscissae are left out because they have no place in the order.
  std::vector<Eigen::Index> order;
  order.reserve(static_cast<std::size_t>(x.size()));
  for (Eigen::Index i = 0; i < x.size(); ++i)
    if (!std::isnan(x[i])) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](Eigen::Index a, Eigen::Index b) { return x[a] < x[b]; });
  std::vector<double> xs(order.size());
  std::vector<double> ys(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    xs[i] = x[order[i]];
    ys[i] = y[order[i]];
  }

  Eigen::ArrayXd values = Eigen::ArrayXd::Zero(at.size());
  if (xs.empty()) return values;
  for (Eigen::Index k = 0; k < at.size(); ++k) {
    const double t = at[k];
    if (!(t >= xs.front()) || t > xs.back()) continue;
    if (t == xs.back()) {
      values[k] = ys.back();
      continue;
    }
    // xs[j] <= t < xs[j + 1], with j the last of equal abscissae.
    const auto j = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), t) - xs.begin()) - 1;
    if (t == xs[j]) {
      values[k] = ys[j];
    } else {
      const double slope = (ys[j + 1] - ys[j]) / (xs[j + 1] - xs[j]);
      values[k] = slope * (t - xs[j]) + ys[j];
    }
  }
  return values;
}

void shift_plane_rows(ImageI& plane, const Eigen::ArrayXd& displacement) {
  assert(displacement.size() == plane.rows());
  const Eigen::Index columns = plane.cols();
  std::vector<double> old_line(static_cast<std::size_t>(columns));
  std::vector<double> new_line(old_line.size());
  for (Eigen::Index row = 0; row < plane.rows(); ++row) {
    int32_t* samples = plane.row(row).data();
    std::copy_n(samples, columns, old_line.data());
    shift_line(old_line.data(), new_line.data(), columns, displacement[row]);
    // A linear mix of two int32 samples stays in their range, so the cast only truncates.
    for (Eigen::Index i = 0; i < columns; ++i) samples[i] = static_cast<int32_t>(new_line[static_cast<std::size_t>(i)]);
  }
}

void check_interpolation_kind(const std::string& kind) {
  if (kind != "linear") stop(fmt::format("ERROR: interpolation mode {} is not supported.", kind));
}

}  // namespace corvane
