// Sums of the planes of a stack: the lamp image, and the 2-D sum of the planes aligned on one trace row.
#include <cassert>
#include <cstdint>
#include <string>
#include <utility>

#include "geometry/geometry.hpp"

namespace corvane {

AlignedSum::AlignedSum(Eigen::Index rows, Eigen::Index columns, TraceRows trace_rows, std::string what)
    : sum_(rows, columns),
      trace_rows_(std::move(trace_rows)),
      what_(std::move(what)),
      zeros_(static_cast<std::size_t>(columns), 0) {}

void AlignedSum::add(const ImageI& plane, std::size_t n) {
  const Eigen::Index rows = plane.rows();
  // Trace rows are whole numbers, so moving plane n by trace_rows[0] − trace_rows[n] rows with linear
  // interpolation puts its row r − shift at row r unchanged, and zeros where that row lies outside.
  const Eigen::Index shift = trace_rows_.empty() ? 0 : trace_rows_.front() - trace_rows_[n];
  for (Eigen::Index row = 0; row < rows; ++row) {
    const Eigen::Index from = row - shift;
    sum_.add_row(row, from < 0 || from >= rows ? zeros_.data() : plane.row(from).data());
  }
}

ImageI AlignedSum::finish() { return std::move(sum_).total(what_); }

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
