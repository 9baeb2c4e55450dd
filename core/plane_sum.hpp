#pragma once
// The exact sum of integer planes added one at a time.

#include <Eigen/Core>
#include <cstdint>
#include <string>

#include "core/image.hpp"

namespace corvane {

/// Planes of `rows` × `columns` summed one at a time (or row by row), exactly, so that a stack of them
/// need not be held at once. Each sum is kept modulo 2^32 and, once some sum has left the int32
/// range, with a 16-bit count of 2^32: exact for up to 32767 planes (more stop the run), at half the
/// memory of 64-bit sums while the sums stay in range.
class PlaneSum {
 public:
  PlaneSum(Eigen::Index rows, Eigen::Index columns);
  void add(const ImageI& plane);
  void add_row(Eigen::Index row, const int32_t* samples);
  /// The sum as an integer image, which takes over the sum's memory; beyond the 32-bit range it stops
  /// as sum_planes does.
  [[nodiscard]] ImageI total(const std::string& what) &&;

 private:
  int64_t planes_ = 0;
  ImageI low_;  // the sum modulo 2^32, as an int32
  // Per pixel, how many times 2^32 the sum lies above low_ (below when negative); allocated on the
  // first sum that leaves the int32 range.
  Eigen::Array<int16_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> wraps_;
};

}  // namespace corvane
