// The per-pixel median of a series of frames (offsets, darks), a row at a time.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/sorting_network.hpp"
#include "core/vector_kernel.hpp"
#include "reduction/detail/frames.hpp"

namespace corvane {

namespace {

using reduction::detail::exact_in_single;

// Sorts a handful of values in place; a series is rarely longer than a few tens of frames.
void sort_small(double* values, std::size_t n) {
  if (n > 32) {
    std::sort(values, values + n);
    return;
  }
  for (std::size_t i = 1; i < n; ++i) {
    const double v = values[i];
    std::size_t j = i;
    for (; j > 0 && values[j - 1] > v; --j) values[j] = values[j - 1];
    values[j] = v;
  }
}

// Lanes ordered at once by one comparator of the network.
constexpr std::size_t kLanes = 32;
constexpr std::size_t kShortLanes = 64;  // of 16-bit samples

// A float as a 32-bit integer of the same order: positive floats keep their bits, negative ones have
// their magnitude bits flipped (−0 comes just before +0). The mapping is its own inverse.
inline int32_t order_key(int32_t bits) { return bits ^ ((bits >> 31) & 0x7fffffff); }

inline int32_t key_of(double value) {
  const auto single = static_cast<float>(value);
  int32_t bits = 0;
  std::memcpy(&bits, &single, sizeof bits);
  return order_key(bits);
}

inline double value_of(int32_t key) {
  const int32_t bits = order_key(key);
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double middle(const double* sorted, std::size_t count) {
  return count % 2 == 1 ? sorted[count / 2] : (sorted[count / 2 - 1] + sorted[count / 2]) / 2.0;
}

// The medians of one row from `rows` (count rows of `columns` samples side by side). Samples that are
// all floats exactly (camera frames always are) go through a sorting network that orders a run of
// columns at once, lane by lane, as vector operations on their order keys; a NaN is never a float
// exactly, so it takes the plain sort, as does any other row.
void median_of_row(const std::vector<double>& rows, std::size_t count, std::size_t columns,
                   const std::vector<Comparator>& network, std::vector<int32_t>& lanes, std::vector<double>& values,
                   double* out) {
  if (!exact_in_single(rows.data(), rows.size())) {
    for (std::size_t column = 0; column < columns; ++column) {
      for (std::size_t f = 0; f < count; ++f) values[f] = rows[f * columns + column];
      sort_small(values.data(), count);
      out[column] = middle(values.data(), count);
    }
    return;
  }
  for (std::size_t first = 0; first < columns; first += kLanes) {
    const std::size_t width = std::min(kLanes, columns - first);
    for (std::size_t f = 0; f < count; ++f) {
      int32_t* lane = lanes.data() + f * kLanes;
      const double* samples = rows.data() + f * columns + first;
      for (std::size_t k = 0; k < width; ++k) lane[k] = key_of(samples[k]);
      std::fill(lane + width, lane + kLanes, 0);
    }
    for (const Comparator& step : network)
      order_lanes<kLanes>(lanes.data() + step.low * kLanes, lanes.data() + step.high * kLanes);
    for (std::size_t k = 0; k < width; ++k) {
      const double upper = value_of(lanes[(count / 2) * kLanes + k]);
      out[first + k] = count % 2 == 1 ? upper : (value_of(lanes[(count / 2 - 1) * kLanes + k]) + upper) / 2.0;
    }
  }
}

// Camera frames (16-bit samples with BSCALE 1) that share one whole BZERO: the stored samples are in
// the order of the numbers they stand for, and the network runs on them as they are.
bool in_stored_order(const std::vector<FrameSamples>& frames, std::size_t count) {
  const double zero = frames.front().zero;
  return zero == std::floor(zero) && std::abs(zero) <= 1073741824.0 &&
         std::all_of(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(count),
                     [&](const FrameSamples& frame) {
                       return frame.scaled.size() == 0 && frame.scale == 1.0 && frame.zero == zero;
                     });
}

CORVANE_VECTOR_KERNEL void median_of_stored_row(const std::vector<FrameSamples>& frames, std::size_t count,
                                                Eigen::Index row, const std::vector<Comparator>& network,
                                                std::vector<int16_t>& lanes, double* out) {
  const auto columns = static_cast<std::size_t>(frames.front().columns);
  const std::size_t start = static_cast<std::size_t>(row) * columns;
  const auto zero = static_cast<int32_t>(frames.front().zero);
  for (std::size_t first = 0; first < columns; first += kShortLanes) {
    const std::size_t width = std::min(kShortLanes, columns - first);
    for (std::size_t f = 0; f < count; ++f) {
      int16_t* lane = lanes.data() + f * kShortLanes;
      std::copy_n(frames[f].stored.data() + start + first, width, lane);
      std::fill(lane + width, lane + kShortLanes, int16_t{0});
    }
    for (const Comparator& step : network)
      order_lanes<kShortLanes>(lanes.data() + step.low * kShortLanes, lanes.data() + step.high * kShortLanes);
    const int16_t* upper = lanes.data() + (count / 2) * kShortLanes;
    if (count % 2 == 1) {
      for (std::size_t k = 0; k < width; ++k) out[first + k] = upper[k] + zero;
    } else {
      const int16_t* lower = upper - kShortLanes;
      for (std::size_t k = 0; k < width; ++k)
        out[first + k] = (static_cast<double>(lower[k] + zero) + static_cast<double>(upper[k] + zero)) / 2.0;
    }
  }
}

}  // namespace

FrameSamples& FrameSeries::next() {
  if (size_ == frames_.size()) frames_.emplace_back();
  return frames_[size_++];
}

void FrameSeries::restart() { size_ = 0; }

Image FrameSeries::median() const {
  Image result;
  median(result);
  return result;
}

void FrameSeries::median(Image& result) const {
  assert(size_ > 0);
  const std::size_t count = size_;
  const auto columns = static_cast<std::size_t>(frames_.front().columns);
  const Eigen::Index rows = frames_.front().rows;
  const std::vector<Comparator> network = sorting_network(count);
  result.resize(rows, frames_.front().columns);
  // One row of every frame side by side, so that the samples of one pixel are gathered from cache.
  std::vector<double> row_samples(count * columns);
  std::vector<int32_t> lanes(count * kLanes);
  std::vector<double> values(count);
  const bool stored_order = in_stored_order(frames_, count);
  std::vector<int16_t> short_lanes(stored_order ? count * kShortLanes : 0);
  for (Eigen::Index row = 0; row < rows; ++row) {
    if (stored_order) {
      median_of_stored_row(frames_, count, row, network, short_lanes, &result(row, 0));
      continue;
    }
    for (std::size_t f = 0; f < count; ++f) frames_[f].row(row, row_samples.data() + f * columns);
    median_of_row(row_samples, count, columns, network, lanes, values, &result(row, 0));
  }
}

}  // namespace corvane
