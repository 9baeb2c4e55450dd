#include "core/gaussian_filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/mirror.hpp"

namespace corvane {
namespace {

// Mirror reflection applied step by step, as the edge rule reads: the oracle for mirror_index.
std::ptrdiff_t reflect_stepwise(std::ptrdiff_t j, std::ptrdiff_t n) {
  while (j < 0 || j >= n) j = j < 0 ? -j - 1 : 2 * n - 1 - j;
  return j;
}

TEST(gaussian_filter, mirror_index_repeats_the_reflection) {
  // n = 4: positions -8..11 read  a b c d d c b a | a b c d | d c b a a b c d
  const std::vector<std::ptrdiff_t> want = {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3};
  for (std::ptrdiff_t j = -8; j < 12; ++j) EXPECT_EQ(mirror_index(j, 4), want[static_cast<std::size_t>(j + 8)]) << j;
  for (std::ptrdiff_t n = 1; n <= 5; ++n)
    for (std::ptrdiff_t j = -40; j <= 40; ++j) EXPECT_EQ(mirror_index(j, n), reflect_stepwise(j, n)) << n << " " << j;
}

TEST(gaussian_filter, kernel_radius_and_weights) {
  struct Case {
    const char* name;
    double sigma;
    Eigen::Index size;
  };
  const Case cases[] = {{"one", 1.0, 9},
                        {"half", 0.5, 5},
                        {"tenth_is_a_copy", 0.1, 1},
                        {"zero", 0.0, 1},
                        {"negative", -2.0, 1},
                        {"below_threshold", 1e-16, 1},
                        {"rounds_up_at_0.125", 0.125, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Eigen::ArrayXd w = gaussian_kernel(c.sigma);
    ASSERT_EQ(w.size(), c.size);
    EXPECT_NEAR(w.sum(), 1.0, 1e-15);
    EXPECT_TRUE((w == w.reverse()).all());
    const Eigen::Index r = w.size() / 2;
    if (r > 0) {
      EXPECT_NEAR(w[r + 1] / w[r], std::exp(-1.0 / (2.0 * c.sigma * c.sigma)), 1e-15);
    }
  }
}

TEST(gaussian_filter, line_by_hand) {
  std::vector<double> padded;
  const std::vector<double> line = {4.0, 8.0, 0.0};
  std::vector<double> out(3);
  const Eigen::ArrayXd quarter_half_quarter = (Eigen::ArrayXd(3) << 0.25, 0.5, 0.25).finished();
  gaussian_line(line.data(), out.data(), 3, quarter_half_quarter, padded);
  EXPECT_EQ(out, (std::vector<double>{5.0, 5.0, 2.0}));

  // Radius 4 over 2 samples: the reflection repeats, a b b a | a b | b a a b.
  const std::vector<double> two = {9.0, 0.0};
  std::vector<double> out_two(2);
  gaussian_line(two.data(), out_two.data(), 2, Eigen::ArrayXd::Constant(9, 1.0 / 9.0), padded);
  EXPECT_NEAR(out_two[0], 5.0, 1e-14);
  EXPECT_NEAR(out_two[1], 4.0, 1e-14);
}

// The separable filter summed directly over the 2-D window with stepwise reflection.
Image direct_filter(const Image& image, double sigma) {
  const Eigen::ArrayXd w = gaussian_kernel(sigma);
  const auto r = static_cast<std::ptrdiff_t>(w.size() / 2);
  Image out = Image::Zero(image.rows(), image.cols());
  for (Eigen::Index i = 0; i < image.rows(); ++i)
    for (Eigen::Index j = 0; j < image.cols(); ++j)
      for (std::ptrdiff_t a = -r; a <= r; ++a)
        for (std::ptrdiff_t b = -r; b <= r; ++b)
          out(i, j) +=
              w[a + r] * w[b + r] * image(reflect_stepwise(i + a, image.rows()), reflect_stepwise(j + b, image.cols()));
  return out;
}

TEST(gaussian_filter, matches_the_direct_sum_with_radius_beyond_the_image) {
  std::mt19937 draw(7);
  std::uniform_real_distribution<double> value(-50.0, 500.0);
  Image image(3, 7);  // σ = 1.2: radius 5, more than the 3 rows
  for (Eigen::Index i = 0; i < image.size(); ++i) image.data()[i] = value(draw);
  const Image got = gaussian_filter(image, 1.2);
  const Image want = direct_filter(image, 1.2);
  // Different summation orders over ~120 terms of magnitude ≤ 500: a few units of 1e-13.
  EXPECT_LT((got - want).abs().maxCoeff(), 1e-11);
}

TEST(gaussian_filter, copies_and_constants) {
  Image image(4, 5);
  for (Eigen::Index i = 0; i < image.size(); ++i) image.data()[i] = 0.1 * static_cast<double>(i * i) - 3.0;
  EXPECT_TRUE((gaussian_filter(image, 0.0) == image).all());
  EXPECT_TRUE((gaussian_filter(image, 0.1) == image).all());  // radius 0: weight 1
  const Image flat = Image::Constant(4, 5, 1234.5);
  EXPECT_LT((gaussian_filter(flat, 2.0) - flat).abs().maxCoeff(), 1e-10);  // weights sum to 1 up to rounding
  EXPECT_EQ(gaussian_filter(Image(0, 3), 1.0).size(), 0);
  const Image one = Image::Constant(1, 1, 8.0);
  EXPECT_NEAR(gaussian_filter(one, 3.0)(0, 0), 8.0, 1e-12);
}

}  // namespace
}  // namespace corvane
