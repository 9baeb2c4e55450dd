#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "core/gaussian_filter.hpp"
#include "fitsio/fitsio.hpp"
#include "reduction/reduction.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;

// A flat of `rows` × 100 columns whose rows are ramps 100 + c + 1000 × row: linear along the
// rows, so a shifted sample has an exact expected value.
Image ramp_flat(Eigen::Index rows) {
  Image flat(rows, 100);
  for (Eigen::Index row = 0; row < rows; ++row)
    for (Eigen::Index column = 0; column < 100; ++column) flat(row, column) = 100.0 + column + 1000.0 * row;
  return flat;
}

TEST(flat_shift, central_zone) {
  const Zone zone = central_zone(600, 1000);
  EXPECT_EQ(zone.column_begin, 400);
  EXPECT_EQ(zone.column_end, 600);  // columns 400 .. 599
  EXPECT_EQ(zone.row_begin, 258);
  EXPECT_EQ(zone.row_end, 342);  // rows 258 .. 341
  const Zone small = central_zone(7, 100);
  EXPECT_EQ(small.row_begin, small.row_end);  // 3.5 ∓ 0.49 truncate to the same row: no rows
}

TEST(flat_shift, shifted_flat_with_no_smoothing) {
  struct Case {
    const char* name;
    double shift;
    Eigen::Index first_covered;  // columns before it are 0
    Eigen::Index last_covered;   // columns after it are 0
  };
  const Case cases[] = {
      {"right_two_and_a_half", 2.5, 3, 99},
      {"left_one_and_a_half", -1.5, 0, 97},
      {"exactly_two", 2.0, 2, 99},
      {"none", 0.0, 0, 99},
  };
  const Image flat = ramp_flat(20);  // 20 rows: the central zone holds rows 8 .. 10
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image result = compute_shifted_flat_memory(flat, c.shift, 0.0);
    for (Eigen::Index row = 0; row < flat.rows(); ++row) {
      for (Eigen::Index column = 0; column < 100; ++column) {
        if (column < c.first_covered || column > c.last_covered) {
          EXPECT_EQ(result(row, column), 0.0) << row << "," << column;
        } else {
          // The zone mean cancels up to rounding of the ratio m × flat / flat.
          const double want = flat(row, 0) + (column - c.shift);
          EXPECT_NEAR(result(row, column), want, 1e-12 * want) << row << "," << column;
        }
      }
    }
  }
  // Column 3 after +2.5 is the mean of old columns 0 and 1.
  EXPECT_NEAR(compute_shifted_flat_memory(flat, 2.5, 0.0)(0, 3), 100.5, 1e-12);
}

TEST(flat_shift, zero_flat_samples_give_zero_not_nan) {
  Image flat = ramp_flat(20);
  flat(5, 10) = 0.0;  // S = flat is 0 here: the detail ratio has no value
  flat.row(12).setZero();
  const Image result = compute_shifted_flat_memory(flat, 2.0, 0.0);
  EXPECT_TRUE(result.isFinite().all());
  EXPECT_EQ(result(5, 10), 0.0);  // the shifted smooth part there (old column 8) is dropped
  EXPECT_EQ(result(5, 12), 0.0);  // old column 10 was 0
  EXPECT_NEAR(result(5, 11), flat(5, 9), 1e-9);
  EXPECT_TRUE((result.row(12) == 0.0).all());

  // A central zone of zeros gives m = 0, and an image of 4 rows an empty zone: the result is still
  // the shifted flat, from S′ × flat / S directly.
  Image dark_centre = ramp_flat(20);
  dark_centre.block(8, 40, 3, 20).setZero();
  const Image result_dark = compute_shifted_flat_memory(dark_centre, 1.0, 0.0);
  EXPECT_TRUE(result_dark.isFinite().all());
  EXPECT_EQ(result_dark(0, 50), dark_centre(0, 49));
  const Image result_thin = compute_shifted_flat_memory(ramp_flat(4), 1.0, 0.0);
  EXPECT_EQ(result_thin(3, 50), ramp_flat(4)(3, 49));
}

TEST(flat_shift, smoothing_moves_the_smooth_part_and_keeps_the_detail) {
  std::mt19937 draw(11);
  std::normal_distribution<double> detail(1.0, 0.02);
  Image flat(30, 100);
  for (Eigen::Index row = 0; row < 30; ++row)
    for (Eigen::Index column = 0; column < 100; ++column) flat(row, column) = (5000.0 + 20.0 * column) * detail(draw);
  const double sigma = 1.5;
  const double shift = 3.25;
  const Image result = compute_shifted_flat_memory(flat, shift, sigma);

  const Image smooth = gaussian_filter(flat, sigma);
  Image moved = smooth;
  horizontal_shift_one(moved, shift, "linear");
  const Image want = moved * flat / smooth;
  EXPECT_LT(((result - want).abs() / want.abs().max(1.0)).maxCoeff(), 1e-13);
  EXPECT_TRUE((result.leftCols(4) == 0.0).all());  // columns 0 .. 3 lie before c − 3.25 reaches 0
  EXPECT_TRUE((result.rightCols(96) != 0.0).all());
}

TEST(flat_shift, integer_plane_truncates_toward_zero) {
  ImageI plane(1, 4);
  plane << 10, 11, -10, -11;
  horizontal_shift_one(plane, 0.5, "linear");
  // Old positions -0.5 (outside), 0.5 → 10.5, 1.5 → 0.5, 2.5 → -10.5.
  EXPECT_EQ(plane(0, 0), 0);
  EXPECT_EQ(plane(0, 1), 10);
  EXPECT_EQ(plane(0, 2), 0);
  EXPECT_EQ(plane(0, 3), -10);
}

TEST(flat_shift, unknown_interpolation_mode_stops) {
  Image image = Image::Ones(2, 3);
  ImageI plane = ImageI::Ones(2, 3);
  expect_stop([&] { horizontal_shift_one(image, 1.0, "cubic"); },
              {"ERROR: interpolation mode cubic is not supported."});
  expect_stop([&] { horizontal_shift_one(plane, 1.0, "Linear"); },
              {"ERROR: interpolation mode Linear is not supported."});
}

TEST(flat_shift, file_variant_writes_the_shifted_flat_with_the_input_header) {
  testing::TempFolder folder;
  const Image flat = ramp_flat(20);
  const Header header({{"EXPTIME", 2.0, "flat exposure"}, {"BZERO", int64_t{32768}, ""}});
  save_fits_image(folder.path() + "_flat", flat, header, ".fit");
  compute_shifted_flat_file(folder.path(), "_flat", "_flat_shifted", ".fit", 2.0, 0.0);

  const FitsImage back = load_fits_image(folder.path() + "_flat_shifted", ".fit");
  const Image want = compute_shifted_flat_memory(flat, 2.0, 0.0).cast<float>().cast<double>();
  EXPECT_TRUE((back.image == want).all());
  EXPECT_EQ(back.header.get_number("EXPTIME"), 2.0);
  expect_stop([&] { compute_shifted_flat_file(folder.path(), "_none", "_out", ".fit", 2.0, 0.0); },
              {"ERROR: File " + folder.path() + "_none.fit not found."});
}

}  // namespace
}  // namespace corvane
