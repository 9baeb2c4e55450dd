#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/format.hpp"
#include "core/run_stop.hpp"
#include "core/statistics.hpp"
#include "extraction/detail/optimal.hpp"
#include "extraction/extraction.hpp"

namespace corvane {

namespace {

using extraction::detail::ColumnWindow;
using extraction::detail::row_window_medians;

constexpr int kPasses = 5;

}  // namespace

// Kept by OptimalExtraction from plane to plane, so not of this file alone.
namespace extraction::detail {

// What every column of every plane shares.
struct Settings {
  double read_variance = 0.0;  // (R / G)²
  double noise = 0.0;
  double gain = 0.0;
  double threshold = 0.0;  // K
};

}  // namespace extraction::detail

using extraction::detail::Settings;

namespace {

void check_settings(Eigen::Index columns, int64_t bin_size, double gain) {
  if (bin_size < 2) {
    stop(fmt::format("ERROR: The extraction height {} is below 2: the optimal extraction has no rows to weight.",
                     bin_size));
  }
  if (columns < 13) {
    stop(fmt::format("ERROR: The optimal extraction needs images of at least 13 columns; these have {}.", columns));
  }
  if (gain == 0.0) stop("ERROR: The gain is 0: the noise model of the optimal extraction divides by it.");
}

// The window rows y − h up to y + h of plane `plane` (counted from 0) must lie inside the image.
void check_window_rows(Eigen::Index image_rows, std::size_t plane, int y, int64_t half) {
  const int64_t first = y - half;
  const int64_t end = y + half;
  if (first < 0 || end > image_rows) {
    stop(fmt::format("ERROR: The extraction rows {} up to {} of plane {} reach outside the image rows 0 up to {}.",
                     first, end, plane + 1, image_rows));
  }
}

// The median over the window's columns of one row of a plane.
double window_median(const int32_t* row, const ColumnWindow& window, std::vector<double>& scratch) {
  const int32_t* samples = row + window.first;
  scratch.assign(samples, samples + window.count);
  return median_in_place(scratch.data(), scratch.size());
}

// Takes `leaving` out of the sorted run and puts `entering` in its place in the order.
void replace_sorted(std::vector<int32_t>& sorted, int32_t leaving, int32_t entering) {
  auto at = std::lower_bound(sorted.begin(), sorted.end(), leaving);
  assert(at != sorted.end() && *at == leaving);
  if (entering > leaving) {
    const auto end = std::upper_bound(at + 1, sorted.end(), entering);
    std::move(at + 1, end, at);
    *(end - 1) = entering;
  } else {
    const auto begin = std::upper_bound(sorted.begin(), at, entering);
    std::move_backward(begin, at, at + 1);
    *begin = entering;
  }
}

}  // namespace

// Kept by OptimalExtraction from plane to plane, so not of this file alone.
namespace extraction::detail {

// One plane's state while its columns are weighed: the window rows and the per-row buffers.
struct PlaneWork {
  std::size_t plane = 0;         // counted from 0
  Eigen::Index first = 0;        // first window row (a)
  Eigen::Index count = 0;        // window rows (2h)
  std::vector<double> profile;   // P
  std::vector<double> data;      // D
  std::vector<double> variance;  // V
  std::vector<double> misfit;    // Δ
  std::vector<char> used;        // M
  std::vector<double> scratch;
  std::vector<int32_t> sorted;
  std::vector<double> medians;      // the window medians of the window rows, row by row
  std::vector<double> sky_medians;  // those of the raw plane's first and last window rows
  int64_t rejections = 0;
};

}  // namespace extraction::detail

using extraction::detail::PlaneWork;

namespace {

// Profile P of the window rows at column `column`, from their window medians (row by row, `columns`
// to a row), clipped at 0 and normalised; returns N (1 when the sum is 0).
double spatial_profile(const std::vector<double>& medians, Eigen::Index columns, Eigen::Index column, PlaneWork& w) {
  double sum = 0.0;
  for (Eigen::Index k = 0; k < w.count; ++k) {
    const double p = std::max(0.0, medians[static_cast<std::size_t>(k * columns + column)]);
    w.profile[static_cast<std::size_t>(k)] = p;
    sum += p;
  }
  if (sum == 0.0) sum = 1.0;
  for (double& p : w.profile) p /= sum;
  return sum;
}

// V(r) = Vr + (S·P(r) + B) / G for every window row; a variance that is not positive stops the run.
void fill_variance(const Settings& s, double scale, double sky, Eigen::Index column, PlaneWork& w) {
  for (std::size_t k = 0; k < w.variance.size(); ++k) {
    const double v = s.read_variance + (scale * w.profile[k] + sky) / s.gain;
    if (!(v > 0.0)) {
      stop(
          fmt::format("ERROR: The noise variance {} of plane {}, column {}, row {} is not positive (read-out noise "
                      "{}, gain {}).",
                      shortest(v), w.plane + 1, column, w.first + static_cast<Eigen::Index>(k), shortest(s.noise),
                      shortest(s.gain)));
    }
    w.variance[k] = v;
  }
}

// Leaves out every row tied at the largest Δ when it exceeds K, and counts the pass once.
void reject_worst(const Settings& s, double estimate, PlaneWork& w) {
  double largest = -1.0;
  for (std::size_t k = 0; k < w.misfit.size(); ++k) {
    const double residual = w.data[k] - estimate * w.profile[k];
    w.misfit[k] = residual * residual / w.variance[k];
    largest = std::max(largest, w.misfit[k]);
  }
  if (!(largest > s.threshold)) return;
  for (std::size_t k = 0; k < w.misfit.size(); ++k) {
    if (w.misfit[k] == largest) w.used[k] = 0;
  }
  ++w.rejections;
}

// The five weighted passes of one column; returns T(i).
double weigh_column(const Settings& s, double profile_sum, double sky, Eigen::Index column, PlaneWork& w) {
  double estimate = 0.0;
  for (int pass = 0; pass < kPasses; ++pass) {
    // Pass 0 scales the profile back to the clipped medians; later passes by the previous estimate.
    fill_variance(s, pass == 0 ? profile_sum : std::abs(estimate), sky, column, w);
    std::fill(w.used.begin(), w.used.end(), char{1});
    if (pass > 0) reject_worst(s, estimate, w);
    double numerator = 0.0;
    double denominator = 0.0;
    for (std::size_t k = 0; k < w.used.size(); ++k) {
      if (w.used[k] == 0) continue;
      numerator += w.profile[k] * w.data[k] / w.variance[k];
      denominator += w.profile[k] * w.profile[k] / w.variance[k];
    }
    estimate = denominator == 0.0 ? 0.0 : numerator / denominator;
  }
  return estimate;
}

}  // namespace

namespace extraction::detail {

// The middle windows, 24 columns wide, are one sorted run slid along the row a column at a time;
// their median is the mean of its two middle samples, as window_median takes it.
void row_window_medians(const int32_t* row, Eigen::Index columns, double* out, std::vector<double>& scratch,
                        std::vector<int32_t>& sorted) {
  const double left = window_median(row, column_window(0, columns), scratch);
  const double right = window_median(row, column_window(columns - 1, columns), scratch);
  for (Eigen::Index i = 0; i < std::min<Eigen::Index>(12, columns); ++i) out[i] = left;
  for (Eigen::Index i = std::max<Eigen::Index>(columns - 12, 12); i < columns; ++i) out[i] = right;
  // Middle windows: columns 12 .. columns − 13, the window of column i starting at i − 12.
  if (columns - 13 < 12) return;
  sorted.assign(row, row + 24);
  std::sort(sorted.begin(), sorted.end());
  for (Eigen::Index i = 12;; ++i) {
    out[i] = (static_cast<double>(sorted[11]) + static_cast<double>(sorted[12])) / 2.0;
    if (i == columns - 13) break;
    replace_sorted(sorted, row[i - 12], row[i + 12]);
  }
}

}  // namespace extraction::detail

ImageI extraction_band(const ImageI& plane, int64_t trace_row, int64_t bin_size) {
  const int64_t half = bin_size / 2;
  const int64_t first = trace_row - half;
  // A band that leaves the plane stays empty: the extraction stops on it before reading it.
  if (half < 1 || first < 0 || first + 2 * half > plane.rows()) return ImageI(0, plane.cols());
  return plane.middleRows(first, 2 * half);
}

FrameStack extraction_bands(const FrameStack& stack, const TraceRows& trace_rows, int64_t bin_size) {
  assert(trace_rows.size() == stack.size());
  FrameStack bands;
  bands.reserve(stack.size());
  for (std::size_t n = 0; n < stack.size(); ++n) bands.push_back(extraction_band(stack[n], trace_rows[n], bin_size));
  return bands;
}

struct OptimalExtraction::Work {
  Settings settings;
  int64_t half = 0;
  PlaneWork plane;
};

OptimalExtraction::OptimalExtraction(Eigen::Index columns, int64_t bin_size, double noise, double gain,
                                     int64_t cosmic_th)
    : work_(std::make_unique<Work>()) {
  check_settings(columns, bin_size, gain);
  Work& w = *work_;
  w.settings = Settings{(noise / gain) * (noise / gain), noise, gain, static_cast<double>(cosmic_th)};
  w.half = bin_size / 2;
  w.plane.count = static_cast<Eigen::Index>(2 * w.half);
}

OptimalExtraction::~OptimalExtraction() = default;

void OptimalExtraction::check_window(Eigen::Index rows, std::size_t n, int64_t trace_row) const {
  check_window_rows(rows, n, static_cast<int>(trace_row), work_->half);
}

int64_t OptimalExtraction::extract(const ImageI& plane, const ImageI& raw_plane, std::size_t n, int64_t trace_row,
                                   double* profile) {
  PlaneWork& w = work_->plane;
  const Eigen::Index columns = plane.cols();
  // Made once the window is known to lie in the plane: a window far larger than it makes no buffer.
  for (auto* buffer : {&w.profile, &w.data, &w.variance, &w.misfit}) buffer->resize(static_cast<std::size_t>(w.count));
  w.used.resize(static_cast<std::size_t>(w.count));
  // The raw plane whole, or only its extraction band.
  assert((raw_plane.rows() == plane.rows() || raw_plane.rows() == w.count) && raw_plane.cols() == plane.cols());
  w.plane = n;
  w.first = static_cast<Eigen::Index>(trace_row - work_->half);
  w.rejections = 0;
  const Eigen::Index raw_first = raw_plane.rows() == plane.rows() ? w.first : 0;
  const auto row_size = static_cast<std::size_t>(columns);
  w.medians.resize(static_cast<std::size_t>(w.count) * row_size);
  for (Eigen::Index k = 0; k < w.count; ++k) {
    row_window_medians(plane.row(w.first + k).data(), columns, w.medians.data() + static_cast<std::size_t>(k) * row_size,
                       w.scratch, w.sorted);
  }
  w.sky_medians.resize(2 * row_size);
  row_window_medians(raw_plane.row(raw_first).data(), columns, w.sky_medians.data(), w.scratch, w.sorted);
  row_window_medians(raw_plane.row(raw_first + w.count - 1).data(), columns, w.sky_medians.data() + row_size,
                     w.scratch, w.sorted);
  for (Eigen::Index i = 0; i < columns; ++i) {
    const double profile_sum = spatial_profile(w.medians, columns, i, w);
    const double sky =
        (w.sky_medians[static_cast<std::size_t>(i)] + w.sky_medians[row_size + static_cast<std::size_t>(i)]) / 2.0;
    for (Eigen::Index k = 0; k < w.count; ++k) w.data[static_cast<std::size_t>(k)] = plane(w.first + k, i);
    profile[i] = weigh_column(work_->settings, profile_sum, sky, i, w);
  }
  return w.rejections;
}

std::string cosmic_ray_line(std::size_t n, int64_t rejections) {
  return fmt::format("Img#{} -> cosmics ray number = {}\n", n + 1, rejections);
}

Image extract_spec_opt(const FrameStack& sky_subtracted, const FrameStack& raw, const TraceRows& trace_rows,
                       int64_t bin_size, double noise, double gain, int64_t cosmic_th, bool report, std::ostream& out) {
  assert(raw.size() == sky_subtracted.size() && trace_rows.size() == sky_subtracted.size());
  // An empty set has no column count to refuse.
  const Eigen::Index columns = sky_subtracted.empty() ? 13 : sky_subtracted.front().cols();
  OptimalExtraction extraction(columns, bin_size, noise, gain, cosmic_th);
  for (std::size_t n = 0; n < sky_subtracted.size(); ++n) extraction.check_window(sky_subtracted.rows(n), n, trace_rows[n]);
  Image profiles(
      static_cast<Eigen::Index>(sky_subtracted.size()), sky_subtracted.empty() ? 0 : columns);
  for (std::size_t n = 0; n < sky_subtracted.size(); ++n) {
    const int64_t rejections = extraction.extract(sky_subtracted[n], raw[n], n, trace_rows[n],
                                                  profiles.row(static_cast<Eigen::Index>(n)).data());
    if (report) out << cosmic_ray_line(n, rejections);
  }
  return profiles;
}

}  // namespace corvane
