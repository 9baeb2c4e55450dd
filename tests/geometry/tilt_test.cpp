#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "geometry/geometry.hpp"
#include "geometry/scenes.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::trace_scene;

double slope_of(double degrees) { return std::tan(degrees * std::numbers::pi / 180.0); }

TEST(compute_tilt, recovers_a_known_tilt_with_its_sign) {
  struct Case {
    const char* name;
    double degrees;
    double centre_row;  // at the middle column
    int x1, x2;
  };
  const Case cases[] = {
      {"higher_at_x1", 0.6, 100.2, 40, 360},
      {"lower_at_x1", -0.45, 99.7, 40, 360},
      {"right_strip_cut_by_the_edge", 0.3, 80.4, 20, 400},  // x2 + 3 > imax: three columns
      {"near_the_bottom", 0.2, 6.1, 30, 370},               // window clipped at row 0
      {"near_the_top", -0.2, 113.3, 30, 370},               // window clipped at row jmax − 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageI image = trace_scene(120, 400, c.centre_row, slope_of(c.degrees));
    const TiltResult tilt = compute_tilt(image, c.x1, c.x2, 20, 20);
    // The strips average six columns of a sampled, median-filtered and truncated profile: their
    // fitted centres carry a few hundredths of a row, over x2 − x1 of at least 320 columns.
    EXPECT_NEAR(tilt.angle, c.degrees, 0.005);
    EXPECT_NEAR(tilt.mean_trace_row, c.centre_row, 1.0);  // an absolute row, wherever the window starts
  }
}

// A 3 × 3 median turns the top of a noise-free trace into a plateau: the row c nearest its centre
// and the neighbour on the centre's side (all three neighbours when the centre is a whole row) take
// the value of that neighbour. The first row of the plateau is the mean trace row.
TEST(compute_tilt, mean_row_is_the_first_row_of_the_largest_sum) {
  struct Case {
    const char* name;
    double centre_row;
    int want_row;
  };
  const Case cases[] = {{"above_a_whole_row", 50.3, 50},
                        {"below_a_whole_row", 50.7, 50},
                        {"plateau_of_three", 50.0, 49},
                        {"near_the_bottom", 4.4, 4},
                        {"near_the_top", 96.6, 96}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TiltResult tilt = compute_tilt(trace_scene(100, 300, c.centre_row, 0.0), 10, 290, 15, 15);
    EXPECT_EQ(tilt.mean_trace_row, c.want_row);
    // Parallel to the rows: the two fits differ only in their start width, and stop within their
    // √ε tolerance of the same centre.
    EXPECT_NEAR(tilt.angle, 0.0, 1e-6);
  }
}

TEST(compute_tilt, ties_give_the_lower_row) {
  // A trace whose two top rows are equal everywhere, before and after the median.
  ImageI image = ImageI::Constant(60, 100, 10);
  const int profile[] = {100, 300, 500, 500, 300, 100};
  for (int k = 0; k < 6; ++k) image.row(28 + k).setConstant(profile[k]);
  const TiltResult tilt = compute_tilt(image, 5, 95, 10, 10);
  EXPECT_EQ(tilt.mean_trace_row, 30);
  EXPECT_NEAR(tilt.angle, 0.0, 1e-6);
}

TEST(compute_tilt, median_filter_ignores_a_hot_pixel_inside_xlimit) {
  ImageI image = trace_scene(100, 300, 40.3, 0.0);
  image(80, 150) = 2'000'000;  // alone it outweighs the whole trace's row sum
  EXPECT_EQ(compute_tilt(image, 10, 290, 15, 15).mean_trace_row, 40);
}

