#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "core/mirror.hpp"
#include "reduction/reduction.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;

// Distinct samples 6·row + column.
ImageI distinct(Eigen::Index rows) {
  ImageI plane(rows, 6);
  for (Eigen::Index row = 0; row < rows; ++row)
    for (Eigen::Index column = 0; column < 6; ++column) plane(row, column) = static_cast<int32_t>(6 * row + column);
  return plane;
}

TEST(median_filtering, plain_median_window_and_rank) {
  FrameStack stack{distinct(6), distinct(6)};
  const ImageI before = stack[0];
  call_img_median_filtering2(stack, -4, 0.0, 6.0);  // the sign of the size does not matter here
  // Size 4 at (3, 3): rows and columns 1 .. 4 hold 7..10, 13..16, 19..22, 25..28, and the 9th
  // smallest of these 16 (the upper middle one) is 19. Windows centred the other way would give 26.
  EXPECT_EQ(stack[0](3, 3), 19);
  EXPECT_EQ(stack[1](3, 3), 19);

  FrameStack corner{before};
  call_img_median_filtering2(corner, 3, 0.0, 6.0);
  // At (0, 0) the mirrored window repeats row 0 and column 0: 0 0 1 / 0 0 1 / 6 6 7, median 1.
  EXPECT_EQ(corner[0](0, 0), 1);
  call_img_median_filtering2(corner, 0, 0.0, 6.0);  // size 0: nothing
  EXPECT_EQ(corner[0](0, 0), 1);
}

TEST(median_filtering, a_band_never_sees_the_rows_outside_it) {
  ImageI plane = ImageI::Constant(6, 4, 1000);
  plane.row(2) << 1, 2, 3, 4;
  plane.row(3) << 5, 6, 7, 8;
  FrameStack stack{plane};
  call_img_median_filtering2(stack, 3, 2.7, 4.9);  // limits truncated: rows 2 and 3
  // (2, 0) sees rows 2, 2, 3 and columns 0, 0, 1: 1 1 2 1 1 2 5 5 6, median 2; (3, 3) sees 3 4 4 7 8 8 7 8 8.
  EXPECT_EQ(stack[0](2, 0), 2);
  EXPECT_EQ(stack[0](3, 3), 7);
  EXPECT_TRUE((stack[0].row(1) == 1000).all());
  EXPECT_TRUE((stack[0].row(4) == 1000).all());
}

// Sizes 3 and 5 against the window's median taken one by one, on a band away from the plane's edges
// and on the whole plane, with few distinct values (ties) and with many.
TEST(median_filtering, square_median_is_each_windows_median) {
  std::mt19937 random(9);
  for (const int32_t spread : {2, 100000}) {
    std::uniform_int_distribution<int32_t> sample(-spread, spread);
    ImageI plane(12, 9);
    for (Eigen::Index k = 0; k < plane.size(); ++k) plane.data()[k] = sample(random);
    for (const int64_t m : {3, 5}) {
      for (const auto& [begin, end] : {std::pair{2, 9}, std::pair{0, 12}}) {
        SCOPED_TRACE(::testing::Message() << "size " << m << ", rows " << begin << " up to " << end);
        FrameStack stack{plane};
        call_img_median_filtering2(stack, m, begin, end);
        const auto rows = static_cast<Eigen::Index>(end - begin);
        for (Eigen::Index i = 0; i < rows; ++i) {
          for (Eigen::Index j = 0; j < plane.cols(); ++j) {
            std::vector<int32_t> window;
            for (Eigen::Index p = i - m / 2; p <= i + m / 2; ++p)
              for (Eigen::Index q = j - m / 2; q <= j + m / 2; ++q)
                window.push_back(plane(begin + mirror_index(p, rows), mirror_index(q, plane.cols())));
            std::nth_element(window.begin(), window.begin() + m * m / 2, window.end());
            ASSERT_EQ(stack[0](begin + i, j), window[static_cast<std::size_t>(m * m / 2)]) << i << ", " << j;
          }
        }
        EXPECT_TRUE((stack[0].topRows(begin) == plane.topRows(begin)).all());
      }
    }
  }
}

// The adaptive rule of sizes 3 and 5 against the rule written out (sorted window, sorted deviations
// without the median), on a band of a random plane: few distinct values (ties), many, and the int32
// extremes side by side.
TEST(median_filtering, adaptive_rule_on_random_planes) {
  std::mt19937 random(13);
  for (const int32_t spread : {3, 5000, std::numeric_limits<int32_t>::max()}) {
    std::uniform_int_distribution<int32_t> sample(-spread, spread);
    ImageI plane(14, 80);
    for (Eigen::Index k = 0; k < plane.size(); ++k) plane.data()[k] = sample(random);
    for (const int64_t size : {3, 5}) {
      SCOPED_TRACE(::testing::Message() << "spread " << spread << ", size " << size);
      const ImageI got = opt_median_filtering(plane, size, 2, 13);
      ImageI want = plane;
      const int64_t h = size / 2;
      for (int64_t i = 2 + h; i < 13 - h; ++i) {
        for (int64_t j = h; j < plane.cols() - h; ++j) {
          std::vector<int64_t> window;
          for (int64_t p = i - h; p <= i + h; ++p)
            for (int64_t q = j - h; q <= j + h; ++q) window.push_back(plane(p, q));
          std::sort(window.begin(), window.end());
          const std::size_t middle = (window.size() - 1) / 2;
          const int64_t median = window[middle];
          std::vector<int64_t> deviations;
          for (std::size_t k = 0; k < window.size(); ++k)
            if (k != middle) deviations.push_back(std::abs(window[k] - median));
          std::sort(deviations.begin(), deviations.end());
          if (std::abs(plane(i, j) - median) > (deviations[middle - 1] + deviations[middle]) / 2)
            want(i, j) = static_cast<int32_t>(median);
        }
      }
      EXPECT_TRUE((got == want).all());
    }
  }
}

