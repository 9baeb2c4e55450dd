/*
 * These tests cover the finishing steps. profile_filtering smooths with a normalised Gaussian cut
 * at four sigma and mirrors the profile at its ends. spec_norm divides by the mean over an
 * interval of samples. mult_planck multiplies by a Planck curve scaled so its peak is 1.
 * expand_profile draws the profile into an image of equal rows inside a blank two-sample frame.
 * Each step has cases that stop with a quoted message.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "spectrum/spectrum.hpp"
#include "spectrum_fixtures.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using spectrum_test::grid;
using spectrum_test::random_values;
using testing::expect_stop;

// This is the unnormalised weight w(k). The tests divide by the sum over k = −12 .. 12 to get the
// filter's normalised weights.
double gaussian_weight(double k, double sigma) { return std::exp(-(k * k) / (2.0 * sigma * sigma)); }

TEST(profile_filtering, constant_profile_stays_constant) {
  // σ = 3 has a radius of 12 samples, more than half of this profile: the mirror repeats.
  const Eigen::ArrayXd constant = Eigen::ArrayXd::Constant(20, 7.25);
  // A normalised kernel maps any constant onto itself, so any extra or lost weight from the
  // repeated mirroring would show up here as a departure from 7.25.
  const Eigen::ArrayXd smoothed = profile_filtering(constant, 3.0);
  ASSERT_EQ(smoothed.size(), 20);
  for (Eigen::Index i = 0; i < 20; ++i) EXPECT_NEAR(smoothed[i], 7.25, 1e-12) << i;
}

TEST(profile_filtering, impulse_response_and_mirrored_edge) {
  // σ = 3: weights up to k = 12 and none beyond; the sum of the weights is 1.
  Eigen::ArrayXd impulse = Eigen::ArrayXd::Zero(41);
  impulse[20] = 1.0;
  const Eigen::ArrayXd middle = profile_filtering(impulse, 3.0);
  double norm = 0.0;
  // 25 weights, from −12 to 12, that is 4σ on each side.
  for (int k = -12; k <= 12; ++k) norm += gaussian_weight(k, 3.0);
  for (int k = -12; k <= 12; ++k) EXPECT_NEAR(middle[20 + k], gaussian_weight(k, 3.0) / norm, 1e-15) << k;
  // Samples 13 or more away stay exactly zero, so the kernel has no tail beyond 4σ.
  for (int k : {-20, -13, 13, 20}) EXPECT_EQ(middle[20 + k], 0.0) << k;

  // An impulse on the first sample is mirrored onto position −1: output k gets w(k) + w(k + 1).
  Eigen::ArrayXd edge = Eigen::ArrayXd::Zero(41);
  edge[0] = 1.0;
  const Eigen::ArrayXd at_edge = profile_filtering(edge, 3.0);
  // The check stops at k = 11, because output 12 would pair w(12) with w(13), which is beyond the
  // cut and not applied.
  for (int k = 0; k <= 11; ++k)
    EXPECT_NEAR(at_edge[k], (gaussian_weight(k, 3.0) + gaussian_weight(k + 1, 3.0)) / norm, 1e-15) << k;
  // The mirror returns the weight that would fall before sample 0, so the total stays 1.
  EXPECT_NEAR(at_edge.sum(), 1.0, 1e-12);
}

TEST(spec_norm, mean_over_the_nearest_samples_without_the_last) {
  const Eigen::ArrayXd waves = grid(4000.0, 1.0, 40);
  const Eigen::ArrayXd values = random_values(40);
  struct Case {
    const char* name;
    double wave1;
    double wave2;
    Eigen::Index first;
    Eigen::Index end;
  };
  const Case cases[] = {
      {"samples_10_to_20", 4010.2, 4019.8, 10, 20},
      {"ties_take_the_first_sample", 4010.5, 4019.5, 10, 19},
      {"beyond_the_grid", 3000.0, 9000.0, 0, 39},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double mean = values.segment(c.first, c.end - c.first).mean();
    const Eigen::ArrayXd normalised = spec_norm(values, waves, c.wave1, c.wave2);
    EXPECT_TRUE(((normalised - values / mean).abs() < 1e-12).all());
  }
}

TEST(spec_norm, interval_without_samples_or_mean_stops) {
  const Eigen::ArrayXd waves = grid(4000.0, 1.0, 40);
  const Eigen::ArrayXd values = random_values(40);
  // Both bounds round to sample 10, so the half-open interval is empty. A reversed interval is
  // empty as well.
  expect_stop([&] { (void)spec_norm(values, waves, 4010.2, 4010.4); },
              {"ERROR: The normalisation interval 4010.2 .. 4010.4 A holds no sample of the spectrum."});
  expect_stop([&] { (void)spec_norm(values, waves, 4020.0, 4010.0); },
              {"ERROR: The normalisation interval 4020 .. 4010 A holds no sample of the spectrum."});
  Eigen::ArrayXd zero_mean = values;
  // These values put 1 − 1 + 2.5 − 2.5 = 0 on samples 10 .. 13, exactly the interval 4010 .. 4014
  // with its end excluded.
  zero_mean.segment(10, 4) << 1.0, -1.0, 2.5, -2.5;
  expect_stop([&] { (void)spec_norm(zero_mean, waves, 4010.0, 4014.0); },
              {"ERROR: The mean of the spectrum over the normalisation interval 4010 .. 4014 A is 0."});
}

TEST(mult_planck, weights_never_above_one_and_peak_at_wien) {
  const Eigen::ArrayXd waves = grid(4000.0, 1.0, 3001);  // 4000 .. 7000 Å
  const Eigen::ArrayXd values = random_values(3001, 1.0, 10.0);
  const Eigen::ArrayXd weighted = mult_planck(values, waves, 5800.0);
  // Dividing out the input leaves the Planck factor itself. Its maximum over the grid must be 1 at
  // the sample nearest Wien's peak, and no sample may be raised above its input.
  const Eigen::ArrayXd factor = weighted / values;
  Eigen::Index peak = 0;
  EXPECT_NEAR(factor.maxCoeff(&peak), 1.0, 1e-15);
  EXPECT_TRUE((weighted <= values).all());
  // Wien's law with the same c2: λmax = c2 / (4.965114 T) µm, 4996.2 Å at 5800 K.
  EXPECT_NEAR(waves[peak], 14387.69 / (4.965114 * 5800.0) * 1e4, 1.0);
  // At the blue end the weight has fallen to B(4000 Å)/B(4996 Å) = 0.8784 at 5800 K.
  EXPECT_NEAR(factor[0], 0.87844, 1e-5);
}

TEST(mult_planck, temperature_without_a_positive_maximum_stops) {
  const Eigen::ArrayXd waves = grid(4000.0, 1.0, 10);
  // At 0 K and at a negative temperature there is no positive maximum to scale by, so both stop.
  expect_stop([&] { (void)mult_planck(Eigen::ArrayXd::Ones(10), waves, 0.0); },
              {"ERROR: The Planck function at 0 K has no positive value over the spectrum's wavelengths."});
  expect_stop([&] { (void)mult_planck(Eigen::ArrayXd::Ones(10), waves, -5800.0); },
              {"ERROR: The Planck function at -5800 K has no positive value over the spectrum's wavelengths."});
}

// The largest value is scaled to the given maximum, here 255. Rows 2 .. rows−3 and columns 2 ..
// cols−3 hold the scaled profile, and a two-sample border stays zero.
TEST(expand_profile, rows_scaled_inside_a_blank_frame) {
  const Eigen::ArrayXd profile = random_values(100, 0.5, 8.0);
  const double top = profile.maxCoeff();
  const Image image = expand_profile(profile, 10, 255.0);
  ASSERT_EQ(image.rows(), 10);
  ASSERT_EQ(image.cols(), 100);
  for (Eigen::Index row = 0; row < 10; ++row) {
    for (Eigen::Index column = 0; column < 100; ++column) {
      const bool inside = row >= 2 && row <= 7 && column >= 2 && column <= 97;
      EXPECT_EQ(image(row, column), inside ? profile[column] * (255.0 / top) : 0.0) << row << "," << column;
    }
  }

  // With 4 or fewer rows the frame leaves no inside row. The image still has the requested number
  // of rows, all zero, and 0 rows is accepted.
  for (const Eigen::Index rows : {4, 3, 1, 0}) {
    SCOPED_TRACE(rows);
    const Image blank = expand_profile(profile, rows, 32767.0);
    EXPECT_EQ(blank.rows(), rows);
    EXPECT_TRUE((blank == 0.0).all());
  }
}

TEST(expand_profile, largest_value_not_positive_stops) {
  // Scaling needs a positive largest value, so zero, negative and empty profiles stop, and so does
  // a negative row count.
  expect_stop([] { (void)expand_profile(Eigen::ArrayXd::Zero(10), 10, 255.0); },
              {"ERROR: Cannot expand a spectrum whose largest value is 0."});
  expect_stop([] { (void)expand_profile(Eigen::ArrayXd::Constant(10, -1.5), 10, 255.0); },
              {"ERROR: Cannot expand a spectrum whose largest value is -1.5."});
  expect_stop([] { (void)expand_profile(Eigen::ArrayXd(), 10, 255.0); }, {"ERROR: Cannot expand an empty spectrum."});
  expect_stop([] { (void)expand_profile(Eigen::ArrayXd::Ones(10), -3, 255.0); },
              {"ERROR: Cannot expand a spectrum into -3 rows."});
}

}  // namespace
}  // namespace corvane
