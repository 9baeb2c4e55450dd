// Median filters of frame-stack planes: the plain square median on a band of rows and the adaptive
// median that replaces only the samples lying far from their window's median.
#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/block_median.hpp"
#include "core/mirror.hpp"
#include "core/run_stop.hpp"
#include "core/sorting_network.hpp"
#include "core/vector_kernel.hpp"
#include "reduction/reduction.hpp"

namespace corvane {

namespace {

// Row limits of a band, truncated toward zero, kept as doubles until they are known to lie in the plane.
struct Band {
  double begin = 0.0;
  double end = 0.0;
  [[nodiscard]] bool empty() const { return !(begin < end); }
};

Band band_of(double begin, double end) { return Band{std::trunc(begin), std::trunc(end)}; }

// A band must lie in the plane: the filter never sees rows outside it, so it cannot borrow them.
void check_band(const Band& band, Eigen::Index rows, const std::string& around) {
  if (band.empty() || (band.begin >= 0.0 && band.end <= static_cast<double>(rows))) return;
  stop(fmt::format("ERROR: median filtering rows {} up to {}{} reach outside the image of {} rows.", band.begin,
                   band.end, around, rows));
}

void check_optimal_size(int64_t size) {
  if (size < 3 || size % 2 == 0)
    stop(fmt::format("ERROR: optimal median filtering needs an odd kernel size of at least 3, not {}.", size));
}

// Rows band.begin up to band.end of `plane` replaced by the plain median of size m of the band alone:
// the rank ⌊m²/2⌋ of the m × m window at offsets −⌊m/2⌋ .. m − 1 − ⌊m/2⌋, edges mirrored within the band.
void median_band(ImageI& plane, const Band& band, int64_t m) {
  if (band.empty() || plane.cols() == 0) return;
  const auto first = static_cast<Eigen::Index>(band.begin);
  const auto rows = static_cast<Eigen::Index>(band.end) - first;
  const Eigen::Index columns = plane.cols();
  if (m == 3 || m == 5) {
    // The same medians, by the sorting networks of the square filter, on the band as an image of
    // its own (its edges mirrored alike).
    const ImageI band_rows = plane.middleRows(first, rows);
    plane.middleRows(first, rows) = block_median(band_rows, 0, columns, static_cast<int>(m));
    return;
  }
  const Eigen::Index low = m / 2;
  // The band laid out once with its mirrored margins, so that every window reads plain memory.
  const Eigen::Index padded_rows = rows + m - 1;
  const Eigen::Index padded_columns = columns + m - 1;
  ImageI padded(padded_rows, padded_columns);
  for (Eigen::Index p = 0; p < padded_rows; ++p) {
    const Eigen::Index source = first + mirror_index(p - low, rows);
    for (Eigen::Index q = 0; q < padded_columns; ++q) padded(p, q) = plane(source, mirror_index(q - low, columns));
  }
  const auto rank = static_cast<std::ptrdiff_t>((m * m) / 2);
  std::vector<int32_t> window(static_cast<std::size_t>(m * m));
  for (Eigen::Index i = 0; i < rows; ++i) {
    for (Eigen::Index j = 0; j < columns; ++j) {
      auto w = window.begin();
      for (Eigen::Index p = i; p < i + m; ++p) w = std::copy_n(&padded(p, j), m, w);
      std::nth_element(window.begin(), window.begin() + rank, window.end());
      plane(first + i, j) = window[static_cast<std::size_t>(rank)];
    }
  }
}

// The adaptive rule for windows of size 3 or 5, a run of columns at a time. The window medians come
// from the square filter (inside the band no window reaches an edge, so they are the windows' own);
// the deviations of all N window samples from the median, the median's own 0 among them, go through
// a sorting network lane by lane, and ranks (N − 1)/2 and (N + 1)/2 of them are ranks (N − 3)/2 and
// (N − 1)/2 of the N − 1 deviations without the median (its 0 is the smallest): the pair whose mean
// is the threshold.
// A deviation of two int32 samples fits 32 unsigned bits; it is ordered as int32 with its top bit
// flipped, which keeps the order.
// The kernel is built twice and allocates nothing, so that nothing can throw out of it (an exception
// leaving a function clone ends the program): its buffers come from adaptive_rows.
constexpr std::size_t kAdaptiveLanes = 64;

template <int Size>
CORVANE_VECTOR_KERNEL void adaptive_rows_kernel(const ImageI& img, const ImageI& medians,
                                                const std::vector<Comparator>& network, int32_t* keys,
                                                ImageI& result, Eigen::Index first_row, Eigen::Index end_row) {
  constexpr int kHalf = Size / 2;
  constexpr std::size_t kCount = Size * Size;
  constexpr std::size_t kMiddle = (kCount - 1) / 2;
  constexpr std::size_t kLanes = kAdaptiveLanes;
  const Eigen::Index columns = img.cols();
  const auto key_of = [](int64_t deviation) {
    return static_cast<int32_t>(static_cast<uint32_t>(deviation) ^ 0x80000000u);
  };
  const auto deviation_of = [](int32_t key) { return int64_t{static_cast<uint32_t>(key) ^ 0x80000000u}; };
  for (Eigen::Index i = first_row; i < end_row; ++i) {
    const int32_t* median_row = medians.row(i - first_row).data();
    for (Eigen::Index first = kHalf; first < columns - kHalf; first += kLanes) {
      const auto lanes = static_cast<std::size_t>(std::min<Eigen::Index>(kLanes, columns - kHalf - first));
      std::size_t w = 0;
      for (Eigen::Index p = i - kHalf; p <= i + kHalf; ++p) {
        for (Eigen::Index q = -kHalf; q <= kHalf; ++q, ++w) {
          const int32_t* samples = img.row(p).data() + first + q;
          int32_t* key = keys + w * kLanes;
          for (std::size_t k = 0; k < lanes; ++k)
            key[k] = key_of(std::abs(int64_t{samples[k]} - median_row[first + static_cast<Eigen::Index>(k)]));
        }
      }
      for (const Comparator& step : network)
        order_lanes<kLanes>(keys + step.low * kLanes, keys + step.high * kLanes);
      const int32_t* lower = keys + kMiddle * kLanes;
      const int32_t* upper = keys + (kMiddle + 1) * kLanes;
      for (std::size_t k = 0; k < lanes; ++k) {
        const Eigen::Index j = first + static_cast<Eigen::Index>(k);
        // Deviations are whole and non-negative: integer division is the truncated mean.
        const int64_t threshold = (deviation_of(lower[k]) + deviation_of(upper[k])) / 2;
        const int64_t median = median_row[j];
        if (std::abs(img(i, j) - median) > threshold) result(i, j) = static_cast<int32_t>(median);
      }
    }
  }
}

template <int Size>
void adaptive_rows(const ImageI& img, ImageI& result, Eigen::Index first_row, Eigen::Index end_row) {
  constexpr std::size_t kCount = Size * Size;
  const ImageI medians = block_median_rows(img, 0, img.cols(), Size, first_row, end_row - first_row);
  const std::vector<Comparator> network = sorting_network(kCount);
  std::vector<int32_t> keys(kCount * kAdaptiveLanes);
  adaptive_rows_kernel<Size>(img, medians, network, keys.data(), result, first_row, end_row);
}

}  // namespace

FrameStack& call_img_median_filtering2(FrameStack& data, int64_t median_size, double y1, double y2) {
  const int64_t m = std::abs(median_size);
  if (m == 0) return data;
  const Band band = band_of(y1, y2);
  for (ImageI& plane : data) {
    check_band(band, plane.rows(), "");
    median_band(plane, band, m);
  }
  return data;
}

void median_filter_plane(ImageI& plane, int64_t median_size, int64_t trace_row,
                         const std::array<double, 4>& skycoord) {
  if (median_size == 0) return;
  const int64_t m = std::abs(median_size);
  if (median_size < 0) check_optimal_size(m);
  const auto [d1, d2, d3, d4] = skycoord;
  const auto y = static_cast<double>(trace_row);
  const std::string around = fmt::format(" around trace row {}", trace_row);
  if (median_size > 0) {
    const Band zone = band_of(y - d1, y + d4);
    check_band(zone, plane.rows(), around);
    median_band(plane, zone, m);
    return;
  }
  const Band lower = band_of(y - d1, y - d2);
  const Band upper = band_of(y + d3, y + d4);
  const Band between = band_of(y - d2, y + d3);
  for (const Band& band : {lower, upper, between}) check_band(band, plane.rows(), around);
  median_band(plane, lower, m);
  median_band(plane, upper, m);
  if (!between.empty())
    plane = opt_median_filtering(plane, m, static_cast<int64_t>(between.begin), static_cast<int64_t>(between.end));
}

FrameStack& call_img_median_filtering(FrameStack& data, int64_t median_size, const TraceRows& table_pos,
                                      const std::array<double, 4>& skycoord) {
  if (median_size == 0) return data;
  if (median_size < 0) check_optimal_size(std::abs(median_size));
  assert(table_pos.size() >= data.size());
  for (std::size_t i = 0; i < data.size(); ++i) median_filter_plane(data[i], median_size, table_pos[i], skycoord);
  return data;
}

ImageI opt_median_filtering(const ImageI& img, int64_t kernel_size, int64_t y1, int64_t y2) {
  check_optimal_size(kernel_size);
  check_band(Band{static_cast<double>(y1), static_cast<double>(y2)}, img.rows(), "");
  ImageI result = img;
  const int64_t h = kernel_size / 2;
  if ((kernel_size == 3 || kernel_size == 5) && y1 + h < y2 - h && h < img.cols() - h) {
    if (kernel_size == 3) adaptive_rows<3>(img, result, y1 + h, y2 - h);
    if (kernel_size == 5) adaptive_rows<5>(img, result, y1 + h, y2 - h);
    return result;
  }
  const auto n = static_cast<std::size_t>(kernel_size * kernel_size);
  const std::size_t middle = (n - 1) / 2;
  std::vector<int64_t> window(n);
  std::vector<int64_t> deviations(n - 1);
  for (int64_t i = y1 + h; i < y2 - h; ++i) {
    for (int64_t j = h; j < img.cols() - h; ++j) {
      std::size_t w = 0;
      for (int64_t p = i - h; p <= i + h; ++p)
        for (int64_t q = j - h; q <= j + h; ++q) window[w++] = img(p, q);
      std::sort(window.begin(), window.end());
      const int64_t median = window[middle];
      // The median itself (one element, rank (N − 1)/2) leaves the list; the others give the deviations.
      std::size_t d = 0;
      for (std::size_t k = 0; k < n; ++k)
        if (k != middle) deviations[d++] = std::abs(window[k] - median);
      std::sort(deviations.begin(), deviations.end());
      // Deviations are whole and non-negative: integer division is the truncated mean.
      const int64_t threshold = (deviations[middle - 1] + deviations[middle]) / 2;
      if (std::abs(img(i, j) - median) > threshold) result(i, j) = static_cast<int32_t>(median);
    }
  }
  return result;
}

}  // namespace corvane
