#include <gtest/gtest.h>

#include "reduction/reduction.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;

TEST(remove_hot_pixels, order_borders_and_neighbours_in_their_current_state) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> hot;  // map positions above the threshold
    int64_t count;
    std::vector<std::tuple<int, int, double>> want;  // samples after the repair
  };
  // A 4 × 5 image of 8s, with the hot pixels set to 80 in the image before the repair.
  const Case cases[] = {
      {"border_counted_not_changed", {{0, 2}, {3, 4}, {2, 0}}, 3, {{0, 2, 80.0}, {3, 4, 80.0}, {2, 0, 80.0}}},
      // (1, 1) is repaired first, with (1, 2) = 80 among its neighbours: (7·8 + 80) / 8 = 17;
      // (1, 2) then reads the repaired 17 at (1, 1), not the 80 it held before.
      {"adjacent_pair", {{1, 1}, {1, 2}}, 2, {{1, 1, 17.0}, {1, 2, (7 * 8.0 + 17.0) / 8.0}}},
      {"nothing_above", {}, 0, {{1, 1, 8.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image img = Image::Constant(4, 5, 8.0);
    Image map = Image::Zero(4, 5);
    for (const auto& [row, column] : c.hot) {
      img(row, column) = 80.0;
      map(row, column) = 301.0;
    }
    map(2, 2) = 300.0;  // equal to the threshold: not hot
    EXPECT_EQ(remove_hot_pixels(img, map, 300.0), c.count);
    for (const auto& [row, column, value] : c.want) EXPECT_EQ(img(row, column), value) << row << "," << column;
  }
}

TEST(remove_hot_pixels, the_image_as_its_own_map_is_judged_on_its_values_before_the_repair) {
  // (1, 1) = 400 is repaired before (1, 2) is tested, and (1, 2) = 350 is still hot on its own
  // value; (2, 1) is below the threshold and stays.
  Image img = Image::Constant(4, 4, 100.0);
  img(1, 1) = 400.0;
  img(1, 2) = 350.0;
  EXPECT_EQ(remove_hot_pixels(img, img, 300.0), 2);
  EXPECT_EQ(img(1, 1), (7 * 100.0 + 350.0) / 8.0);
  EXPECT_EQ(img(1, 2), (7 * 100.0 + img(1, 1)) / 8.0);
  EXPECT_EQ(img(2, 1), 100.0);
}

TEST(remove_hot_pixels, a_map_of_another_size_stops) {
  Image img = Image::Zero(3, 4);
  expect_stop([&] { (void)remove_hot_pixels(img, Image::Zero(4, 3), 1.0); },
              {"ERROR: the hot-pixel map of 3 x 4 pixels does not match the image of 4 x 3 pixels."});
}

}  // namespace
}  // namespace corvane
