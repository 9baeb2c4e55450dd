// Sums of the planes of a stack: plain, and aligned on the first plane's trace row.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "geometry/geometry.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

TEST(stack_sums, planes_aligned_on_the_first_trace_row_and_the_32_bit_range) {
  ImageI first = ImageI::Zero(6, 3);
  first.row(2).setConstant(10);
  ImageI second = ImageI::Zero(6, 3);
  second.row(4).setConstant(7);  // its trace two rows further
  const FrameStack stack = {first, second};
  const ImageI aligned = aligned_sum(stack, {2, 4});
  EXPECT_TRUE((aligned.row(2) == 17).all()) << aligned;
  EXPECT_EQ(aligned.sum(), 17 * 3);
  EXPECT_TRUE((stack[1] == second).all());  // the stack keeps its planes
  EXPECT_TRUE((sum_planes(stack, "lamp").row(4) == 7).all());

  const ImageI full = ImageI::Constant(2, 2, std::numeric_limits<int32_t>::max());
  testing::expect_stop(
      [&] {
        (void)sum_planes({full, ImageI::Ones(2, 2)}, "lamp");
      },
      {"ERROR: the sum of the lamp planes exceeds the range of 32-bit integers."});
}

// The aligned sum is the sum of the planes moved by vertical_shift, for trace rows above and below the
// first one and moves beyond the image; a sum that leaves the 32-bit range on the way and comes back
// is kept.
TEST(stack_sums, aligned_sum_is_the_sum_of_the_shifted_planes) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int32_t> sample(-1000, 1000);
  const TraceRows traces[] = {{5, 5, 5}, {5, 7, 2}, {0, 11, -3}, {6, 30, 6}};
  for (const TraceRows& trace : traces) {
    FrameStack stack(trace.size(), ImageI(9, 4));
    for (ImageI& plane : stack)
      for (Eigen::Index k = 0; k < plane.size(); ++k) plane.data()[k] = sample(random);
    FrameStack moved = stack;
    Eigen::ArrayXd shifts(static_cast<Eigen::Index>(trace.size()));
    for (std::size_t n = 0; n < trace.size(); ++n)
      shifts[static_cast<Eigen::Index>(n)] = static_cast<double>(trace.front() - trace[n]);
    vertical_shift(moved, shifts, "linear");
    EXPECT_TRUE((aligned_sum(stack, trace) == sum_planes(moved, "target")).all()) << trace[1] << " " << trace[2];
  }
  const int32_t top = std::numeric_limits<int32_t>::max();
  const FrameStack there_and_back = {ImageI::Constant(2, 2, top), ImageI::Constant(2, 2, top),
                                     ImageI::Constant(2, 2, -top)};
  EXPECT_TRUE((sum_planes(there_and_back, "lamp") == top).all());
}

}  // namespace
}  // namespace corvane
