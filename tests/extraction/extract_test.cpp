/*
 * Checks the row-summing extractions and the lateral lamp profile against sums and medians worked
 * out by hand. Planes from powers_of_two make every column sum a distinct binary number, so a
 * wrong, missing or extra row changes the result exactly. extract_spec sums a window of the given
 * height around each plane's trace row, and extract_spec_one sums rows r1 up to r2.
 * get_calib_lateral averages two band medians per column. Windows cut at the last row lose those
 * rows without complaint, while a non-empty window starting before row 0 stops the run with the
 * error text read by expect_stop.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "extraction/extraction.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;

// Row r holds 2^r in column 0 and 3·2^r in column 1: a column sum names exactly the rows it holds.
ImageI powers_of_two(Eigen::Index rows) {
  ImageI plane(rows, 2);
  // 1 << r stays exact in int32 for the 16 rows used (2^15 at most), and a sum of distinct powers
  // names exactly the rows it holds.
  for (Eigen::Index r = 0; r < rows; ++r) plane.row(r) << (1 << r), 3 * (1 << r);
  return plane;
}

// The sum of 2^r for rows first .. last.
double rows_sum(int first, int last) {
  // Summed in double, the type the extractions return, so EXPECT_EQ compares exactly.
  double sum = 0.0;
  for (int r = first; r <= last; ++r) sum += static_cast<double>(1 << r);
  return sum;
}

TEST(extract_spec, rows_around_each_trace_row) {
  struct Case {
    const char* name;
    int trace_row;
    int64_t bin_size;
    double want;  // column 0
  };
  // Height b gives rows y − b/2 up to y + b/2 with integer halving: 10 and 11 both give rows 3 ..
  // 12 for y = 8, and a height of 1, 0 or below gives an empty window; at y = 14 the window 9 ..
  // 18 keeps only rows 9 .. 15.
  const Case cases[] = {
      {"b10_rows_y_minus_5_to_y_plus_4", 8, 10, rows_sum(3, 12)},
      {"b11_the_same_ten_rows", 8, 11, rows_sum(3, 12)},
      {"b1_no_rows", 8, 1, 0.0},
      {"b0_no_rows", 8, 0, 0.0},
      {"negative_height_no_rows", 1, -6, 0.0},
      {"rows_beyond_the_last_are_absent", 14, 10, rows_sum(9, 15)},
      {"start_on_row_0", 5, 10, rows_sum(0, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image profiles = extract_spec({powers_of_two(16)}, {c.trace_row}, c.bin_size);
    ASSERT_EQ(profiles.rows(), 1);
    ASSERT_EQ(profiles.cols(), 2);
    EXPECT_EQ(profiles(0, 0), c.want);
    EXPECT_EQ(profiles(0, 1), 3 * c.want);
  }
  // The table is [plane, column], each plane with its own trace row.
  const Image two = extract_spec({powers_of_two(16), powers_of_two(16)}, {8, 11}, 4);
  // Height 4 around rows 8 and 11 gives rows 6 .. 9 and 9 .. 12, one table row per plane.
  EXPECT_EQ(two(0, 0), rows_sum(6, 9));
  EXPECT_EQ(two(1, 0), rows_sum(9, 12));
  // Plane 2's window starts at 4 − 5 = −1; planes are numbered from 1 in the message.
  expect_stop(
      [] {
        (void)extract_spec({powers_of_two(16), powers_of_two(16)}, {8, 4}, 10);
      },
      {"ERROR: The extraction rows of plane 2 start at row -1, before the first row of the image."});
}

TEST(extract_spec_one, rows_between_two_rows) {
  struct Case {
    const char* name;
    int64_t r1;
    int64_t r2;
    double want;
  };
  // r2 is exclusive and clipped to the plane's 16 rows; the reversed −2 up to −5 gives zeros
  // rather than a stop.
  const Case cases[] = {
      {"rows_4_to_9", 4, 10, rows_sum(4, 9)},
      {"equal_rows_give_zeros", 6, 6, 0.0},
      {"reversed_rows_give_zeros", 9, 3, 0.0},
      {"reversed_below_zero_give_zeros", -2, -5, 0.0},
      {"end_beyond_the_last_row", 12, 30, rows_sum(12, 15)},
      {"start_beyond_the_last_row", 16, 30, 0.0},
  };
  const ImageI plane = powers_of_two(16);
  // The same rows as doubles plus 0.25 check the real-valued overload: each counted row adds 0.25.
  const Image real = plane.cast<double>() + 0.25;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Profile profile = extract_spec_one(plane, c.r1, c.r2);
    ASSERT_EQ(profile.size(), 2);
    EXPECT_EQ(profile[0], c.want);
    EXPECT_EQ(profile[1], 3 * c.want);
    // The number of rows in the clipped half-open range, e.g. 12 up to 30 gives 16 − 12 = 4.
    const auto count =
        static_cast<double>(std::max<int64_t>(0, std::min<int64_t>(c.r2, 16) - std::min<int64_t>(c.r1, 16)));
    EXPECT_EQ(extract_spec_one(real, c.r1, c.r2)[0], c.want + 0.25 * count);
  }
  expect_stop([&] { (void)extract_spec_one(plane, -3, 4); },
              {"ERROR: The extraction rows -3 up to 4 start before the first row of the image."});
  expect_stop([&] { (void)extract_spec_one(real, -1, 4); },
              {"ERROR: The extraction rows -1 up to 4 start before the first row of the image."});
}

TEST(get_calib_lateral, band_medians_per_column_and_plane) {
  // Column 0: lower band rows 1, 2 hold 10 and 13 (median 11.5); of the upper band rows 6 .. 8 only
  // rows 6 and 7 exist, holding 5 and 1 (median 3). The second plane adds 100 to every sample.
  ImageI plane(8, 2);
  plane.col(0) << 99, 10, 13, 99, 99, 99, 5, 1;
  plane.col(1) = 2 * plane.col(0);
  plane(7, 1) = 0;  // column 1: lower band 20, 26 (median 23), upper band 10, 0 (median 5)
  // Bands are half-open, rows 1 up to 3 and 6 up to 9, the second cut at the plane's 8 rows; each
  // value is the mean of the two band medians.
  const Image profiles = get_calib_lateral({plane, plane + 100}, 1, 3, 6, 9);
  ASSERT_EQ(profiles.rows(), 2);  // [column, plane]
  ASSERT_EQ(profiles.cols(), 2);
  EXPECT_EQ(profiles(0, 0), (11.5 + 3.0) / 2.0);
  EXPECT_EQ(profiles(1, 0), (23.0 + 5.0) / 2.0);
  EXPECT_EQ(profiles(0, 1), (111.5 + 103.0) / 2.0);
  EXPECT_EQ(profiles(1, 1), (123.0 + 105.0) / 2.0);
  expect_stop([&] { (void)get_calib_lateral({plane}, -1, 3, 6, 9); },
              {"ERROR: The lateral lamp band, rows -1 up to 3, starts before the first row of the image."});
  // A band lying wholly past the last row, or an empty one such as 3 up to 3, stops instead of
  // taking a median of nothing.
  expect_stop([&] { (void)get_calib_lateral({plane}, 1, 3, 8, 12); },
              {"ERROR: The lateral lamp band, rows 8 up to 12, holds no row of the image."});
  expect_stop([&] { (void)get_calib_lateral({plane}, 3, 3, 6, 9); },
              {"ERROR: The lateral lamp band, rows 3 up to 3, holds no row of the image."});
}

}  // namespace
}  // namespace corvane
