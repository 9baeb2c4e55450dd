// One frame's reduction a row at a time: the masters subtracted, the flat divided, the store into
// an integer plane with its checks, and the size and exposure checks of the frames.
#include <fmt/format.h>

#include <cmath>

#include "core/run_stop.hpp"
#include "core/vector_kernel.hpp"
#include "reduction/detail/frames.hpp"

namespace corvane::reduction::detail {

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
  for (std::size_t k = 0; k < n; ++k) samples[k] = samples[k] / rounded_divisor(flat[k], bound) * mean;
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

// Truncation toward zero keeps every value strictly between these bounds inside int32; a NaN is outside.
// Both comparisons are made, with no branch, so that a loop of them is vector work.
[[gnu::always_inline]] inline bool truncates_into_int32(double v) {
  return (static_cast<int>(v > -2147483649.0) & static_cast<int>(v < 2147483648.0)) != 0;
}

// Each sample truncated toward zero into out; a value that is not a number or lies beyond the 32-bit
// range is stored as 0. Returns the first such column, or −1. Built twice, it must not throw: an
// exception leaving a function clone ends the program, so its caller stops the run.
CORVANE_VECTOR_KERNEL Eigen::Index truncate_row(const double* samples, int32_t* out, Eigen::Index columns) {
  int outside = 0;
  for (Eigen::Index i = 0; i < columns; ++i) {
    const double v = samples[i];
    // The value is chosen before the conversion, which is then always defined.
    const bool inside = truncates_into_int32(v);
    outside |= static_cast<int>(!inside);
    out[i] = static_cast<int32_t>(inside ? v : 0.0);
  }
  if (outside == 0) return -1;
  for (Eigen::Index column = 0; column < columns; ++column) {
    const double v = samples[column];
    if (!truncates_into_int32(v)) return column;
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
    if (truncates_into_int32(undivided))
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

}  // namespace corvane::reduction::detail
