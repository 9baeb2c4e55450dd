#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "core/run_stop.hpp"
#include "core/sorting_network.hpp"
#include "fitsio/fitsio.hpp"
#include "reduction/detail/frames.hpp"

namespace corvane::reduction::detail {

namespace {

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

// A float as a 32-bit integer of the same order: positive floats keep their bits, negative ones have
// their magnitude bits flipped (−0 comes just before +0). The mapping is its own inverse.
inline int32_t order_key(int32_t bits) { return bits ^ ((bits >> 31) & 0x7fffffff); }

int32_t key_of(float value) {
  int32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return order_key(bits);
}

float value_of(int32_t key) {
  const int32_t bits = order_key(key);
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool exact_in_single(const Image& frame) {
  const double* samples = frame.data();
  for (Eigen::Index i = 0; i < frame.size(); ++i) {
    if (static_cast<double>(static_cast<float>(samples[i])) != samples[i]) return false;
  }
  return true;
}

}  // namespace

void check_same_size(SizeReference& reference, const Image& image, const std::string& file) {
  if (!reference.set()) {
    reference = SizeReference{image.rows(), image.cols(), file};
    return;
  }
  if (image.rows() == reference.rows && image.cols() == reference.columns) return;
  stop(fmt::format("ERROR: incompatible images size: {} holds {} x {} pixels, {} {} x {}.", file, image.cols(),
                   image.rows(), reference.file, reference.columns, reference.rows));
}

double dark_exposure_time(const Header& header, const std::string& file) {
  const double time = exposure_time(header, file);
  if (time == 0.0) stop(fmt::format("ERROR: {} has an exposure time of 0: the dark cannot be scaled.", file));
  return time;
}

Image& subtract_masters(Image& frame, const Image* offset, const Image* dark, double coefficient) {
  if (offset != nullptr && dark != nullptr) {
    frame = frame - *offset - coefficient * *dark;
  } else if (offset != nullptr) {
    frame -= *offset;
  } else if (dark != nullptr) {
    frame -= coefficient * *dark;
  }
  return frame;
}

Image& FlatDivision::apply(Image& frame) {
  assert(frame.rows() == flat_.rows() && frame.cols() == flat_.cols());
  double mean = mean_after_;
  if (!zeros_replaced_) {
    // The first mean counts the zero samples as 0; from then on they are 1 and the flat is fixed.
    mean = flat_.mean();
    const bool had_zeros = (flat_ == 0.0).any();
    flat_ = (flat_ == 0.0).select(1.0, flat_);
    mean_after_ = had_zeros ? flat_.mean() : mean;
    zeros_replaced_ = true;
  }
  frame = frame / flat_ * mean;
  return frame;
}

ImageI to_plane(const Image& frame, const std::string& file) {
  ImageI plane(frame.rows(), frame.cols());
  const double* in = frame.data();
  int32_t* out = plane.data();
  for (Eigen::Index i = 0; i < frame.size(); ++i) {
    const double v = in[i];
    // Truncation toward zero keeps every value strictly between these bounds inside int32.
    if (!(v > -2147483649.0 && v < 2147483648.0)) {
      const Eigen::Index row = i / frame.cols();
      const Eigen::Index column = i % frame.cols();
      if (std::isnan(v))
        stop(fmt::format("ERROR: {}: the reduced sample at row {}, column {} is not a number.", file, row, column));
      stop(fmt::format("ERROR: {}: the reduced sample at row {}, column {} is {}, beyond the 32-bit integer range.",
                       file, row, column, v));
    }
    out[i] = static_cast<int32_t>(v);
  }
  return plane;
}

void FrameSeries::add(const Image& frame) {
  if (frames_.empty()) {
    rows_ = frame.rows();
    columns_ = frame.cols();
  }
  assert(frame.rows() == rows_ && frame.cols() == columns_);
  Stored stored;
  if (exact_in_single(frame)) {
    stored.keys.resize(static_cast<std::size_t>(frame.size()));
    const double* in = frame.data();
    for (std::size_t i = 0; i < stored.keys.size(); ++i) stored.keys[i] = key_of(static_cast<float>(in[i]));
  } else {
    stored.exact = frame;
  }
  frames_.push_back(std::move(stored));
}

Image FrameSeries::median() const {
  assert(!frames_.empty());
  const bool all_single =
      std::all_of(frames_.begin(), frames_.end(), [](const Stored& frame) { return frame.exact.size() == 0; });
  return all_single ? median_of_singles() : median_of_exact();
}

// Camera frames: a sorting network orders the samples of a run of columns at once, lane by lane, as
// vector operations on their order keys.
Image FrameSeries::median_of_singles() const {
  const std::size_t count = frames_.size();
  const auto columns = static_cast<std::size_t>(columns_);
  const std::vector<Comparator> network = sorting_network(count);
  Image result(rows_, columns_);
  std::vector<int32_t> lanes(count * kLanes);
  for (Eigen::Index row = 0; row < rows_; ++row) {
    const std::size_t start = static_cast<std::size_t>(row) * columns;
    double* out = &result(row, 0);
    for (std::size_t first = 0; first < columns; first += kLanes) {
      const std::size_t width = std::min(kLanes, columns - first);
      for (std::size_t f = 0; f < count; ++f) {
        int32_t* lane = lanes.data() + f * kLanes;
        std::copy_n(frames_[f].keys.data() + start + first, width, lane);
        std::fill(lane + width, lane + kLanes, 0);
      }
      for (const Comparator& step : network)
        order_lanes<kLanes>(lanes.data() + step.low * kLanes, lanes.data() + step.high * kLanes);
      const int32_t* middle = lanes.data() + (count / 2) * kLanes;
      if (count % 2 == 1) {
        for (std::size_t k = 0; k < width; ++k) out[first + k] = value_of(middle[k]);
      } else {
        const int32_t* below = middle - kLanes;
        for (std::size_t k = 0; k < width; ++k)
          out[first + k] = (static_cast<double>(value_of(below[k])) + static_cast<double>(value_of(middle[k]))) / 2.0;
      }
    }
  }
  return result;
}

Image FrameSeries::median_of_exact() const {
  const std::size_t count = frames_.size();
  const auto columns = static_cast<std::size_t>(columns_);
  Image result(rows_, columns_);
  // One row of every frame side by side, so that the samples of one pixel are gathered from cache.
  std::vector<double> rows(count * columns);
  std::vector<double> values(count);
  for (Eigen::Index row = 0; row < rows_; ++row) {
    const std::size_t start = static_cast<std::size_t>(row) * columns;
    for (std::size_t f = 0; f < count; ++f) {
      const Stored& frame = frames_[f];
      double* target = rows.data() + f * columns;
      if (frame.exact.size() == 0) {
        for (std::size_t k = 0; k < columns; ++k) target[k] = value_of(frame.keys[start + k]);
      } else {
        std::copy_n(frame.exact.data() + start, columns, target);
      }
    }
    double* out = &result(row, 0);
    for (std::size_t column = 0; column < columns; ++column) {
      for (std::size_t f = 0; f < count; ++f) values[f] = rows[f * columns + column];
      sort_small(values.data(), count);
      out[column] = count % 2 == 1 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2.0;
    }
  }
  return result;
}

}  // namespace corvane::reduction::detail
