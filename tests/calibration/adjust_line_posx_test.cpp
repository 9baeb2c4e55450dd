/*
 * Tests how lamp line columns are refined. Each table entry is replaced in place by the brightest
 * column of a window of width wide around it, where brightness is the sum over a band of rows
 * whose last bound is excluded. The lateral form sums two such bands and skips the rows between
 * them. Both forms return the table they were given and pick the same columns for float and int32
 * images. They stop with a message on an empty or out-of-image band or window.
 */
#include <gtest/gtest.h>

#include <vector>

#include "calibration/calibration.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;

// 12 rows × 200 columns of 1; bright spots are added per case.
struct Spot {
  Eigen::Index row;
  Eigen::Index column;
  double value;
};

// Every pixel starts at 1, so a window with no spot has equal sums and the test can see which
// column wins a tie.
Image lamp_image(const std::vector<Spot>& spots) {
  Image image = Image::Ones(12, 200);
  for (const auto& spot : spots) image(spot.row, spot.column) += spot.value;
  return image;
}

TEST(adjust_line_posx, brightest_column_of_the_window) {
  struct Case {
    const char* name;
    double position;
    int64_t wide;
    std::vector<Spot> spots;
    double want;
  };
  // Ties go to the lowest column: with p = 100 and w = 50 the flat case returns 75, the window's
  // first column, and equal spots at 96 and 104 give 96. In summed_over_the_band_rows, column 90
  // sums 30 + 30 = 60 and beats the single 50 at column 95.
  const Case cases[] = {
      {"single_line", 100.0, 50, {{5, 110, 40.0}}, 110.0},
      {"tie_takes_the_lower_column", 100.0, 50, {{5, 104, 40.0}, {6, 96, 40.0}}, 96.0},
      {"summed_over_the_band_rows", 100.0, 50, {{4, 90, 30.0}, {5, 90, 30.0}, {5, 95, 50.0}}, 90.0},
      {"rows_outside_the_band_unseen", 100.0, 50, {{1, 80, 500.0}, {9, 81, 500.0}, {5, 120, 5.0}}, 120.0},
      // p = 100.3 and w = 15: the window is 92 .. 106, whatever the fraction.
      {"fractional_window_first_column", 100.3, 15, {{5, 91, 90.0}, {5, 92, 10.0}, {5, 107, 90.0}}, 92.0},
      {"fractional_window_last_column", 100.3, 15, {{5, 91, 90.0}, {5, 106, 10.0}, {5, 107, 90.0}}, 106.0},
      {"flat_window_gives_its_first_column", 100.0, 50, {}, 75.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = lamp_image(c.spots);
    std::vector<double> table{c.position};
    // Rows 3 .. 8 means rows 3 to 7, so the spots at rows 1 and 9 in rows_outside_the_band_unseen
    // add nothing.
    std::vector<double>& returned = adjust_line_posx(image, table, c.wide, 3, 8);  // rows 3 .. 7
    EXPECT_EQ(&returned, &table);
    EXPECT_EQ(table, std::vector<double>{c.want});
    // An integer image gives the same columns.
    std::vector<double> table_i{c.position};
    // Every value is 1 plus a whole spot, so the int32 cast loses nothing and both images must
    // pick the same column.
    const ImageI image_i = image.cast<int32_t>();
    adjust_line_posx(image_i, table_i, c.wide, 3, 8);
    EXPECT_EQ(table_i, std::vector<double>{c.want});
  }
}

TEST(adjust_line_posx, every_entry_is_refined_in_place) {
  const Image image = lamp_image({{5, 48, 10.0}, {5, 131, 10.0}, {5, 170, 10.0}});
  std::vector<double> table{50.4, 128.9, 172.0};
  // Each entry is searched in its own window of width 10, so 128.9 moves to the spot at 131 and
  // 50.4 to the one at 48.
  adjust_line_posx(image, table, 10, 0, 12);
  EXPECT_EQ(table, (std::vector<double>{48.0, 131.0, 170.0}));
  // A second pass starts from the refined columns and keeps them.
  adjust_line_posx(image, table, 10, 0, 12);
  EXPECT_EQ(table, (std::vector<double>{48.0, 131.0, 170.0}));
}

TEST(adjust_line_posx, lateral_form_sums_both_bands) {
  // Column 95 is brightest in the lower band alone; column 105 wins on the sum of the two bands;
  // column 100 lies between the bands, where nothing is read.
  const Image image = lamp_image({{1, 95, 50.0}, {2, 105, 30.0}, {9, 105, 30.0}, {5, 100, 900.0}});
  std::vector<double> table{100.0};
  // The last four arguments are two half-open row bands, 0 .. 3 and 8 .. 11.
  std::vector<double>& returned = adjust_line_posx_lateral(image, table, 50, 0, 3, 8, 11);
  EXPECT_EQ(&returned, &table);
  EXPECT_EQ(table, std::vector<double>{105.0});
  std::vector<double> table_i{100.0};
  adjust_line_posx_lateral(ImageI(image.cast<int32_t>()), table_i, 50, 0, 3, 8, 11);
  EXPECT_EQ(table_i, std::vector<double>{105.0});
}

TEST(adjust_line_posx, undefined_bands_and_windows_stop) {
  const Image image = lamp_image({});
  std::vector<double> table{100.0};
  expect_stop([&] { adjust_line_posx(image, table, 50, 6, 6); },
              {"ERROR: line refinement, the band of rows 6 up to 6 is empty."});
  expect_stop([&] { adjust_line_posx(image, table, 50, -2, 6); },
              {"ERROR: line refinement, the band of rows -2 up to 6 reaches outside the image of 12 rows."});
  expect_stop([&] { adjust_line_posx_lateral(image, table, 50, 0, 3, 10, 13); },
              {"ERROR: line refinement, the band of rows 10 up to 13 reaches outside the image of 12 rows."});
  expect_stop([&] { adjust_line_posx_lateral(image, table, 50, 0, 3, 9, 8); },
              {"ERROR: line refinement, the band of rows 9 up to 8 is empty."});
  expect_stop([&] { adjust_line_posx(image, table, 0, 0, 12); },
              {"ERROR: line refinement, the window of width 0 around column 100.0 holds no column."});

  std::vector<double> near_start{20.5, 100.0};
  // The check is on the whole window around each entry: 20.5 stops the call because its window
  // starts at column -4.
  expect_stop([&] { adjust_line_posx(image, near_start, 50, 0, 12); },
              {"ERROR: line refinement, the window of columns -4 .. 44 around column 20.5 reaches outside the image "
               "of 200 columns, adjust SEARCH_WIDE or LINE_POS parameter."});
  std::vector<double> near_end{180.0};
  expect_stop([&] { adjust_line_posx(image, near_end, 50, 0, 12); },
              {"ERROR: line refinement, the window of columns 155 .. 204 around column 180.0 reaches outside the "
               "image of 200 columns, adjust SEARCH_WIDE or LINE_POS parameter."});
  // The last column itself may be in the window.
  std::vector<double> at_end{175.0};
  // At 175 with width 50 the window is 150 .. 199, ending on the last column; the flat image then
  // returns its first column, 150.
  adjust_line_posx(image, at_end, 50, 0, 12);
  EXPECT_EQ(at_end, std::vector<double>{150.0});
}

}  // namespace
}  // namespace corvane
