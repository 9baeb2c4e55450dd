// The cubic Savitzky–Golay smoothing of the response curve.
#include <gtest/gtest.h>

#include "spectrum/spectrum.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

TEST(savitzky_golay, keeps_cubics_exactly_and_smooths_noise) {
  const Eigen::ArrayXd t = Eigen::ArrayXd::LinSpaced(40, 0.0, 39.0);
  const Eigen::ArrayXd cubic = 0.01 * t.cube() - 0.3 * t.square() + 2.0 * t + 5.0;
  // A cubic is its own least-squares cubic, in the middle and on both edge half-windows.
  EXPECT_LT((savitzky_golay_cubic(cubic, 7) - cubic).abs().maxCoeff(), 1e-9);
  Eigen::ArrayXd alternating = Eigen::ArrayXd::Zero(9);
  for (int i = 0; i < 9; i += 2) alternating[i] = 1.0;
  const Eigen::ArrayXd smoothed = savitzky_golay_cubic(alternating, 5);
  // Centre weights of the 5-point cubic: (−3, 12, 17, 12, −3)/35.
  EXPECT_NEAR(smoothed[4], (-3.0 + 17.0 - 3.0) / 35.0, 1e-12);
  testing::expect_stop([&] { (void)savitzky_golay_cubic(alternating, 11); },
                       {"ERROR: the response window of 11 samples does not fit the 9 samples of the ratio (an odd "
                        "window of at least 5 samples and at most the ratio's length is needed)."});
}

}  // namespace
}  // namespace corvane
