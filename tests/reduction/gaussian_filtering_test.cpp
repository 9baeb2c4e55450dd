#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/gaussian_filter.hpp"
#include "reduction/reduction.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;

TEST(gaussian_filtering, kernel_radius) {
  struct Case {
    const char* name;
    double sigma;
    int radius;  // the last offset from an impulse that is not 0
  };
  const Case cases[] = {{"one", 1.0, 4}, {"half", 0.5, 2}, {"tenth_copies", 0.1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameStack stack{ImageI::Zero(21, 21)};
    stack[0](10, 10) = 1000000;
    img_gaussian_filtering(stack, c.sigma);
    EXPECT_NE(stack[0](10, 10 + c.radius), 0);
    EXPECT_NE(stack[0](10 - c.radius, 10), 0);
    EXPECT_EQ(stack[0](10, 10 + c.radius + 1), 0);
    EXPECT_EQ(stack[0](10 - c.radius - 1, 10), 0);
    EXPECT_EQ(stack[0](10 + c.radius + 1, 10 + c.radius), 0);
  }
}

TEST(gaussian_filtering, vertical_pass_stored_truncated_toward_zero_before_the_horizontal_one) {
  std::mt19937 draw(5);
  std::uniform_int_distribution<int32_t> sample(-300, 300);
  // A second plane of another shape, longer than the runs of the horizontal pass.
  ImageI other(13, 37);
  for (Eigen::Index i = 0; i < other.size(); ++i) other.data()[i] = sample(draw);
  ImageI plane(16, 16);
  for (Eigen::Index i = 0; i < plane.size(); ++i) plane.data()[i] = sample(draw);
  FrameStack stack{other, plane};
  img_gaussian_filtering(stack, 1.2);

  // The same passes in double precision, with the stores made explicit.
  const Eigen::ArrayXd w = gaussian_kernel(1.2);
  const auto passes = [&](const ImageI& image) -> ImageI {
    return gaussian_rows(gaussian_columns(image.cast<double>(), w).cast<int32_t>().cast<double>(), w).cast<int32_t>();
  };
  EXPECT_TRUE((stack[0] == passes(other)).all());
  EXPECT_TRUE((stack[1] == passes(plane)).all());
  const Image vertical = gaussian_columns(plane.cast<double>(), w);
  // The store between the passes matters, and it truncates toward zero rather than down.
  EXPECT_FALSE((stack[1] == gaussian_rows(vertical, w).cast<int32_t>()).all());
  const Image floored = gaussian_rows(vertical.floor(), w);
  EXPECT_FALSE((stack[1] == floored.cast<int32_t>()).all());
}

TEST(gaussian_filtering, no_width_changes_nothing_and_a_kernel_wider_than_the_image_stops) {
  ImageI plane = ImageI::Zero(20, 30);
  plane(3, 4) = 77;
  FrameStack stack{plane};
  for (const double sigma : {0.0, -1.0, std::nan("")}) img_gaussian_filtering(stack, sigma);
  EXPECT_TRUE((stack[0] == plane).all());
  img_gaussian_filtering(stack, 2.3);  // 19 weights on 20 rows: accepted
  expect_stop(
      [&] { img_gaussian_filtering(stack, 2.5); },
      {"ERROR: sigma_gauss 2.5 gives a Gaussian kernel of 21 samples, wider than the image of 30 x 20 pixels."});
  expect_stop([&] { img_gaussian_filtering(stack, 1e300); },
              {"ERROR: sigma_gauss 1e+300 gives a Gaussian kernel of 8e+300 samples, wider than the image of 30 x 20 "
               "pixels."});
}

}  // namespace
}  // namespace corvane
