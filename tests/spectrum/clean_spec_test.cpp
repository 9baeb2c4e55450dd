/*
 * These tests cover clean_spec, which edits the flux in place and returns a reference to it. Each
 * zone, given as a centre and width in Å, is replaced by the straight line between the samples
 * just inside the zone's ends, and those two anchors keep their values. Zones are applied in the
 * order given, each on the values the earlier ones left. Zones too narrow to hold a sample between
 * the anchors, or with negative width, change nothing. A zone whose ends reach the first or last
 * sample stops with a message that quotes the zone's centre and width as given.
 */
#include <gtest/gtest.h>

#include "spectrum/spectrum.hpp"
#include "spectrum_fixtures.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using spectrum_test::grid;
using spectrum_test::random_values;
using testing::expect_stop;

// The value at sample j of the straight line through samples a and b of `values` (unit grid).
double on_line(const Eigen::ArrayXd& values, Eigen::Index a, Eigen::Index b, Eigen::Index j) {
  // Linear interpolation on sample indices: with a = 11 and b = 19, sample 15 gets the mean of the
  // two values.
  return values[a] + (values[b] - values[a]) * static_cast<double>(j - a) / static_cast<double>(b - a);
}

TEST(clean_spec, zone_from_sample_10_to_20) {
  const Eigen::ArrayXd waves = grid(6000.0, 1.0, 40);
  const Eigen::ArrayXd before = random_values(40);
  Eigen::ArrayXd flux = before;
  // Samples 10 and 20 are the zone ends, and 11 and 19 are the anchors. Only 12 to 18 change; 10,
  // 11, 19 and 20 keep their values.
  Eigen::ArrayXd& result = clean_spec(flux, waves, {6015.0}, {10.0});  // 6010 .. 6020: L = 10, R = 20
  EXPECT_EQ(&result, &flux);
  for (Eigen::Index j = 0; j < 40; ++j) {
    if (j >= 12 && j <= 18) {
      EXPECT_NEAR(flux[j], on_line(before, 11, 19, j), 1e-12) << j;
    } else {
      EXPECT_EQ(flux[j], before[j]) << j;
    }
  }
}

TEST(clean_spec, zones_in_order_on_the_values_left_by_earlier_zones) {
  const Eigen::ArrayXd waves = grid(6000.0, 1.0, 40);
  const Eigen::ArrayXd before = random_values(40);
  Eigen::ArrayXd flux = before;
  (void)clean_spec(flux, waves, {6015.0, 6020.0}, {10.0, 10.0});  // samples 10 .. 20, then 15 .. 25
  // The second zone's anchor 16 lies inside the first zone's rewritten samples 12 to 18. So the
  // expected second line is drawn through the values the first zone left, not through the input.
  Eigen::ArrayXd first = before;
  for (Eigen::Index j = 12; j <= 18; ++j) first[j] = on_line(before, 11, 19, j);
  for (Eigen::Index j = 0; j < 40; ++j) {
    if (j >= 17 && j <= 23) {
      EXPECT_NEAR(flux[j], on_line(first, 16, 24, j), 1e-12) << j;  // sample 16 as the first zone left it
    } else {
      EXPECT_NEAR(flux[j], first[j], 1e-12) << j;
    }
  }
}

TEST(clean_spec, narrow_and_reversed_zones_change_nothing) {
  const Eigen::ArrayXd waves = grid(6000.0, 1.0, 40);
  const Eigen::ArrayXd before = random_values(40);
  struct Case {
    const char* name;
    double centre;
    double width;
  };
  // 6015.5 ± 1.5 gives ends 14 and 17 and anchors 15 and 16, with no sample between them. A width
  // of 0.4 covers a single sample, and a negative width reverses the ends.
  const Case cases[] = {
      {"three_samples", 6015.5, 3.0}, {"single_sample", 6015.0, 0.4}, {"negative_width", 6015.0, -6.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::ArrayXd flux = before;
    (void)clean_spec(flux, waves, {c.centre}, {c.width});
    EXPECT_TRUE((flux == before).all());
  }
}

TEST(clean_spec, zone_reaching_the_ends_stops) {
  const Eigen::ArrayXd waves = grid(6000.0, 1.0, 40);
  struct Case {
    const char* name;
    double centre;
    double width;
    const char* message;
  };
  // Each case puts the valid zone at 6015 first, so the check must also apply to zones after the
  // first. 6004 ± 4 reaches sample 0, and 6036 ± 3.25 reaches sample 39, the last.
  const Case cases[] = {
      {"first_sample", 6004.0, 8.0,
       "ERROR: Cleaning zone 6004 A of width 8 A needs samples beyond the ends of the spectrum."},
      {"last_sample", 6036.0, 6.5,
       "ERROR: Cleaning zone 6036 A of width 6.5 A needs samples beyond the ends of the spectrum."},
      {"beyond_the_grid", 7000.0, 10.0,
       "ERROR: Cleaning zone 7000 A of width 10 A needs samples beyond the ends of the spectrum."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::ArrayXd flux = random_values(40);
    expect_stop([&] { (void)clean_spec(flux, waves, {6015.0, c.centre}, {4.0, c.width}); }, {c.message});
  }
}

}  // namespace
}  // namespace corvane
