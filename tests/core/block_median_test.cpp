#include "core/block_median.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/mirror.hpp"

namespace corvane {
namespace {

// The median of the side × side square straight from its definition.
int32_t square_median(const ImageI& image, Eigen::Index begin, Eigen::Index end, Eigen::Index row, Eigen::Index column,
                      int side) {
  std::vector<int32_t> values;
  const Eigen::Index half = side / 2;
  for (Eigen::Index dr = -half; dr <= half; ++dr)
    for (Eigen::Index dc = -half; dc <= half; ++dc)
      values.push_back(image(mirror_index(row + dr, image.rows()), begin + mirror_index(column + dc, end - begin)));
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

TEST(block_median, matches_the_square_median_with_mirrored_block_edges) {
  struct Case {
    const char* name;
    int rows, columns, begin, end;
  };
  // Widths below the square, at and across the vector chunk of 64, and blocks away from the image edge.
  const Case cases[] = {{"one_column", 7, 5, 2, 3},      {"two_columns", 6, 9, 0, 2},
                        {"one_row", 1, 12, 0, 12},       {"inner_block", 9, 40, 5, 33},
                        {"chunk_wide", 5, 70, 3, 67},    {"chunk_and_a_bit", 8, 140, 1, 139},
                        {"last_columns", 11, 30, 25, 30}};
  std::mt19937 random(7);
  for (const auto& c : cases) {
    for (int side : {3, 5}) {
      for (int spread : {2, 1000}) {  // three values: ties everywhere
        SCOPED_TRACE(::testing::Message() << c.name << " side " << side << " spread " << spread);
        std::uniform_int_distribution<int32_t> sample(-spread / 2, spread - spread / 2);
        ImageI image(c.rows, c.columns);
        for (Eigen::Index k = 0; k < image.size(); ++k) image.data()[k] = sample(random);
        const ImageI block = block_median(image, c.begin, c.end, side);
        ASSERT_EQ(block.rows(), c.rows);
        ASSERT_EQ(block.cols(), c.end - c.begin);
        for (Eigen::Index row = 0; row < block.rows(); ++row)
          for (Eigen::Index column = 0; column < block.cols(); ++column)
            ASSERT_EQ(block(row, column), square_median(image, c.begin, c.end, row, column, side))
                << "at " << row << ", " << column;
        // A band of its rows and its row sums, taken without the whole block.
        const Eigen::Index first = c.rows / 3;
        const Eigen::Index count = c.rows - first - (c.rows > 2 ? 1 : 0);
        EXPECT_TRUE((block_median_rows(image, c.begin, c.end, side, first, count) ==
                     block.middleRows(first, count))
                        .all());
        const std::vector<int64_t> sums = block_median_row_sums(image, c.begin, c.end, side);
        ASSERT_EQ(sums.size(), static_cast<std::size_t>(c.rows));
        for (Eigen::Index row = 0; row < block.rows(); ++row)
          EXPECT_EQ(sums[static_cast<std::size_t>(row)], block.row(row).cast<int64_t>().sum()) << "row " << row;
      }
    }
  }
}

TEST(block_median, extreme_samples_are_ordered_exactly) {
  ImageI image = ImageI::Constant(5, 5, 0);
  image(2, 2) = INT32_MAX;
  image(1, 1) = INT32_MIN;
  const ImageI block = block_median(image, 0, 5, 3);
  EXPECT_TRUE((block == 0).all());
}

// The brightest filtered row, found with the bounds that skip rows, is the first largest row sum of
// the whole filtered block: on noise, on a trace of several rows, and on rows of equal sums.
TEST(block_median, brightest_filtered_row_is_the_first_largest_row_sum) {
  std::mt19937 random(11);
  for (int side : {3, 5}) {
    for (int trial = 0; trial < 60; ++trial) {
      SCOPED_TRACE(::testing::Message() << "side " << side << " trial " << trial);
      const int rows = 3 + trial % 17;
      const int columns = 8 + trial * 3;
      const int spread = trial % 3 == 0 ? 1 : 50;  // two values only: equal sums are common
      std::uniform_int_distribution<int32_t> sample(0, spread);
      ImageI image(rows, columns);
      for (Eigen::Index k = 0; k < image.size(); ++k) image.data()[k] = sample(random);
      if (trial % 2 == 1) {  // a trace across the columns, brightest on its middle rows
        const int centre = trial % rows;
        for (int r = std::max(centre - 2, 0); r <= std::min(centre + 2, rows - 1); ++r)
          image.row(r) += 200 - 40 * std::abs(r - centre);
      }
      const int begin = trial % 4;
      const int end = columns - trial % 3;
      const ImageI block = block_median(image, begin, end, side);
      Eigen::Index want = 0;
      for (Eigen::Index row = 1; row < rows; ++row)
        if (block.row(row).cast<int64_t>().sum() > block.row(want).cast<int64_t>().sum()) want = row;
      EXPECT_EQ(brightest_filtered_row(image, begin, end, side), want);
    }
  }
}

}  // namespace
}  // namespace corvane
