#include "core/plane_sum.hpp"

#include <fmt/format.h>

#include <cassert>
#include <limits>
#include <utility>

#include "core/run_stop.hpp"

namespace corvane {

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
  int wrapped = 0;
  for (Eigen::Index c = 0; c < columns; ++c) {
    const int64_t sum = int64_t{low[c]} + samples[c];
    wrapped |= static_cast<int>(sum != static_cast<int32_t>(sum));
  }
  if (wrapped != 0) {
    if (wraps_.size() == 0) {
      wraps_.resize(low_.rows(), low_.cols());
      wraps_.setZero();
    }
    int16_t* wraps = wraps_.row(row).data();
    for (Eigen::Index c = 0; c < columns; ++c) {
      const int64_t sum = int64_t{low[c]} + samples[c];
      wraps[c] = static_cast<int16_t>(wraps[c] + (sum > std::numeric_limits<int32_t>::max()) -
                                      (sum < std::numeric_limits<int32_t>::min()));
    }
  }
  for (Eigen::Index c = 0; c < columns; ++c)
    low[c] = static_cast<int32_t>(static_cast<uint32_t>(low[c]) + static_cast<uint32_t>(samples[c]));
}

ImageI PlaneSum::total(const std::string& what) && {
  // The sum is low + 2^32 × wraps with low in the int32 range: in range where no wrap is left.
  const bool in_range = wraps_.size() == 0 || (wraps_ == 0).all();
  if (!in_range) stop(fmt::format("ERROR: the sum of the {} planes exceeds the range of 32-bit integers.", what));
  return std::move(low_);
}

}  // namespace corvane
