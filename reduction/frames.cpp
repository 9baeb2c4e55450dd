#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "core/run_stop.hpp"
#include "core/sorting_network.hpp"
#include "core/vector_kernel.hpp"
#include "reduction/detail/frames.hpp"

namespace corvane {

namespace {

bool exact_in_single(const double* samples, std::size_t count) {
  bool exact = true;
  for (std::size_t i = 0; i < count; ++i) exact &= static_cast<double>(static_cast<float>(samples[i])) == samples[i];
  return exact;
}

}  // namespace

MasterFrame::MasterFrame(Image image) { *this = from(image); }

MasterFrame MasterFrame::from(Image& image) {
  MasterFrame master;
  master.rows_ = image.rows();
  master.columns_ = image.cols();
  const auto count = static_cast<std::size_t>(image.size());
  if (exact_in_single(image.data(), count)) {
    master.single_.assign(image.data(), image.data() + count);
  } else {
    master.exact_ = std::move(image);
    image = Image();
  }
  return master;
}

MasterFrame MasterFrame::rounded(const Image& image) {
  MasterFrame master;
  master.rows_ = image.rows();
  master.columns_ = image.cols();
  master.single_.assign(image.data(), image.data() + image.size());  // rounded to nearest
  return master;
}

void MasterFrame::row(Eigen::Index r, double* out) const {
  if (exact_.size() != 0) {
    std::copy_n(&exact_(r, 0), columns_, out);
  } else {
    std::copy_n(single_.data() + r * columns_, columns_, out);
  }
}

Image MasterFrame::image() const {
  Image whole(rows_, columns_);
  for (Eigen::Index r = 0; r < rows_; ++r) row(r, &whole(r, 0));
  return whole;
}

}  // namespace corvane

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

void check_same_size(SizeReference& reference, Eigen::Index rows, Eigen::Index columns, const std::string& file) {
  if (!reference.set()) {
    reference = SizeReference{rows, columns, file};
    return;
  }
  if (rows == reference.rows && columns == reference.columns) return;
  stop(fmt::format("ERROR: incompatible images size: {} holds {} x {} pixels, {} {} x {}.", file, columns, rows,
                   reference.file, reference.columns, reference.rows));
}

double dark_exposure_time(const Header& header, const std::string& file) {
  const double time = exposure_time(header, file);
  if (time == 0.0) stop(fmt::format("ERROR: {} has an exposure time of 0: the dark cannot be scaled.", file));
  return time;
}

}  // namespace corvane::reduction::detail

namespace corvane {

FlatDivision::FlatDivision(Image flat) {
  const std::array<double, 2> both = means(flat);
  first_mean_ = both[0];
  later_mean_ = both[1];
  zero_bound_ = zero_bound(first_mean_);
  flat_ = MasterFrame(std::move(flat));
}

// A sample that is 0 up to the rounding of the arithmetic that made the flat (the unlit rows of a
// slit flat, offset and dark subtracted) counts as 0: divided by it, a frame would leave every range.
std::array<double, 2> FlatDivision::means(Image& flat) {
  const double first = flat.mean();
  const auto zeros = flat.abs() <= zero_bound(first);
  const bool had_zeros = zeros.any();
  flat = zeros.select(1.0, flat);
  return {first, had_zeros ? flat.mean() : first};
}

FlatDivision FlatDivision::rounded(const std::array<double, 2>& rounded_means) && {
  FlatDivision division;
  division.first_mean_ = rounded_means[0];
  division.later_mean_ = rounded_means[1];
  division.zero_bound_ = zero_bound(rounded_means[0]);
  division.flat_ = std::move(flat_);
  division.rounds_ = true;
  return division;
}

double FlatDivision::divisor(Eigen::Index row, Eigen::Index column) const {
  const double* exact = flat_.exact_row(row);
  const double sample = exact != nullptr ? exact[column] : static_cast<double>(flat_.single_row(row)[column]);
  if (!rounds_) return sample;
  const auto single = static_cast<double>(static_cast<float>(sample));
  return std::abs(single) <= zero_bound_ ? 1.0 : single;
}

}  // namespace corvane

namespace corvane::reduction::detail {

RowReduction::RowReduction(const MasterFrame* offset, const MasterFrame* dark, double dark_coefficient,
                           const FlatDivision* division, bool first_frame, Eigen::Index columns)
    : offset_(offset),
      dark_(dark),
      coefficient_(dark_coefficient),
      division_(division),
      mean_(division != nullptr ? division->mean(first_frame) : 0.0),
      columns_(static_cast<std::size_t>(columns)),
      samples_(columns_) {}

namespace {

// The master rows are read where they are held, floats or doubles, each sample widened to a double
// as it is used: the same values, and the same operations in the same order, as frame − O − c·D and
// frame / F × m on whole images of doubles. They are inlined, so that they take the instruction set
// of the kernel that calls them.
template <class Offset, class Dark>
[[gnu::always_inline]] inline void subtract_both(double* samples, const Offset* offset, const Dark* dark, double c,
                                                 std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    samples[k] = samples[k] - static_cast<double>(offset[k]) - c * static_cast<double>(dark[k]);
}

template <class Offset>
[[gnu::always_inline]] inline void subtract_offset(double* samples, const Offset* offset, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) samples[k] -= static_cast<double>(offset[k]);
}

template <class Dark>
[[gnu::always_inline]] inline void subtract_dark(double* samples, const Dark* dark, double c, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) samples[k] -= c * static_cast<double>(dark[k]);
}

