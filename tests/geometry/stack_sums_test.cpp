// Sums of the planes of a stack: plain, and aligned on the first plane's trace row.
#include <gtest/gtest.h>

#include <limits>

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

}  // namespace
}  // namespace corvane
