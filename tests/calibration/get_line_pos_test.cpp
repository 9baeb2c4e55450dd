#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calibration/calibration.hpp"
#include "core/gaussian_fit.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;

// `background` plus Gaussian lines (amplitude, centre, sigma) sampled at 0 .. n − 1.
Profile lines_profile(Eigen::Index n, double background, const std::vector<GaussianParams>& lines) {
  Profile profile = Profile::Constant(n, background);
  for (Eigen::Index i = 0; i < n; ++i)
    for (const auto& line : lines)
      profile[i] += gauss_function(static_cast<double>(i), line.amplitude, line.centre, line.sigma);
  return profile;
}

TEST(get_line_pos, recovers_centres_and_widths) {
  // Two clean lines on a flat background: the fit returns their truth.
  const Profile profile = lines_profile(400, 20.0, {{1000.0, 100.4, 3.0}, {600.0, 251.75, 2.2}});
  const LinePositions lines = get_line_pos(profile, {98.0, 255.0}, 50);
  ASSERT_EQ(lines.positions.size(), 2u);
  // Tolerances: the tails the 50-sample windows cut off are below 1e-30 of the amplitude.
  EXPECT_NEAR(lines.positions[0], 100.4, 1e-6);
  EXPECT_NEAR(lines.positions[1], 251.75, 1e-6);
  EXPECT_NEAR(lines.fwhms[0], 2.35482 * 3.0, 1e-6);
  EXPECT_NEAR(lines.fwhms[1], 2.35482 * 2.2, 1e-6);
}

TEST(get_line_pos, window_and_background_samples) {
  // p = 100 and width 50: samples 75 .. 124 are fitted above (profile[75] + profile[125]) / 2.
  // Samples 74 and 126 are wild: a window one sample too wide on either side would show.
  Profile profile = lines_profile(300, 20.0, {{1000.0, 101.3, 4.0}});
  profile[74] = 1e6;
  profile[126] = 1e6;
  profile[75] = 24.0;
  profile[125] = 36.0;  // background 30
  Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(50, 0.0, 49.0);
  const Eigen::ArrayXd y = profile.segment(75, 50) - 30.0;
  Eigen::Index peak = 0;
  y.maxCoeff(&peak);
  const GaussianParams want = fit_gaussian(x, y, {y[peak], static_cast<double>(peak), 5.0}, "reference");

  const LinePositions lines = get_line_pos(profile, {100.0}, 50);
  EXPECT_EQ(lines.positions[0], 75.0 + want.centre);
  EXPECT_EQ(lines.fwhms[0], std::abs(2.35482 * want.sigma));
}

TEST(get_line_pos, width_is_capped_at_80) {
  // A second line at 150 lies inside a 120-sample window around 200 (140 .. 259) but outside the
  // capped one (160 .. 239): with the cap the result is that of width 80, and free of it.
  const Profile profile = lines_profile(400, 0.0, {{1000.0, 200.3, 3.0}, {5000.0, 150.0, 3.0}});
  const LinePositions capped = get_line_pos(profile, {200.0}, 120);
  const LinePositions eighty = get_line_pos(profile, {200.0}, 80);
  EXPECT_EQ(capped.positions, eighty.positions);
  EXPECT_EQ(capped.fwhms, eighty.fwhms);
  EXPECT_NEAR(capped.positions[0], 200.3, 1e-6);
}

TEST(get_line_pos, windows_outside_the_profile_stop) {
  const Profile profile = lines_profile(200, 0.0, {{1000.0, 100.0, 3.0}});
  expect_stop([&] { (void)get_line_pos(profile, {24.0}, 50); },
              {"ERROR: lines search, the window of samples -1 .. 49 around column 24.0 reaches outside the profile "
               "of 200 samples, adjust SEARCH_WIDE or LINE_POS parameter."});
  // The end sample is read for the background: end = 200 is one past the last sample.
  expect_stop([&] { (void)get_line_pos(profile, {175.0}, 50); },
              {"ERROR: lines search, the window of samples 150 .. 200 around column 175.0 reaches outside the "
               "profile of 200 samples, adjust SEARCH_WIDE or LINE_POS parameter."});
  EXPECT_NO_THROW((void)get_line_pos(profile, {174.0}, 50));
  expect_stop([&] { (void)get_line_pos(profile, {100.0}, 0); },
              {"ERROR: lines search, the window of width 0 around column 100.0 holds no sample."});
  // A window of two samples leaves the fit too few points.
  expect_stop([&] { (void)get_line_pos(profile, {100.0}, 2); },
              {"ERROR: Gaussian fit of the calibration line at column 100.0 failed: 2 points, at least 3 are needed."});
}

// A profile of 1.0 with the seven samples `dip` at columns centre − 3 .. centre + 3.
Profile dip_profile(Eigen::Index n, Eigen::Index centre, const std::vector<double>& dip) {
  Profile profile = Profile::Ones(n);
  for (int k = 0; k < 7; ++k) profile[centre - 3 + k] = dip[static_cast<std::size_t>(k)];
  return profile;
}

