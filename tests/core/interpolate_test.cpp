/*
 * Tests linear interpolation along a line of samples. interpolate_line reads a value at a real
 * position and gives 0 outside [0, n − 1] or at NaN. shift_line and shift_line_truncated move a
 * whole line by a real shift and fill the gaps with zeros. resample_line takes each output from a
 * position computed from its index. interpolate_zero_fill puts unsorted (x, y) points onto a grid,
 * giving 0 outside their range. The int32 shift is checked against the real one, cast back to
 * int32.
 */
#include "core/interpolate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace corvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(interpolate, line_positions) {
  const std::vector<double> samples = {1.0, 3.0, 7.0, 4.0};
  struct Case {
    const char* name;
    double t;
    double want;
  };
  // Between samples the value lies on the straight line: at 2.25 it is 7 + 0.25·(4 − 7) = 6.25.
  // Positions even 1e-12 outside the ends give 0, because the ends are not clamped.
  const Case cases[] = {
      {"first_sample", 0.0, 1.0},
      {"last_sample", 3.0, 4.0},
      {"whole_inside", 1.0, 3.0},
      {"halfway", 0.5, 2.0},
      {"quarter_falling", 2.25, 6.25},
      {"just_below_first", -1e-12, 0.0},
      {"just_above_last", 3.0 + 1e-12, 0.0},
      {"far_out", 1e300, 0.0},
      {"not_a_number", kNaN, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(interpolate_line(samples.data(), 4, c.t), c.want);
  }
  EXPECT_EQ(interpolate_line(samples.data(), 1, 0.0), 1.0);  // a single sample at its own position
  EXPECT_EQ(interpolate_line(nullptr, 0, 0.0), 0.0);         // nothing is read from an empty line
}

// At a whole position the neighbour's weight is zero, and 0·∞ would be NaN, so the result 5 shows
// that the infinite neighbour never enters the sum.
TEST(interpolate, whole_position_ignores_a_non_finite_neighbour) {
  const std::vector<double> samples = {5.0, std::numeric_limits<double>::infinity()};
  EXPECT_EQ(interpolate_line(samples.data(), 2, 0.0), 5.0);
}

TEST(interpolate, shift_line_moves_and_zero_fills) {
  const std::vector<double> ramp = {10, 11, 12, 13, 14, 15};
  struct Case {
    const char* name;
    double shift;
    std::vector<double> want;
  };
  // Output k takes the input at position k − shift. With a shift of 2.5, out[3] reads position
  // 0.5, giving 10.5, and out[2] reads −0.5, which gives 0. A shift of 6 moves every position off
  // the six-sample line.
  const Case cases[] = {
      {"right_half", 2.5, {0, 0, 0, 10.5, 11.5, 12.5}}, {"left_half", -1.5, {11.5, 12.5, 13.5, 14.5, 0, 0}},
      {"whole", 2.0, {0, 0, 10, 11, 12, 13}},           {"none", 0.0, {10, 11, 12, 13, 14, 15}},
      {"beyond_the_line", 6.0, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> out(ramp.size(), -1.0);
    shift_line(ramp.data(), out.data(), 6, c.shift);
    EXPECT_EQ(out, c.want);
  }
}

// The whole-number shift against the rule itself on reals, cast back: shifts whose positions round
// onto a whole number part of the way along (the last four before the non-finite ones), lines shorter
// and longer than a vector, the extreme int32 values side by side, and random fractions.
TEST(interpolate, shift_line_truncated_matches_the_real_rule) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // This is the largest double below 1, a shift that sits right at the edge where the fractional
  // weights round.
  constexpr double kBelowOne = 1.0 - 0x1p-53;
  std::vector<double> shifts = {0.0,   0.25,   -0.25, 2.5,    -1.5,      32.0,       -32.0, 33.0,      -33.0,
                                1e300, -1e300, 1e-17, -1e-17, kBelowOne, -kBelowOne, kNaN,  kInfinity, -kInfinity};
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> shift(-40.0, 40.0);
  for (int i = 0; i < 200; ++i) shifts.push_back(shift(random));
  // Samples cover the whole int32 range. With n ≥ 4, the maximum and minimum are placed side by
  // side at indices 1 and 2, so one interpolation step has to span the full range.
  std::uniform_int_distribution<int32_t> sample(std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max());
  for (const std::ptrdiff_t n : {0, 1, 2, 3, 5, 8, 33}) {
    std::vector<int32_t> line(static_cast<std::size_t>(n));
    for (auto& value : line) value = sample(random);
    if (n >= 4) {
      line[1] = std::numeric_limits<int32_t>::max();
      line[2] = std::numeric_limits<int32_t>::min();
    }
    const std::vector<double> reals(line.begin(), line.end());
    for (const double s : shifts) {
      SCOPED_TRACE(::testing::Message() << "n " << n << ", shift " << s);
      std::vector<double> shifted(reals.size());
      shift_line(reals.data(), shifted.data(), n, s);
      // Each real result is cast to int32, so want holds the real rule truncated. ASSERT_EQ stops
      // at the first line and shift that differ.
      const std::vector<int32_t> want(shifted.begin(), shifted.end());
      std::vector<int32_t> got(line.size(), -1);
      shift_line_truncated(line.data(), got.data(), n, s);
      ASSERT_EQ(got, want);
    }
  }
}

