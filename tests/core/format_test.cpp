/*
 * Tests number formatting. `shortest` writes a double with the fewest digits that read back to the
 * same value, keeps '.0' on whole numbers, and switches to exponent form for large or small
 * magnitudes; integers print plain. `join_list` separates items with ', ', and `fixed` rounds to a
 * given count of decimals.
 */
#include "core/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

TEST(format, shortest_round_trip_list_items) {
  struct Case {
    double value;
    const char* want;
  };
  const Case cases[] = {
      {2.0, "2.0"},
      {-0.0, "-0.0"},
      {0.5, "0.5"},
      {2.5e-05, "2.5e-05"},
      {1e-4, "0.0001"},
      {1.5e-4, "0.00015"},
      {0.1 + 0.2, "0.30000000000000004"},
      {6562.8, "6562.8"},
      {-1.234e-07, "-1.234e-07"},
      {1e16, "1e+16"},
      {123456789.0, "123456789.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(shortest(c.value), c.want);
    EXPECT_EQ(std::stod(shortest(c.value)), c.value);
  }
  EXPECT_EQ(shortest(int64_t{5000}), "5000");
  EXPECT_EQ(shortest(int64_t{-3}), "-3");
  EXPECT_EQ(join_list({shortest(int64_t{120}), shortest(0.0001), shortest(2.5e-05)}), "120, 0.0001, 2.5e-05");
}

TEST(format, fixed_decimals) {
  EXPECT_EQ(fixed(0.3456, 3), "0.346");
  // -0.0004 rounds to zero but keeps its minus sign.
  EXPECT_EQ(fixed(-0.0004, 3), "-0.000");
  EXPECT_EQ(fixed(1234.5, 0), "1234");  // round half to even, no point
  EXPECT_EQ(fixed(1235.5, 0), "1236");
  EXPECT_EQ(fixed(900.0, 1), "900.0");
}

}  // namespace
}  // namespace corvane
