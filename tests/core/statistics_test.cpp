/*
 * Checks median on odd, even, unsorted and single inputs, and that an empty input gives NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/statistics.hpp"

namespace corvane {
namespace {

TEST(statistics, median_conventions) {
  struct Case {
    const char* name;
    std::vector<double> values;
    double want;
  };
  // An even count averages the two middle values. {4, 1, 4, 2} sorts to 1, 2, 4, 4, giving (2 + 4)
  // / 2 = 3.
  const Case cases[] = {{"odd", {3, 1, 2}, 2.0},
                        {"even_mean_of_middle", {10, 13}, 11.5},
                        {"even_unsorted_with_ties", {4, 1, 4, 2}, 3.0},
                        {"single", {7}, 7.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(median(c.values), c.want);
  }
  EXPECT_TRUE(std::isnan(median(std::vector<double>{})));
}

}  // namespace
}  // namespace corvane
