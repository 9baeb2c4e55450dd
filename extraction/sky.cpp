#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/run_stop.hpp"
#include "core/statistics.hpp"
#include "core/vector_kernel.hpp"
#include "extraction/detail/rows.hpp"
#include "extraction/detail/sky_fit.hpp"
#include "extraction/extraction.hpp"

namespace corvane {

namespace extraction::detail {

// The two sky bands of one plane as the zone asks for them, and cut at the last row of the image.
struct Bands {
  RowRange lower_asked;
  RowRange upper_asked;
  RowRange lower;
  RowRange upper;
};

// The sky polynomials of a plane's columns, one array per coefficient so that a row of them is
// evaluated as vector work.
struct ColumnFits {
  std::vector<double> a0, a1, a2, mean_row, alpha, beta;

  void resize(std::size_t columns) {
    for (auto* values : {&a0, &a1, &a2, &mean_row, &alpha, &beta}) values->resize(columns);
  }
  void set(std::size_t c, const extraction::detail::SkyPolynomial& p) {
    a0[c] = p.a0;
    a1[c] = p.a1;
    a2[c] = p.a2;
    mean_row[c] = p.mean_row;
    alpha[c] = p.alpha;
    beta[c] = p.beta;
  }
};

}  // namespace extraction::detail

namespace {

using extraction::detail::Bands;
using extraction::detail::ColumnFits;
using extraction::detail::gather_columns;
using extraction::detail::RowRange;

// A sky offset as a whole number of rows, truncated toward zero.
int64_t whole_offset(double offset) {
  if (!std::isfinite(offset)) stop(fmt::format("ERROR: Sky zone offset {} is not a number of rows.", offset));
  // Offsets beyond any image size all act alike; the bound keeps the conversion defined.
  return static_cast<int64_t>(std::clamp(offset, -1e12, 1e12));
}

// The offsets of the zone as whole rows.
std::array<int64_t, 4> whole_offsets(const std::array<double, 4>& sky) {
  return {whole_offset(sky[0]), whole_offset(sky[1]), whole_offset(sky[2]), whole_offset(sky[3])};
}

// Whether the bands leave the subtraction rows of the image to work on: three in all for the fit,
// one in each band for the medians. The stop names the first band that fails.
void check_band_rows(const Bands& b, std::size_t plane, bool fitted) {
  if (fitted) {
    const Eigen::Index rows = b.lower.count() + b.upper.count();
    if (rows < 3) {
      stop(fmt::format("ERROR: The sky bands of plane {} hold {} rows of the image; the sky fit needs at least 3.",
                       plane + 1, rows));
    }
    return;
  }
  for (const auto& [name, asked, cut] :
       {std::tuple{"lower", b.lower_asked, b.lower}, std::tuple{"upper", b.upper_asked, b.upper}}) {
    if (cut.count() == 0) {
      stop(fmt::format("ERROR: The {} sky band of plane {}, rows {} up to {}, holds no row of the image.", name,
                       plane + 1, asked.begin, asked.end));
    }
  }
}

// The bands of a plane around trace row y, cut at the last row of the image.
Bands bands_unchecked(Eigen::Index image_rows, int64_t y, const std::array<int64_t, 4>& d) {
  const RowRange lower{y - d[0], y - d[1]};
  const RowRange upper{y + d[2], y + d[3]};
  return Bands{lower, upper, lower.inside(image_rows), upper.inside(image_rows)};
}

// The bands of plane `plane` (counted from 0) around trace row y. A band that asks for rows before
// row 0 stops the run: there is no such row to take, and leaving it out would silently narrow the band.
Bands sky_bands(Eigen::Index image_rows, std::size_t plane, int64_t y, const std::array<int64_t, 4>& d) {
  const Bands bands = bands_unchecked(image_rows, y, d);
  for (const auto& [name, band] : {std::pair{"lower", bands.lower_asked}, std::pair{"upper", bands.upper_asked}}) {
    if (band.asks_rows() && band.begin < 0) {
      stop(fmt::format("ERROR: The {} sky band of plane {} starts at row {}, before the first row of the image.", name,
                       plane + 1, band.begin));
    }
  }
  return bands;
}

// Whether sky_bands and check_band_rows pass the bands.
[[maybe_unused]] bool serves(const Bands& b, bool fitted) {
  for (const RowRange& asked : {b.lower_asked, b.upper_asked}) {
    if (asked.asks_rows() && asked.begin < 0) return false;
  }
  if (fitted) return b.lower.count() + b.upper.count() >= 3;
  return b.lower.count() > 0 && b.upper.count() > 0;
}

// Each sample of a row becomes int(sample − sky[c]), truncated toward zero.
CORVANE_VECTOR_KERNEL void subtract_row_sky(int32_t* row, const double* sky, Eigen::Index columns) {
  for (Eigen::Index c = 0; c < columns; ++c) row[c] = static_cast<int32_t>(row[c] - sky[c]);
}

// The row at u (rows from the trace row) less every column's polynomial there, as SkyPolynomial
// evaluates it, truncated toward zero.
CORVANE_VECTOR_KERNEL void subtract_fitted_row(int32_t* row, double u, const ColumnFits& fits, Eigen::Index columns) {
  const double* __restrict a0 = fits.a0.data();
  const double* __restrict a1 = fits.a1.data();
  const double* __restrict a2 = fits.a2.data();
  const double* __restrict mean_row = fits.mean_row.data();
  const double* __restrict alpha = fits.alpha.data();
  const double* __restrict beta = fits.beta.data();
  for (Eigen::Index c = 0; c < columns; ++c) {
    const double sky = extraction::detail::SkyPolynomial::value(a0[c], a1[c], a2[c], mean_row[c], alpha[c], beta[c], u);
    row[c] = static_cast<int32_t>(row[c] - sky);
  }
}

}  // namespace

// The zone and the buffers of one plane's subtraction, with the trace rows when every plane's were
// given at once.
struct SkySubtraction::State {
  bool fitted = false;
  Eigen::Index rows = 0;
  std::array<int64_t, 4> offsets{};
  TraceRows trace_rows;
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<double> column_sky;
  std::vector<double> point_rows;
  std::vector<double> point_samples;
  ColumnFits fits;
};

SkySubtraction::SkySubtraction(Eigen::Index rows, const std::array<double, 4>& sky, bool fitted)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.fitted = fitted;
  s.rows = rows;
  s.offsets = whole_offsets(sky);
}

