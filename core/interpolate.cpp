#include "core/interpolate.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include <fmt/format.h>

#include "core/run_stop.hpp"
#include "core/vector_kernel.hpp"

namespace corvane {

void shift_line(const double* in, double* out, std::ptrdiff_t n, double shift) {
  resample_line(in, out, n, [shift](std::ptrdiff_t k) { return static_cast<double>(k) - shift; });
}

namespace {

// Samples side by side: two fill a register of any 64-bit x86 processor, four one with AVX2; other
// targets get the same arithmetic lane by lane.
using Reals2 = double __attribute__((vector_size(16)));
using Wholes2 = int32_t __attribute__((vector_size(8)));
using Reals4 = double __attribute__((vector_size(32)));
using Wholes4 = int32_t __attribute__((vector_size(16)));

// The first k of [low, high) for which `holds(k)`, given that it holds from some k on: a binary
// search over indices (std::ranges::partition_point over an iota view would do, but the clang of the
// sanitizer build does not accept the standard library's ranges).
template <class Predicate>
std::ptrdiff_t first_where(std::ptrdiff_t low, std::ptrdiff_t high, Predicate&& holds) {
  while (low < high) {
    const std::ptrdiff_t middle = low + (high - low) / 2;
    if (holds(middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

// out[k] for k in [first, end), assuming that the whole part of position k − shift is k + offset,
// so that its two samples are loaded side by side. The fraction is computed as the rule computes it:
// (k − shift) − (k + offset) is (k − shift) − i, and it lies in [0, 1) exactly when the whole part
// is k + offset. Returns false when some k breaks the assumption; the run is then to be redone. The
// fraction is held inside [0, 1] for the arithmetic, so that even such a k gives a value in range.
// Every read stays inside the line: k + offset >= 0 and k + offset + 1 <= n − 1 for the caller's range.
template <class Reals, class Wholes>
[[gnu::always_inline]] inline bool shift_run_in(const int32_t* in, int32_t* out, std::ptrdiff_t first,
                                                std::ptrdiff_t end, std::ptrdiff_t offset, double shift) {
  constexpr int kLanes = sizeof(Reals) / sizeof(double);
  const int32_t* low_samples = in + offset;
  Reals position;
  for (int lane = 0; lane < kLanes; ++lane) position[lane] = static_cast<double>(first) + lane;
  const Reals whole_offset = Reals{} + static_cast<double>(offset);
  const Reals shifts = Reals{} + shift;
  const Reals zero = {};
  const Reals one = zero + 1.0;
  Reals lowest = zero;
  Reals highest = zero;
  std::ptrdiff_t k = first;
  for (; k + kLanes <= end; k += kLanes, position += kLanes) {
    const Reals fraction = (position - shifts) - (position + whole_offset);
    lowest = lowest < fraction ? lowest : fraction;
    highest = highest > fraction ? highest : fraction;
    const Reals weight = fraction < zero ? zero : fraction > one ? one : fraction;
    Wholes low_wholes;
    Wholes high_wholes;
    std::memcpy(&low_wholes, low_samples + k, sizeof low_wholes);
    std::memcpy(&high_wholes, low_samples + k + 1, sizeof high_wholes);
    const auto low = __builtin_convertvector(low_wholes, Reals);
    const auto high = __builtin_convertvector(high_wholes, Reals);
    const auto truncated = __builtin_convertvector((high - low) * weight + low, Wholes);
    std::memcpy(out + k, &truncated, sizeof truncated);
  }
  for (int lane = 0; lane < kLanes; ++lane)
    if (lowest[lane] < 0.0 || highest[lane] >= 1.0) return false;
  for (; k < end; ++k) out[k] = truncated_sample(in, 1, static_cast<double>(k) - shift);
  return true;
}

CORVANE_WIDE_KERNEL bool shift_run_wide(const int32_t* in, int32_t* out, std::ptrdiff_t first, std::ptrdiff_t end,
                                        std::ptrdiff_t offset, double shift) {
  return shift_run_in<Reals4, Wholes4>(in, out, first, end, offset, shift);
}

bool shift_run(const int32_t* in, int32_t* out, std::ptrdiff_t first, std::ptrdiff_t end, std::ptrdiff_t offset,
               double shift) {
  static const bool wide = wide_vectors();
  if (wide) return shift_run_wide(in, out, first, end, offset, shift);
  return shift_run_in<Reals2, Wholes2>(in, out, first, end, offset, shift);
}

}  // namespace

LineCover line_cover(double shift, std::ptrdiff_t n) {
  auto position = [shift](std::ptrdiff_t k) { return static_cast<double>(k) - shift; };
  LineCover cover;
  // k − shift never decreases with k, so the covered samples are one run [first, end); a NaN
  // shift covers none.
  cover.first = first_where(0, n, [&](std::ptrdiff_t k) { return position(k) >= 0.0; });
  const auto last_position = static_cast<double>(n - 1);
  cover.end = first_where(cover.first, n, [&](std::ptrdiff_t k) { return position(k) > last_position; });
  if (cover.first == cover.end) return cover;
  cover.offset = static_cast<std::ptrdiff_t>(position(cover.first)) - cover.first;
  // The side-by-side run stops where the upper sample would leave the line.
  cover.paired_end = std::clamp(n - 1 - cover.offset, cover.first, cover.end);
  return cover;
}

void shift_line_truncated(const int32_t* in, int32_t* out, std::ptrdiff_t n, double shift) {
  const LineCover cover = line_cover(shift, n);
  std::fill(out, out + cover.first, 0);
  std::fill(out + cover.end, out + n, 0);
  if (cover.first == cover.end) return;
  std::ptrdiff_t k = cover.first;
  if (shift_run(in, out, cover.first, cover.paired_end, cover.offset, shift)) k = cover.paired_end;
  for (; k < cover.end; ++k) out[k] = truncated_sample(in, 1, static_cast<double>(k) - shift);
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
  std::vector<int32_t> old_line(static_cast<std::size_t>(columns));
  for (Eigen::Index row = 0; row < plane.rows(); ++row) {
    int32_t* samples = plane.row(row).data();
    std::copy_n(samples, columns, old_line.data());
    shift_line_truncated(old_line.data(), samples, columns, displacement[row]);
  }
}

void check_interpolation_kind(const std::string& kind) {
  if (kind != "linear") stop(fmt::format("ERROR: interpolation mode {} is not supported.", kind));
}

}  // namespace corvane