template <class Flat>
[[gnu::always_inline]] inline void divide_by(double* samples, const Flat* flat, double mean, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) samples[k] = samples[k] / static_cast<double>(flat[k]) * mean;
}

// The division by the flat as its file holds it: a zero of the flat is 1 already, and a sample that
// rounds to zero (up to the bound of the rounded flat) becomes 1 as well.
template <class Flat>
[[gnu::always_inline]] inline void divide_by_rounded(double* samples, const Flat* flat, double mean, double bound,
                                                     std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const auto single = static_cast<double>(static_cast<float>(flat[k]));
    samples[k] = samples[k] / (std::abs(single) <= bound ? 1.0 : single) * mean;
  }
}

// Calls `action` with the row of `master` as the type it is held in.
template <class Action>
[[gnu::always_inline]] inline void with_row(const MasterFrame& master, Eigen::Index row, Action&& action) {
  if (const float* single = master.single_row(row)) {
    action(single);
  } else {
    action(master.exact_row(row));
  }
}

}  // namespace

CORVANE_VECTOR_KERNEL void RowReduction::subtract(double* samples, Eigen::Index row) {
  const double c = coefficient_;
  const std::size_t n = columns_;
  if (offset_ != nullptr && dark_ != nullptr) {
    with_row(*offset_, row, [&](const auto* offset) {
      with_row(*dark_, row, [&](const auto* dark) { subtract_both(samples, offset, dark, c, n); });
    });
  } else if (offset_ != nullptr) {
    with_row(*offset_, row, [&](const auto* offset) { subtract_offset(samples, offset, n); });
  } else if (dark_ != nullptr) {
    with_row(*dark_, row, [&](const auto* dark) { subtract_dark(samples, dark, c, n); });
  }
}

CORVANE_VECTOR_KERNEL void RowReduction::divide(double* samples, Eigen::Index row) {
  if (division_ == nullptr) return;
  with_row(division_->flat(), row, [&](const auto* flat) {
    if (division_->rounds()) {
      divide_by_rounded(samples, flat, mean_, division_->zero_bound(), columns_);
    } else {
      divide_by(samples, flat, mean_, columns_);
    }
  });
}

void RowReduction::reduce_row(const FrameSamples& frame, Eigen::Index row, int32_t* out, const std::string& file) {
  frame.row(row, samples_.data());
  subtract(samples_.data(), row);
  divide(samples_.data(), row);
  store_row(samples_.data(), out, frame.columns, row, file, this);
}

namespace {

// Each sample truncated toward zero into out; a value that is not a number or lies beyond the 32-bit
// range is stored as 0. Returns the first such column, or −1. Built twice, it must not throw: an
// exception leaving a function clone ends the program, so its caller stops the run.
CORVANE_VECTOR_KERNEL Eigen::Index truncate_row(const double* samples, int32_t* out, Eigen::Index columns) {
  bool in_range = true;
  for (Eigen::Index i = 0; i < columns; ++i) {
    // Truncation toward zero keeps every value strictly between these bounds inside int32.
    const double v = samples[i];
    const bool inside = v > -2147483649.0 && v < 2147483648.0;
    in_range &= inside;
    out[i] = inside ? static_cast<int32_t>(v) : 0;
  }
  if (in_range) return -1;
  for (Eigen::Index column = 0; column < columns; ++column) {
    const double v = samples[column];
    if (!(v > -2147483649.0 && v < 2147483648.0)) return column;
  }
  return -1;
}

}  // namespace

void store_row(const double* samples, int32_t* out, Eigen::Index columns, Eigen::Index row, const std::string& file,
               const RowReduction* reduction) {
  const Eigen::Index column = truncate_row(samples, out, columns);
  if (column < 0) return;
  const double v = samples[column];
  if (std::isnan(v))
    stop(fmt::format("ERROR: {}: the reduced sample at row {}, column {} is not a number.", file, row, column));
  const std::string beyond =
      fmt::format("ERROR: {}: the reduced sample at row {}, column {} is {}, beyond the 32-bit integer range", file,
                  row, column, v);
  if (reduction != nullptr && reduction->division() != nullptr) {
    // The value before the division: inside the range, it is the flat that threw it out.
    const double flat = reduction->division()->divisor(row, column);
    const double undivided = v * flat / reduction->mean();
    if (undivided > -2147483649.0 && undivided < 2147483648.0)
      stop(fmt::format("{}: the master flat is {} there, too close to 0 to divide by.", beyond, flat));
  }
  stop(beyond + ".");
}

ImageI to_plane(const Image& frame, const std::string& file) {
  ImageI plane(frame.rows(), frame.cols());
  for (Eigen::Index row = 0; row < frame.rows(); ++row)
    store_row(&frame(row, 0), &plane(row, 0), frame.cols(), row, file);
  return plane;
}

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

}  // namespace corvane::reduction::detail