TEST(compute_tilt, central_band_is_sixty_columns_from_the_exact_half) {
  // xlimit away from the band, so the band reads unfiltered samples; a bright pair of pixels at
  // row 50 wins the band only when its column is in it.
  struct Case {
    const char* name;
    int columns, column;
    int want_row;
  };
  const Case cases[] = {{"odd_first_in", 1001, 470, 50},  {"odd_last_in", 1001, 529, 50},
                        {"odd_before", 1001, 469, 60},    {"odd_after", 1001, 530, 60},
                        {"even_first_in", 1000, 470, 50}, {"even_last_in", 1000, 529, 50},
                        {"even_before", 1000, 469, 60},   {"even_after", 1000, 530, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageI image = trace_scene(120, c.columns, 60.3, 0.0);
    image(50, c.column) = 1'000'000;
    image(51, c.column) = 1'000'000;
    EXPECT_EQ(compute_tilt(image, 100, 400, 20, 20).mean_trace_row, c.want_row);
  }
}

TEST(compute_tilt, extents_are_truncated_toward_zero) {
  // below 2.9 → 2 and above 3.9 → 3: the window is rows p − 2 .. p + 2, five rows, the brightest
  // band row p + 2 included; with above 2.9 it would be left out.
  ImageI image = trace_scene(60, 200, 30.3, 0.0, 1.5);
  image.block(32, 90, 1, 30) += 1'000'000;  // outside xlimit: only the band sees it
  EXPECT_EQ(compute_tilt(image, 130, 190, 2.9, 3.9).mean_trace_row, 32);
  EXPECT_EQ(compute_tilt(image, 130, 190, 2.9, 2.9).mean_trace_row, 30);
}

TEST(compute_tilt_angle, measures_the_sum_of_the_planes) {
  const ImageI faint = trace_scene(120, 400, 70.3, slope_of(0.4), 2.0, 300.0);
  const FrameStack stack = {faint, faint, faint};
  const TiltResult from_stack = compute_tilt_angle(stack, 30, 370, 20, 20);
  const TiltResult from_sum = compute_tilt(ImageI(faint * 3), 30, 370, 20, 20);
  EXPECT_EQ(from_stack.angle, from_sum.angle);
  EXPECT_EQ(from_stack.mean_trace_row, from_sum.mean_trace_row);
  EXPECT_NEAR(from_stack.angle, 0.4, 0.005);
}

TEST(compute_tilt, limits_that_leave_the_image_stop) {
  const ImageI image = trace_scene(50, 100, 25.3, 0.0);
  testing::expect_stop([&] { (void)compute_tilt(image, 2, 90, 10, 10); },
                       {"ERROR: xlimit starts at column 2, below 3: the tilt strip would start before the first "
                        "column."});
  testing::expect_stop([&] { (void)compute_tilt(image, 10, 101, 10, 10); },
                       {"ERROR: xlimit [10, 101] is not inside the image's 100 columns."});
  testing::expect_stop([&] { (void)compute_tilt(trace_scene(50, 59, 25.0, 0.0), 5, 50, 10, 10); },
                       {"ERROR: The image has 59 columns, fewer than the 60 central columns of the mean trace row."});
  testing::expect_stop([&] { (void)compute_tilt(image, 10, 90, 1, 1); },
                       {"ERROR: The trace search window around row 25 holds 2 rows: at least 3 are needed."});
  testing::expect_stop([&] { (void)compute_tilt(image, 10, 90, -5, 1); },
                       {"ERROR: The trace search window around row 25 holds 0 rows: at least 3 are needed."});
}

TEST(compute_tilt, a_trace_the_model_cannot_fit_stops_naming_it) {
  // Two equal rows and nothing beside them: the fit chases an ever narrower, taller Gaussian.
  ImageI image = ImageI::Zero(40, 100);
  image.block(20, 0, 2, 100).setConstant(100);
  testing::expect_stop([&] { (void)compute_tilt(image, 10, 90, 10, 10); },
                       {"ERROR: Gaussian fit of the trace at column 10 (xlimit x1) failed: no convergence within "
                        "800 evaluations."});
}

}  // namespace
}  // namespace corvane