TEST(get_line_pos, absorption_quadratic_minimum) {
  struct Case {
    const char* name;
    std::vector<double> dip;  // samples 97 .. 103, minimum at 100
    double want;
  };
  const Case cases[] = {
      {"symmetric_gives_t_3", {0.8, 0.6, 0.4, 0.2, 0.4, 0.6, 0.8}, 100.0},
      // q opens downwards: the grid minimum is at an end, t = 0.00 when q(0) is the smaller.
      {"downward_symmetric_takes_t_0", {0.1, 0.5, 0.9, 0.0, 0.9, 0.5, 0.1}, 97.0},
      {"downward_leaning_right_takes_t_5_99", {0.1, 0.5, 0.9, 0.0, 0.9, 0.5, 0.05}, 102.99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> positions = get_line_pos_absorption(dip_profile(300, 100, c.dip), {101.0}, 30);
    EXPECT_NEAR(positions[0], c.want, 1e-12);
  }
  // Samples on an exact parabola with its vertex at 100.37: the fit is exact and 3.37 is a grid value.
  Profile profile = Profile::Constant(300, 50.0);
  for (Eigen::Index i = 85; i < 115; ++i) profile[i] = (i - 100.37) * (i - 100.37);
  EXPECT_NEAR(get_line_pos_absorption(profile, {100.0}, 30)[0], 100.37, 1e-9);
}

TEST(get_line_pos, absorption_window_edges) {
  // p = 100 and width 20: window 90 .. 109, L = 20. A minimum at window index 2 or 17 (L − 3)
  // stops; 3 and 16 (L − 4) are accepted.
  struct Case {
    const char* name;
    Eigen::Index index;
    bool stops;
  };
  const Case cases[] = {{"index_2", 2, true}, {"index_3", 3, false}, {"index_16", 16, false}, {"index_17", 17, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile = Profile::Ones(300);
    profile[90 + c.index] = 0.5;
    if (c.stops) {
      expect_stop([&] { (void)get_line_pos_absorption(profile, {100.0}, 20); },
                  {"ERROR: lines search, domain out of range, adjust SEARCH_WIDE or LINE_POS2 parameter."});
    } else {
      // The mirrored samples around the minimum are equal: t = 3.00.
      EXPECT_NEAR(get_line_pos_absorption(profile, {100.0}, 20)[0], 90.0 + c.index, 1e-12);
    }
  }
}

TEST(get_line_pos, absorption_width_has_no_cap_and_undefined_cases_stop) {
  // Width 120 around 200: samples 140 .. 259, so a minimum at 150 is found.
  Profile profile = Profile::Ones(400);
  profile[150] = 0.0;
  EXPECT_NEAR(get_line_pos_absorption(profile, {200.0}, 120)[0], 150.0, 1e-12);

  expect_stop([&] { (void)get_line_pos_absorption(profile, {5.0}, 20); },
              {"ERROR: lines search, the window of samples -5 .. 14 around column 5.0 reaches outside the profile of "
               "400 samples, adjust SEARCH_WIDE or LINE_POS2 parameter."});
  // The window may end at the last sample (nothing after it is read).
  Profile near_end = Profile::Ones(400);
  near_end[390] = 0.0;
  EXPECT_NEAR(get_line_pos_absorption(near_end, {390.0}, 20)[0], 390.0, 1e-12);
  expect_stop([&] { (void)get_line_pos_absorption(profile, {100.0}, 0); },
              {"ERROR: lines search, domain out of range, adjust SEARCH_WIDE or LINE_POS2 parameter."});
  Profile high = Profile::Constant(400, 3e10);
  high[100] = 2e10;
  expect_stop([&] { (void)get_line_pos_absorption(high, {100.0}, 20); },
              {"ERROR: lines search, the absorption line at column 100.0 has no minimum below 1e10."});
}

TEST(get_line_pos, lines_of_a_resampled_spectrum) {
  // Grid 6000 + 0.5·i Å; lines at 6101.3 Å and 6250.05 Å, 4 samples wide.
  const Eigen::Index n = 800;
  const Eigen::ArrayXd grid = 6000.0 + 0.5 * Eigen::ArrayXd::LinSpaced(n, 0.0, n - 1.0);
  const Profile spectrum = lines_profile(n, 5.0, {{900.0, 202.6, 4.0}, {400.0, 500.1, 4.0}});
  const std::vector<double> measured = get_line_pos2(spectrum, grid, {6101.0, 6250.0}, 0.5, 100.0);
  ASSERT_EQ(measured.size(), 2u);
  EXPECT_NEAR(measured[0], 6101.3, 1e-6);
  EXPECT_NEAR(measured[1], 6250.05, 1e-6);

  // 6001.25 Å lies halfway between samples 2 and 3: the window centres on sample 2 (−3 .. 7).
  expect_stop([&] { (void)get_line_pos2(spectrum, grid, {6001.25}, 0.5, 10.0); },
              {"ERROR: lines search, the window of samples -3 .. 7 around sample 2.0 reaches outside the profile of "
               "800 samples, adjust SEARCH_WIDE or LINE_POS parameter."});
}

}  // namespace
}  // namespace corvane