TEST(interpolate, resample_line_follows_the_source_rule) {
  const std::vector<double> samples = {0.0, 2.0, 4.0, 6.0};
  std::vector<double> out(4);
  // The source position of output k is 1.5·k, that is 0, 1.5, 3 and 4.5. The third output is
  // therefore the last sample, 6, and the fourth lies past the end.
  resample_line(samples.data(), out.data(), 4, [](std::ptrdiff_t k) { return 1.5 * static_cast<double>(k); });
  EXPECT_EQ(out, (std::vector<double>{0.0, 3.0, 6.0, 0.0}));  // position 4.5 lies beyond the last sample
}

// The points are sorted by x before interpolating, and the point with a NaN abscissa does not take
// part: its 99 appears in no result. At 2.75 the value is 20 + 0.75·10 = 27.5. Positions below 1,
// above 3, or NaN give 0.
TEST(interpolate, zero_fill_sorts_abscissae_first) {
  const Eigen::ArrayXd x = (Eigen::ArrayXd(4) << 3.0, 1.0, 2.0, kNaN).finished();
  const Eigen::ArrayXd y = (Eigen::ArrayXd(4) << 30.0, 10.0, 20.0, 99.0).finished();
  const Eigen::ArrayXd at = (Eigen::ArrayXd(7) << 1.0, 1.5, 2.75, 3.0, 0.999, 3.001, kNaN).finished();
  const Eigen::ArrayXd want = (Eigen::ArrayXd(7) << 10.0, 15.0, 27.5, 30.0, 0.0, 0.0, 0.0).finished();
  EXPECT_TRUE((interpolate_zero_fill(x, y, at) == want).all()) << interpolate_zero_fill(x, y, at).transpose();
}

TEST(interpolate, zero_fill_equal_abscissae_and_empty_grid) {
  // Equal abscissae: the last in input order holds the value there, no division by a zero step.
  const Eigen::ArrayXd x = (Eigen::ArrayXd(4) << 0.0, 1.0, 1.0, 2.0).finished();
  const Eigen::ArrayXd y = (Eigen::ArrayXd(4) << 0.0, 5.0, 7.0, 9.0).finished();
  const Eigen::ArrayXd at = (Eigen::ArrayXd(3) << 0.5, 1.0, 1.5).finished();
  const Eigen::ArrayXd got = interpolate_zero_fill(x, y, at);
  // At 0.5 the value is halfway from 0 to 5. At 1.5 the line runs from 7, the last value at x = 1,
  // to 9, which gives 8.
  EXPECT_EQ(got[0], 2.5);
  EXPECT_EQ(got[1], 7.0);
  EXPECT_EQ(got[2], 8.0);
  // With no points at all, every grid position gives 0.
  EXPECT_TRUE((interpolate_zero_fill(Eigen::ArrayXd(), Eigen::ArrayXd(), at) == 0.0).all());
}

}  // namespace
}  // namespace corvane
