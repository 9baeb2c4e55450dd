/*
 * Tests compute_slant, which measures in degrees how far a lamp line leans from the columns,
 * between two measuring rows and within a window around a given column. Scenes with one line of
 * known slope are compared with atan(slope), including windows and strips clipped by the image
 * edges. Further checks cover an exact zero for an upright line, that the last column is never
 * read, and the messages for rows or windows that leave the image.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "geometry/geometry.hpp"
#include "geometry/scenes.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::line_scene;

// The slope is in columns per row; for example, 0.01 gives about 0.573°.
double degrees_of(double slope) { return std::atan(slope) * 180.0 / std::numbers::pi; }

TEST(compute_slant, recovers_a_known_slant_with_its_sign) {
  struct Case {
    const char* name;
    int columns;
    double line_column;  // at row 100
    int posx;
    double slope;  // columns lost per row
    int p1, p2;
  };
  const Case cases[] = {
      {"one_column_over_100_rows", 300, 150.0, 150, 0.01, 50, 150},
      {"higher_at_p1", 300, 150.3, 152, 0.02, 40, 160},
      {"lower_at_p1", 300, 149.6, 148, -0.015, 40, 160},
      {"window_cut_at_column_0", 300, 20.2, 20, 0.01, 50, 150},                // posx < 50
      {"window_cut_before_the_last_column", 200, 180.0, 181, -0.01, 50, 150},  // posx + 50 > imax − 1
      {"strip_at_p2_cut_by_the_last_row", 300, 150.0, 150, 0.012, 60, 198},    // p2 + 3 > jmax
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageI image = line_scene(200, c.columns, {c.line_column}, 100.0, c.slope);
    // Sampled, truncated line profiles: their fitted centres agree to about 0.01 column, over at
    // least 100 rows.
    EXPECT_NEAR(compute_slant(image, c.posx, c.p1, c.p2), degrees_of(c.slope), 0.01);
  }
}

TEST(compute_slant, line_parallel_to_the_columns_gives_exactly_zero) {
  // Both measuring rows see identical profiles, so their centres match bit for bit and the angle
  // is exactly zero, not merely close.
  EXPECT_EQ(compute_slant(line_scene(200, 300, {140.4}, 100.0, 0.0), 140, 40, 160), 0.0);
}

TEST(compute_slant, last_column_never_enters_the_window) {
  ImageI image = line_scene(200, 200, {170.0}, 100.0, 0.0);
  image.col(199).setConstant(1'000'000);  // would become the start centre if it were in the window
  // The window around 175 would reach column 225, past column 199. An exact zero shows column
  // 199's bright value was never used.
  EXPECT_EQ(compute_slant(image, 175, 40, 160), 0.0);
}

TEST(compute_slant, rows_and_window_that_leave_the_image_stop) {
  const ImageI image = line_scene(100, 120, {60.0}, 50.0, 0.0);
  testing::expect_stop([&] { (void)compute_slant(image, 60, 2, 80); },
                       {"ERROR: The slant measuring row 2 is below 3: its strip would start before the first row."});
  testing::expect_stop([&] { (void)compute_slant(image, 60, 50, 50); },
                       {"ERROR: The slant measuring rows 50 and 50 are not in increasing order."});
  testing::expect_stop([&] { (void)compute_slant(image, 60, 20, 100); },
                       {"ERROR: The slant measuring row 100 lies outside the image's 100 rows."});
  // The window is clipped to columns 117..118 of 120, because the last column, 119, never enters;
  // that leaves 2 columns.
  testing::expect_stop([&] { (void)compute_slant(image, 167, 20, 80); },
                       {"ERROR: The slant window around column 167 holds 2 columns: at least 3 are needed."});
  // Around −60 the whole window lies before column 0, so it holds no columns.
  testing::expect_stop([&] { (void)compute_slant(image, -60, 20, 80); },
                       {"ERROR: The slant window around column -60 holds 0 columns: at least 3 are needed."});
}

}  // namespace
}  // namespace corvane