TEST(median_filtering, adaptive_rule) {
  // A flat region with one spike: all deviations are 0, so T = 0 and only the spike moves.
  ImageI flat = ImageI::Constant(7, 7, 10);
  flat(3, 3) = 99;
  const ImageI smoothed = opt_median_filtering(flat, 3, 0, 7);
  EXPECT_EQ(flat(3, 3), 99);  // the input is not changed
  ImageI want = ImageI::Constant(7, 7, 10);
  EXPECT_TRUE((smoothed == want).all());

  // Window {8, 9, 10, 10, 10, 11, 12, 13, 13}: M = 10, and without one 10 the deviations sort to
  // 0 0 1 1 2 2 3 3, whose middle pair 1 and 2 gives T = 1. A centre 1 from M stays, one 2 from M goes.
  struct Case {
    const char* name;
    int32_t centre;
    int32_t other;  // the value of the pair {11, 12} that is not the centre
    int32_t want;
  };
  const Case cases[] = {{"distance_1_stays", 11, 12, 11}, {"distance_2_replaced", 12, 11, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageI window(3, 3);
    window << 8, 9, 10, 10, c.centre, 10, c.other, 13, 13;
    EXPECT_EQ(opt_median_filtering(window, 3, 0, 3)(1, 1), c.want);
  }
}

TEST(median_filtering, negative_size_filters_the_sky_bands_then_adapts_between_them) {
  // Trace row 6 with the sky zone [5, 2, 2, 5]: lower band rows 1 .. 3, upper band rows 8 .. 10,
  // adaptive zone rows 4 .. 7 whose first and last rows keep their values, as do columns 0 and 5.
  ImageI plane = ImageI::Constant(12, 6, 10);
  const std::pair<int, int> kept[] = {{0, 2}, {11, 3}, {4, 2}, {7, 3}, {5, 0}, {6, 5}};
  const std::pair<int, int> removed[] = {{2, 2}, {9, 4}, {5, 2}, {6, 4}};
  for (const auto& [row, column] : kept) plane(row, column) = 500;
  for (const auto& [row, column] : removed) plane(row, column) = 500;
  FrameStack stack{plane};
  call_img_median_filtering(stack, -3, {6}, {5.0, 2.0, 2.0, 5.0});
  for (const auto& [row, column] : kept) EXPECT_EQ(stack[0](row, column), 500) << row << "," << column;
  for (const auto& [row, column] : removed) EXPECT_EQ(stack[0](row, column), 10) << row << "," << column;

  // A positive size filters rows y − d1 up to y + d4 as one band: the spikes of rows 4 and 7 go too,
  // those of rows 0 and 11 stay.
  FrameStack plain{plane};
  call_img_median_filtering(plain, 3, {6}, {5.0, 2.0, 2.0, 5.0});
  EXPECT_EQ(plain[0](4, 2), 10);
  EXPECT_EQ(plain[0](7, 3), 10);
  EXPECT_EQ(plain[0](0, 2), 500);
  EXPECT_EQ(plain[0](11, 3), 500);
}

TEST(median_filtering, orderly_stops) {
  FrameStack stack{ImageI::Zero(12, 6)};
  expect_stop(
      [&] {
        call_img_median_filtering(stack, -4, {6}, {5.0, 2.0, 2.0, 5.0});
      },
      {"ERROR: optimal median filtering needs an odd kernel size of at least 3, not 4."});
  expect_stop(
      [&] {
        call_img_median_filtering(stack, -1, {6}, {5.0, 2.0, 2.0, 5.0});
      },
      {"ERROR: optimal median filtering needs an odd kernel size of at least 3, not 1."});
  expect_stop(
      [&] {
        call_img_median_filtering(stack, 3, {3}, {5.0, 2.0, 2.0, 5.0});
      },
      {"ERROR: median filtering rows -2 up to 8 around trace row 3 reach outside the image of 12 rows."});
  expect_stop(
      [&] {
        call_img_median_filtering(stack, -3, {8}, {5.0, 2.0, 2.0, 5.0});
      },
      {"ERROR: median filtering rows 10 up to 13 around trace row 8 reach outside the image of 12 rows."});
  expect_stop([&] { call_img_median_filtering2(stack, 3, 5.0, 13.0); },
              {"ERROR: median filtering rows 5 up to 13 reach outside the image of 12 rows."});
  expect_stop([&] { (void)opt_median_filtering(stack[0], 3, -1, 5); },
              {"ERROR: median filtering rows -1 up to 5 reach outside the image of 12 rows."});
}

}  // namespace
}  // namespace corvane
