// The master frames as the row kernels read them: single precision where that is exact, and the
// division by the master flat with its two means.
#include <algorithm>
#include <cmath>

#include "reduction/detail/masters.hpp"
#include "reduction/reduction.hpp"

namespace corvane {

namespace reduction::detail {

bool exact_in_single(const double* samples, std::size_t count) {
  bool exact = true;
  for (std::size_t i = 0; i < count; ++i) exact &= static_cast<double>(static_cast<float>(samples[i])) == samples[i];
  return exact;
}

}  // namespace reduction::detail

using reduction::detail::exact_in_single;
using reduction::detail::rounded_divisor;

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
  return rounds_ ? rounded_divisor(sample, zero_bound_) : sample;
}


ReducedTarget::ReducedTarget() = default;
ReducedTarget::ReducedTarget(ReducedTarget&&) noexcept = default;
ReducedTarget& ReducedTarget::operator=(ReducedTarget&&) noexcept = default;
ReducedTarget::~ReducedTarget() = default;
void ReducedTarget::release_lamp_masters() { lamp_masters.reset(); }

}  // namespace corvane
