#include <algorithm>
#include <cmath>
#include <vector>

#include "fitsio/fitsio.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane {

namespace {

// Where one output sample reads the input: nothing (0), one sample, or the straight line between
// two samples `dt` past `lo` on an abscissa interval `dx` wide.
struct Tap {
  Eigen::Index lo = -1;  // -1: outside the grid, the sample is 0
  Eigen::Index hi = -1;  // == lo: the source wavelength is a grid wavelength
  double dt = 0.0;
  double dx = 1.0;
};

// The taps of the linear interpolation with zero fill over the abscissae `grid` at `source`,
// with the same choices as interpolate_zero_fill: grid sorted first (equal abscissae keep their
// order, the last of them gives the value there), an end abscissa gives its sample, NaN gives 0.
std::vector<Tap> interpolation_taps(const Eigen::ArrayXd& grid, const Eigen::ArrayXd& source) {
  std::vector<Eigen::Index> order;
  order.reserve(static_cast<std::size_t>(grid.size()));
  for (Eigen::Index i = 0; i < grid.size(); ++i)
    if (!std::isnan(grid[i])) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](Eigen::Index a, Eigen::Index b) { return grid[a] < grid[b]; });

  std::vector<Tap> taps(static_cast<std::size_t>(source.size()));
  if (order.empty()) return taps;
  const auto abscissa = [&](std::size_t k) { return grid[order[k]]; };
  for (Eigen::Index i = 0; i < source.size(); ++i) {
    const double t = source[i];
    Tap& tap = taps[static_cast<std::size_t>(i)];
    if (!(t >= abscissa(0)) || t > abscissa(order.size() - 1)) continue;
    // order[j]: the last abscissa not above t.
    const auto above =
        std::upper_bound(order.begin(), order.end(), t, [&](double value, Eigen::Index k) { return value < grid[k]; });
    const auto j = static_cast<std::size_t>(above - order.begin()) - 1;
    tap.lo = order[j];
    if (t == abscissa(j)) {
      tap.hi = tap.lo;
    } else {
      tap.hi = order[j + 1];
      tap.dt = t - abscissa(j);
      tap.dx = abscissa(j + 1) - abscissa(j);
    }
  }
  return taps;
}

// Rewrites every row i of the row-major `out` (rows × columns) from the rows of `in` that tap i
// names; `in` and `out` must not overlap.
void apply_taps(const double* in, double* out, Eigen::Index columns, const std::vector<Tap>& taps) {
  for (std::size_t i = 0; i < taps.size(); ++i) {
    const Tap& tap = taps[i];
    double* row = out + static_cast<Eigen::Index>(i) * columns;
    if (tap.lo < 0) {
      std::fill_n(row, columns, 0.0);
      continue;
    }
    const double* lo = in + tap.lo * columns;
    if (tap.hi == tap.lo) {
      std::copy_n(lo, columns, row);
      continue;
    }
    const double* hi = in + tap.hi * columns;
    for (Eigen::Index c = 0; c < columns; ++c) row[c] = (hi[c] - lo[c]) / tap.dx * tap.dt + lo[c];
  }
}

// The taps of a shift on the grid of `header` with `samples` samples: output sample i reads the
// input at λ(i) − shift, or at λ(i) − shift / c × λ(i) for a velocity.
std::vector<Tap> shift_taps(const Header& header, Eigen::Index samples, double shift, ShiftUnit flag) {
  const Eigen::ArrayXd grid = wavelength_axis(header, static_cast<std::size_t>(samples), "The spectrum header");
  Eigen::ArrayXd source(samples);
  for (Eigen::Index i = 0; i < samples; ++i) {
    const double wave = grid[i];
    source[i] = flag == ShiftUnit::wavelength ? wave - shift : wave - shift / kSpeedOfLight * wave;
  }
  return interpolation_taps(grid, source);
}

}  // namespace

Eigen::ArrayXd shift_spec_one(const Eigen::ArrayXd& data, const Header& header, double shift, ShiftUnit flag) {
  Eigen::ArrayXd shifted(data.size());
  apply_taps(data.data(), shifted.data(), 1, shift_taps(header, data.size(), shift, flag));
  return shifted;
}

Image& shift_spec(Image& star_sp, const Header& header, double shift, ShiftUnit flag) {
  // Every spectrum is read from the values it had before the call; the set is copied once and
  // then rewritten row by row, which walks both arrays in memory order.
  const Image before = star_sp;
  apply_taps(before.data(), star_sp.data(), star_sp.cols(), shift_taps(header, star_sp.rows(), shift, flag));
  return star_sp;
}

}  // namespace corvane