SkySubtraction::SkySubtraction(const FrameStack& stack, const TraceRows& trace_rows, const std::array<double, 4>& sky,
                               bool fitted)
    : SkySubtraction(stack.empty() ? 0 : stack.rows(0), sky, fitted) {
  assert(trace_rows.size() == stack.size());
  State& s = *state_;
  s.trace_rows = trace_rows;
  // Bands before row 0 stop first, whichever plane has them; then bands with too few rows.
  std::vector<Bands> bands;
  bands.reserve(stack.size());
  for (std::size_t n = 0; n < stack.size(); ++n) bands.push_back(sky_bands(stack.rows(n), n, trace_rows[n], s.offsets));
  for (std::size_t n = 0; n < stack.size(); ++n) check_band_rows(bands[n], n, fitted);
}

SkySubtraction::~SkySubtraction() = default;

void SkySubtraction::check_start(int64_t trace_row, std::size_t n) const {
  (void)sky_bands(state_->rows, n, trace_row, state_->offsets);
}

void SkySubtraction::check_rows(int64_t trace_row, std::size_t n) const {
  check_band_rows(bands_unchecked(state_->rows, trace_row, state_->offsets), n, state_->fitted);
}

void SkySubtraction::apply(ImageI& plane, std::size_t n) {
  assert(n < state_->trace_rows.size());
  apply_at(plane, state_->trace_rows[n]);
}

void SkySubtraction::apply_at(ImageI& plane, int64_t trace_row) {
  State& s = *state_;
  const Bands band = bands_unchecked(plane.rows(), trace_row, s.offsets);
  assert(serves(band, s.fitted));
  const auto columns = static_cast<std::size_t>(plane.cols());
  gather_columns(plane, band.lower, s.lower);
  gather_columns(plane, band.upper, s.upper);
  const auto lower_count = static_cast<std::size_t>(band.lower.count());
  const auto upper_count = static_cast<std::size_t>(band.upper.count());
  if (!s.fitted) {
    s.column_sky.resize(columns);
    for (std::size_t c = 0; c < columns; ++c) {
      const double m1 = median_in_place(s.lower.data() + c * lower_count, lower_count);
      const double m2 = median_in_place(s.upper.data() + c * upper_count, upper_count);
      s.column_sky[c] = (m1 + m2) / 2.0;
    }
    for (Eigen::Index r = 0; r < plane.rows(); ++r)
      subtract_row_sky(plane.row(r).data(), s.column_sky.data(), plane.cols());
    return;
  }
  // Rows are counted from the trace row: the same polynomial, with smaller numbers in the sums.
  const auto origin = static_cast<double>(trace_row);
  s.fits.resize(columns);
  for (std::size_t c = 0; c < columns; ++c) {
    s.point_rows.clear();
    s.point_samples.clear();
    for (std::size_t k = 0; k < lower_count; ++k) {
      s.point_rows.push_back(static_cast<double>(band.lower.begin + static_cast<int64_t>(k)) - origin);
      s.point_samples.push_back(s.lower[c * lower_count + k]);
    }
    for (std::size_t k = 0; k < upper_count; ++k) {
      s.point_rows.push_back(static_cast<double>(band.upper.begin + static_cast<int64_t>(k)) - origin);
      s.point_samples.push_back(s.upper[c * upper_count + k]);
    }
    s.fits.set(c, extraction::detail::fit_sky_column(s.point_rows, s.point_samples));
  }
  for (Eigen::Index r = 0; r < plane.rows(); ++r)
    subtract_fitted_row(plane.row(r).data(), static_cast<double>(r) - origin, s.fits, plane.cols());
}

FrameStack& subsky_quick(FrameStack& stack, const TraceRows& trace_rows, const std::array<double, 4>& sky) {
  SkySubtraction subtraction(stack, trace_rows, sky, false);
  for (std::size_t n = 0; n < stack.size(); ++n) subtraction.apply(stack[n], n);
  return stack;
}

FrameStack& subsky(FrameStack& stack, const TraceRows& trace_rows, const std::array<double, 4>& sky) {
  SkySubtraction subtraction(stack, trace_rows, sky, true);
  for (std::size_t n = 0; n < stack.size(); ++n) subtraction.apply(stack[n], n);
  return stack;
}

}  // namespace corvane
