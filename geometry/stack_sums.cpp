// Sums of the planes of a stack: the lamp image, and the 2-D sum of the planes aligned on one trace row.
#include <cassert>
#include <cstdint>
#include <string>
#include <utility>

#include "geometry/geometry.hpp"

namespace corvane {

AlignedSum::AlignedSum(Eigen::Index rows, Eigen::Index columns, std::string what)
    : sum_(rows, columns), what_(std::move(what)), zeros_(static_cast<std::size_t>(columns), 0) {}

void AlignedSum::add(const ImageI& plane, int64_t shift) {
  const Eigen::Index rows = plane.rows();
  // Trace rows are whole numbers, so moving a plane by the difference of two of them with linear
  // interpolation puts its row r − shift at row r unchanged, and zeros where that row lies outside.
  for (Eigen::Index row = 0; row < rows; ++row) {
    const int64_t from = row - shift;
    sum_.add_row(row, from < 0 || from >= rows ? zeros_.data() : plane.row(from).data());
  }
}

ImageI AlignedSum::finish() { return std::move(sum_).total(what_); }

namespace {

ImageI sum_stack(const FrameStack& stack, const TraceRows& trace_rows, const std::string& what) {
  assert(!stack.empty());
  AlignedSum sum(stack.rows(0), stack.cols(0), what);
  for (std::size_t n = 0; n < stack.size(); ++n)
    sum.add(stack[n], trace_rows.empty() ? 0 : trace_rows[0] - trace_rows[n]);
  return sum.finish();
}

}  // namespace

ImageI sum_planes(const FrameStack& stack, const std::string& what) { return sum_stack(stack, {}, what); }

ImageI aligned_sum(const FrameStack& stack, const TraceRows& trace_rows) {
  assert(trace_rows.size() == stack.size());
  return sum_stack(stack, trace_rows, "aligned target");
}

}  // namespace corvane
