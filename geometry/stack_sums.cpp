// Sums of the planes of a stack: the lamp image, and the 2-D sum of the planes aligned on one trace row.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cassert>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/run_stop.hpp"
#include "geometry/geometry.hpp"

namespace corvane {

AlignedSum::AlignedSum(Eigen::Index rows, Eigen::Index columns, TraceRows trace_rows, std::string what)
    : sum_(ImageI::Zero(rows, columns)), trace_rows_(std::move(trace_rows)), what_(std::move(what)) {}

void AlignedSum::add(const ImageI& plane, std::size_t n) {
  const Eigen::Index rows = sum_.rows();
  const Eigen::Index columns = sum_.cols();
  assert(plane.rows() == rows && plane.cols() == columns);
  // Trace rows are whole numbers, so moving plane n by trace_rows[0] − trace_rows[n] rows with linear
  // interpolation puts its row r − shift at row r unchanged, and zeros where that row lies outside.
  const Eigen::Index shift = trace_rows_.empty() ? 0 : trace_rows_.front() - trace_rows_[n];
  int64_t largest = 0;
  for (Eigen::Index row = 0; row < rows; ++row) {
    const Eigen::Index from = row - shift;
    if (from < 0 || from >= rows) continue;
    const int32_t* samples = plane.row(from).data();
    int32_t* into = sum_.row(row).data();
    if (wide_.empty()) {
      for (Eigen::Index c = 0; c < columns; ++c) largest = std::max(largest, std::abs(static_cast<int64_t>(samples[c])));
      if (bound_ + largest > std::numeric_limits<int32_t>::max()) {
        // The sums so far are exact: from here on they are taken in 64 bits.
        wide_.assign(sum_.data(), sum_.data() + sum_.size());
      }
    }
    if (wide_.empty()) {
      // Modulo 2^32, exact while the magnitudes added stay within the range.
      for (Eigen::Index c = 0; c < columns; ++c)
        into[c] = static_cast<int32_t>(static_cast<uint32_t>(into[c]) + static_cast<uint32_t>(samples[c]));
    } else {
      int64_t* wide = wide_.data() + row * columns;
      for (Eigen::Index c = 0; c < columns; ++c) wide[c] += samples[c];
    }
  }
  bound_ += largest;
}

ImageI AlignedSum::finish() {
  if (wide_.empty()) return std::move(sum_);
  for (std::size_t k = 0; k < wide_.size(); ++k) {
    const int64_t value = wide_[k];
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
      stop(fmt::format("ERROR: the sum of the {} planes exceeds the range of 32-bit integers.", what_));
    sum_.data()[k] = static_cast<int32_t>(value);
  }
  return std::move(sum_);
}

namespace {

ImageI sum_stack(const FrameStack& stack, TraceRows trace_rows, const std::string& what) {
  assert(!stack.empty());
  AlignedSum sum(stack.rows(0), stack.cols(0), std::move(trace_rows), what);
  for (std::size_t n = 0; n < stack.size(); ++n) sum.add(stack[n], n);
  return sum.finish();
}

}  // namespace

ImageI sum_planes(const FrameStack& stack, const std::string& what) { return sum_stack(stack, {}, what); }

ImageI aligned_sum(const FrameStack& stack, const TraceRows& trace_rows) {
  assert(trace_rows.size() == stack.size());
  return sum_stack(stack, trace_rows, "aligned target");
}

}  // namespace corvane
