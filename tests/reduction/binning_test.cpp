/*
 * Checks binning of integer frame stacks and of real images: block sums over a crop that drops the
 * leftover rows and columns, NAXIS1 and NAXIS2 rewritten to match, block means, zero padding, and
 * the stops for sizes that do not divide or a padding below 1.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "reduction/reduction.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;

TEST(binning, stack_binned_in_blocks_with_its_headers) {
  ImageI plane(5, 7);
  // Sample (r, c) holds 7r + c, as the expected sums show, so each block sum can be checked by
  // hand.
  for (Eigen::Index i = 0; i < plane.size(); ++i) plane.data()[i] = static_cast<int32_t>(i);
  const FrameStack stack{plane, 2 * plane};
  std::vector<Header> headers(2, Header({{"NAXIS1", int64_t{7}, ""}, {"NAXIS2", int64_t{5}, ""}}));
  std::ostringstream out;
  const FrameStack binned = img_binning(stack, headers, 2, out);
  EXPECT_EQ(out.str(), "Binning...\n");
  ASSERT_EQ(binned.size(), 2u);
  ASSERT_EQ(binned[0].rows(), 2);
  ASSERT_EQ(binned[0].cols(), 3);
  // Block (1, 2): rows 2, 3 and columns 4, 5 of the crop: 18 + 19 + 25 + 26.
  EXPECT_EQ(binned[0](1, 2), 88);
  EXPECT_EQ(binned[1](1, 2), 176);
  EXPECT_EQ(binned[0](0, 0), 0 + 1 + 7 + 8);
  for (const Header& header : headers) {
    // 7 columns and 5 rows divided by 2 leave 3 and 2: the last column and row are dropped.
    EXPECT_EQ(header.get_integer("NAXIS1"), 3);
    EXPECT_EQ(header.get_integer("NAXIS2"), 2);
  }

  std::ostringstream quiet;
  const FrameStack same = img_binning(stack, headers, 1, quiet);
  EXPECT_EQ(quiet.str(), "");
  EXPECT_TRUE((same[1] == stack[1]).all());
}

TEST(binning, block_sums_means_and_padding) {
  const Image image = Image::Ones(4, 6) * 3.0;
  // The pair is the binned size: 4 x 6 into 2 x 3 makes blocks of 2 x 2 samples, and 4 × 3 = 12.
  const Image sums = binxy_sum(image, {2, 3});
  EXPECT_TRUE((sums == 12.0).all());
  EXPECT_EQ(sums.rows(), 2);
  EXPECT_TRUE((binxy_mean(image, {2, 3}) == 3.0).all());
  expect_stop(
      [&] {
        (void)binxy_sum(image, {3, 3});
      },
      {"ERROR: an image of 4 x 6 samples cannot be binned into 3 x 3: the sizes are not whole multiples."});

  // Two zero rows and columns are added on every side, so image sample (0, 0) moves to (2, 2).
  const Image padded = img_padding(image, 2);
  EXPECT_EQ(padded.rows(), 8);
  EXPECT_EQ(padded.cols(), 10);
  EXPECT_EQ(padded.sum(), image.sum());
  EXPECT_EQ(padded(2, 2), 3.0);
  EXPECT_EQ(padded(1, 2), 0.0);
  expect_stop([&] { (void)img_padding(image, 0); }, {"ERROR: image padding 0 is below 1."});
}

}  // namespace
}  // namespace corvane
