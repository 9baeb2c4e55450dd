// A frame stack that keeps planes past its limit in a file: every way in and out of a plane sees the
// same samples as a stack held in memory, and the file leaves nothing in the folder.
#include "core/frame_stack.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace corvane {
namespace {

ImageI numbered_plane(int number) {
  ImageI plane(3, 5);
  for (Eigen::Index k = 0; k < plane.size(); ++k) plane.data()[k] = number * 1000 + static_cast<int32_t>(k);
  return plane;
}

bool folder_is_empty(const testing::TempFolder& folder) { return std::filesystem::is_empty(folder.fs()); }

TEST(frame_stack, planes_past_the_limit_read_and_write_as_held_ones) {
  for (const std::size_t held : {1, 2, 5, 9}) {
    SCOPED_TRACE(held);
    testing::TempFolder folder;
    FrameStack stack;
    stack.hold_at_most(held, folder.path());
    for (int n = 0; n < 3; ++n) stack.push_back(numbered_plane(n));
    for (int n = 3; n < 6; ++n) {
      ImageI& plane = stack.emplace_back(3, 5);
      plane = numbered_plane(n);
    }
    ASSERT_EQ(stack.size(), 6U);
    EXPECT_EQ(stack.held(), std::min<std::size_t>(held, 6));
    EXPECT_TRUE(folder_is_empty(folder));  // the file has no name

    // Changes made through the iterator and through an index are kept; reading does not change.
    int number = 0;
    for (ImageI& plane : stack) plane += 100 * (number++);
    stack[4](1, 2) = -7;
    const FrameStack& view = stack;
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t n = 0; n < view.size(); ++n) {
        ImageI expected = numbered_plane(static_cast<int>(n)) + 100 * static_cast<int32_t>(n);
        if (n == 4) expected(1, 2) = -7;
        EXPECT_TRUE((view[n] == expected).all()) << "plane " << n << ", pass " << pass;
      }
    }
    EXPECT_TRUE((stack.back() == view[5]).all());

    // A copy is held in memory; a moved stack keeps its file.
    const FrameStack copy = stack;
    EXPECT_EQ(copy.held(), 6U);
    FrameStack moved = std::move(stack);
    for (std::size_t n = 0; n < copy.size(); ++n) EXPECT_TRUE((moved[n] == copy[n]).all()) << n;
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_TRUE(folder_is_empty(folder));
  }
}

// A plane of rows with spans 0, 2^12 − 1, 2^12, 2^16 − 1, 2^16 and the whole 32-bit range, in an
// order set by `seed`.
ImageI plane_of_spans(int seed) {
  const std::array<std::pair<int32_t, int32_t>, 6> spans{
      {{-5, -5},
       {1000, 1000 + 4095},
       {-9, -9 + 4096},
       {-40000, -40000 + 65535},
       {70000, 70000 + 65536},
       {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}}};
  ImageI plane(7, 19);
  for (Eigen::Index r = 0; r < plane.rows(); ++r) {
    const auto& [low, high] = spans[static_cast<std::size_t>(r + seed) % spans.size()];
    for (Eigen::Index c = 0; c < plane.cols(); ++c)
      plane(r, c) = (c + r) % 3 == 0 ? low : (c + r) % 3 == 1 ? high : low / 2 + high / 2;
  }
  return plane;
}

// Rows of every span come back exact, and a plane written again with rows that take more room, or
// less, leaves the planes around it as they were.
TEST(frame_stack, rows_of_any_span_come_back_exact) {
  testing::TempFolder folder;
  FrameStack stack;
  stack.hold_at_most(1, folder.path());
  std::vector<ImageI> expected;
  for (int n = 0; n < 5; ++n) {
    expected.push_back(n % 2 == 0 ? ImageI::Constant(7, 19, n) : plane_of_spans(n));
    stack.push_back(expected.back());
  }
  for (int round = 0; round < 3; ++round) {
    for (std::size_t n = 1; n < stack.size(); ++n) {
      const int seed = static_cast<int>(n) + round;
      expected[n] = round == 1 ? ImageI::Constant(7, 19, seed) : plane_of_spans(seed);
      stack[n] = expected[n];
    }
    const FrameStack& view = stack;
    for (std::size_t n = 0; n < view.size(); ++n)
      EXPECT_TRUE((view[n] == expected[n]).all()) << n << ", round " << round;
  }
}

TEST(frame_stack, orderly_stops_of_the_file) {
  testing::TempFolder folder;
  FrameStack stack;
  stack.hold_at_most(1, folder.path());
  stack.push_back(numbered_plane(0));
  stack.push_back(numbered_plane(1));
  testing::expect_stop([&] { stack.push_back(ImageI::Zero(4, 5)); },
                       {"ERROR: a target plane of 5 x 4 pixels differs in size from those before it."});

  FrameStack nowhere;
  nowhere.hold_at_most(1, folder.path() + "missing/");
  nowhere.push_back(numbered_plane(0));
  testing::expect_stop(
      [&] { nowhere.push_back(numbered_plane(1)); },
      {"ERROR: Cannot make " + folder.path() + "missing/.corvane-planes.tmp: No such file or directory."});
}

TEST(frame_stack, a_full_disk_stops_naming_the_file) {
  testing::TempFolder folder;
  const testing::SmallDisk disk(folder.path(), 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  FrameStack stack;
  stack.hold_at_most(1, folder.path());
  const ImageI big = ImageI::Constant(512, 512, 3);  // 1 MB a plane
  stack.push_back(big);
  testing::expect_stop(
      [&] {
        for (int n = 0; n < 4; ++n) stack.push_back(big);
      },
      {"ERROR: Cannot write the target planes into " + folder.path() +
       ".corvane-planes.tmp: No space left on device."});
}

}  // namespace
}  // namespace corvane
