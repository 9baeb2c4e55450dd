#include <gtest/gtest.h>

#include "geometry/geometry.hpp"
#include "geometry/scenes.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::trace_scene;

// A 5 × 5 median flattens the top of a noise-free trace into three equal rows around the row c
// nearest its centre (each holds the smaller neighbour of c); the first of them, c − 1, wins.
TEST(find_posy, one_whole_row_per_plane_in_plane_order) {
  const FrameStack stack = {trace_scene(80, 120, 40.2, 0.0), trace_scene(80, 120, 43.8, 0.0),
                            trace_scene(80, 120, 36.7, 0.0), trace_scene(80, 120, 6.3, 0.0)};
  const FrameStack before = stack;
  // The whole image is searched, not a window.
  EXPECT_EQ(find_posy(stack, 10, 110), (TraceRows{39, 43, 36, 5}));
  for (std::size_t n = 0; n < stack.size(); ++n) EXPECT_TRUE((stack[n] == before[n]).all());
}

TEST(find_posy, ties_give_the_lower_row) {
  ImageI plane = ImageI::Constant(30, 40, 5);
  plane.block(12, 0, 6, 40).setConstant(90);  // rows 12..17 equal, and their medians too
  EXPECT_EQ(find_posy({plane}, 0, 40), TraceRows{12});
}

TEST(find_posy, only_the_filtered_xlimit_columns_count) {
  ImageI plane = trace_scene(60, 100, 20.0, 0.0);
  plane.block(45, 30, 2, 2).setConstant(5'000'000);  // a 2 × 2 cosmic ray: gone under a 5 × 5 median
  plane.block(50, 0, 1, 10).setConstant(5'000'000);  // bright, but left of xlimit
  EXPECT_EQ(find_posy({plane}, 10, 90)[0], 19.0);    // the first row of the median's plateau
}

TEST(find_posy, xlimit_outside_the_image_stops) {
  const FrameStack stack = {ImageI::Zero(20, 50)};
  testing::expect_stop([&] { (void)find_posy(stack, -1, 40); },
                       {"ERROR: xlimit [-1, 40] is not inside the image's 50 columns."});
  testing::expect_stop([&] { (void)find_posy(stack, 10, 51); },
                       {"ERROR: xlimit [10, 51] is not inside the image's 50 columns."});
}

}  // namespace
}  // namespace corvane
