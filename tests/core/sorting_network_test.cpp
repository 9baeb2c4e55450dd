#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/sorting_network.hpp"

namespace corvane {
namespace {

// A network sorts every input when it sorts every input of zeros and ones: all 2^n of them are tried.
TEST(sorting_network, sorts_every_zero_one_input_up_to_sixteen_values) {
  for (std::size_t count = 0; count <= 16; ++count) {
    SCOPED_TRACE(count);
    const std::vector<Comparator> network = sorting_network(count);
    for (const Comparator& step : network) ASSERT_LT(step.low, step.high);
    for (unsigned bits = 0; bits < (1u << count); ++bits) {
      std::vector<int> values(count);
      for (std::size_t k = 0; k < count; ++k) values[k] = (bits >> k) & 1u;
      for (const Comparator& step : network) {
        if (values[step.low] > values[step.high]) std::swap(values[step.low], values[step.high]);
      }
      ASSERT_TRUE(std::is_sorted(values.begin(), values.end())) << "input bits " << bits;
    }
  }
}

}  // namespace
}  // namespace corvane
