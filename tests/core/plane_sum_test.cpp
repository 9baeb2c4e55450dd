#include "core/plane_sum.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <utility>

#include "support/test_support.hpp"

namespace corvane {
namespace {

constexpr int32_t kTop = std::numeric_limits<int32_t>::max();
constexpr int32_t kBottom = std::numeric_limits<int32_t>::min();

// The sum against 64-bit sums: random planes, sums that leave the 32-bit range and come back (up or
// down, by whole planes or by rows), and sums that end outside it. Rows of 37 take the vector lanes
// and the tail alike.
TEST(plane_sum, exact_whenever_the_total_is_in_range) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> sample(kBottom, kTop);
  FrameStack planes(6, ImageI(3, 37));
  for (ImageI& plane : planes)
    for (Eigen::Index k = 0; k < plane.size(); ++k) plane.data()[k] = sample(random) / 8;
  planes.push_back(ImageI::Constant(3, 37, kTop));
  planes.push_back(ImageI::Constant(3, 37, kTop));
  planes.push_back(ImageI::Constant(3, 37, -kTop));
  planes.push_back(ImageI::Constant(3, 37, -kTop));
  planes.push_back(ImageI::Constant(3, 37, kBottom));
  planes.push_back(ImageI::Constant(3, 37, kTop));
  PlaneSum sum(3, 37);
  Eigen::Array<int64_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> want =
      Eigen::Array<int64_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>::Zero(3, 37);
  for (std::size_t n = 0; n < planes.size(); ++n) {
    if (n % 2 == 0) {
      sum.add(planes[n]);
    } else {
      for (Eigen::Index row = 2; row >= 0; --row) sum.add_row(row, planes[n].row(row).data());
    }
    want += planes[n].cast<int64_t>();
  }
  ASSERT_TRUE((want >= kBottom && want <= kTop).all());
  EXPECT_TRUE((std::move(sum).total("lamp").cast<int64_t>() == want).all());
}

TEST(plane_sum, a_total_beyond_the_range_stops) {
  for (const int32_t extreme : {kTop, kBottom}) {
    PlaneSum sum(2, 2);
    sum.add(ImageI::Constant(2, 2, extreme));
    ImageI nudge = ImageI::Zero(2, 2);
    nudge(1, 0) = extreme > 0 ? 1 : -1;
    sum.add(nudge);
    testing::expect_stop([&] { (void)std::move(sum).total("lamp"); },
                         {"ERROR: the sum of the lamp planes exceeds the range of 32-bit integers."});
  }
}

}  // namespace
}  // namespace corvane
