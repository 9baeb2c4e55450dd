#include "core/plane_sum.hpp"

#include <fmt/format.h>

#include <cassert>
#include <limits>
#include <utility>

#include "core/run_stop.hpp"
#include "core/vector_kernel.hpp"

namespace corvane {

namespace {

// Whether a + b, in 32-bit two's complement as r, left the int32 range: a and b of one sign and r of
// the other.
[[gnu::always_inline]] inline int32_t overflow_sign(int32_t a, int32_t b, int32_t r) { return (a ^ r) & (b ^ r); }

[[gnu::always_inline]] inline int32_t wrapping_sum(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Adds samples into low modulo 2^32; returns whether some sum left the int32 range. Built twice, it
// must not throw.
CORVANE_VECTOR_KERNEL bool add_modulo(int32_t* __restrict low, const int32_t* __restrict samples, Eigen::Index n) {
  int32_t left = 0;
  for (Eigen::Index c = 0; c < n; ++c) {
    const int32_t r = wrapping_sum(low[c], samples[c]);
    left |= overflow_sign(low[c], samples[c], r);
    low[c] = r;
  }
  return left < 0;
}

// After add_modulo, counts the sums that left the range into the wraps: up for a positive sample,
// down for a negative one. The low word before the sum is low − sample, modulo 2^32.
void count_wraps(const int32_t* low, const int32_t* samples, int16_t* wraps, Eigen::Index n) {
  for (Eigen::Index c = 0; c < n; ++c) {
    const int32_t before = static_cast<int32_t>(static_cast<uint32_t>(low[c]) - static_cast<uint32_t>(samples[c]));
    if (overflow_sign(before, samples[c], low[c]) < 0)
      wraps[c] = static_cast<int16_t>(wraps[c] + (samples[c] > 0 ? 1 : -1));
  }
}

}  // namespace

PlaneSum::PlaneSum(Eigen::Index rows, Eigen::Index columns) : low_(rows, columns) { low_.setZero(); }

void PlaneSum::add(const ImageI& plane) {
  assert(plane.rows() == low_.rows() && plane.cols() == low_.cols());
  for (Eigen::Index row = 0; row < plane.rows(); ++row) add_row(row, plane.row(row).data());
}

void PlaneSum::add_row(Eigen::Index row, const int32_t* samples) {
  if (row == 0 && ++planes_ > std::numeric_limits<int16_t>::max())
    stop(fmt::format("ERROR: more than {} planes cannot be summed.", std::numeric_limits<int16_t>::max()));
  int32_t* low = low_.row(row).data();
  const Eigen::Index columns = low_.cols();
  // The low word takes the sum modulo 2^32; a sum that leaves the int32 range moves 2^32 up or down
  // into the wraps, which exist only once that has happened.
  if (!add_modulo(low, samples, columns)) return;
  if (wraps_.size() == 0) {
    wraps_.resize(low_.rows(), low_.cols());
    wraps_.setZero();
  }
  count_wraps(low, samples, wraps_.row(row).data(), columns);
}

ImageI PlaneSum::total(const std::string& what) && {
  // The sum is low + 2^32 × wraps with low in the int32 range: in range where no wrap is left.
  const bool in_range = wraps_.size() == 0 || (wraps_ == 0).all();
  if (!in_range) stop(fmt::format("ERROR: the sum of the {} planes exceeds the range of 32-bit integers.", what));
  return std::move(low_);
}

}  // namespace corvane
