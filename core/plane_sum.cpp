#include "core/plane_sum.hpp"

#include <fmt/format.h>

#include <cassert>
#include <limits>
#include <utility>

#include "core/run_stop.hpp"

namespace corvane {

PlaneSum::PlaneSum(Eigen::Index rows, Eigen::Index columns) : low_(rows, columns), high_(rows, columns) {
  low_.setZero();
  high_.setZero();
}

void PlaneSum::add(const ImageI& plane) {
  assert(plane.rows() == low_.rows() && plane.cols() == low_.cols());
  for (Eigen::Index row = 0; row < plane.rows(); ++row) add_row(row, plane.row(row).data());
}

void PlaneSum::add_row(Eigen::Index row, const int32_t* samples) {
  if (row == 0 && ++planes_ > std::numeric_limits<int16_t>::max())
    stop(fmt::format("ERROR: more than {} planes cannot be summed.", std::numeric_limits<int16_t>::max()));
  int32_t* low = low_.row(row).data();
  int16_t* high = high_.row(row).data();
  for (Eigen::Index c = 0; c < low_.cols(); ++c) {
    // Adding v as the unsigned v + 2^32·[v < 0]: a wrap of the low word carries one 2^32 up.
    const auto before = static_cast<uint32_t>(low[c]);
    const uint32_t sum = before + static_cast<uint32_t>(samples[c]);
    high[c] = static_cast<int16_t>(high[c] + static_cast<int16_t>(sum < before) - static_cast<int16_t>(samples[c] < 0));
    low[c] = static_cast<int32_t>(sum);
  }
}

ImageI PlaneSum::total(const std::string& what) && {
  bool in_range = true;
  for (Eigen::Index i = 0; i < low_.size(); ++i) {
    // In range: a low word of 0 .. 2^31 − 1 with no 2^32 above it, or a negative one with −2^32.
    const int16_t high = high_.data()[i];
    in_range &= high == (low_.data()[i] < 0 ? -1 : 0);
  }
  if (!in_range) stop(fmt::format("ERROR: the sum of the {} planes exceeds the range of 32-bit integers.", what));
  return std::move(low_);
}

}  // namespace corvane
