#pragma once
// The exact sum of integer planes added one at a time.

#include <Eigen/Core>
#include <cstdint>
#include <string>

#include "core/image.hpp"

namespace corvane {

/// Planes of `rows` × `columns` summed one at a time (or row by row), exactly, so that a stack of them
/// need not be held at once. Each sum is kept as its low 32 bits and a 16-bit count of 2^32: exact
/// for up to 32767 planes (more stop the run), at three quarters of the memory of 64-bit sums.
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
  ImageI low_;  // the low 32 bits, as the unsigned word they are read as
  Eigen::Array<int16_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> high_;
};

}  // namespace corvane
