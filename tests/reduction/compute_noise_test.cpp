#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "core/format.hpp"
#include "night_folder.hpp"

namespace corvane {
namespace {

using testing::expect_stop;
using testing::NightFolder;

// level ± amplitude on a checkerboard: two such frames of opposite phase differ by ±2·amplitude,
// whose population standard deviation over an even zone is exactly 2·amplitude.
Image checkerboard(double level, double amplitude) {
  Image image(6, 8);
  for (Eigen::Index row = 0; row < 6; ++row)
    for (Eigen::Index column = 0; column < 8; ++column)
      image(row, column) = level + ((row + column) % 2 == 0 ? amplitude : -amplitude);
  return image;
}

void write_pairs(const NightFolder& night, double offset_amplitude) {
  night.frame("bias1", checkerboard(500.0, offset_amplitude));
  night.frame("bias2", checkerboard(500.0, -offset_amplitude));
  night.frame("flat1", checkerboard(2900.0, 25.0));
  night.frame("flat2", checkerboard(2900.0, -25.0));
}

TEST(compute_noise, photon_transfer) {
  NightFolder night;
  write_pairs(night, 5.0);
  // Means 2900 and 500, σ_F = 50, σ_B = 10: gain 4800 / 2400, noise 2 × 10 / √2. Counts beyond 2 read
  // nothing more (frames 3 .. 5 do not exist).
  const DetectorNoise noise = compute_noise(night.path(), {"bias", 5}, {"flat", 3}, {1, 0, 7, 6}, ".fits");
  EXPECT_EQ(noise.gain, 2.0);
  EXPECT_EQ(fixed(noise.read_out_noise, 2), "14.14");
  EXPECT_NEAR(noise.read_out_noise, 14.142135, 1e-5);  // single precision

  // Identical offsets: σ_B = 0, so the noise is 0 and the gain (F1 + F2 − B1 − B2) / σ_F².
  write_pairs(night, 0.0);
  const DetectorNoise flat_only = compute_noise(night.path(), {"bias", 2}, {"flat", 2}, {0, 0, 8, 6}, ".fits");
  EXPECT_EQ(flat_only.read_out_noise, 0.0);
  EXPECT_EQ(flat_only.gain, 4800.0f / 2500.0f);
}

TEST(compute_noise, orderly_stops) {
  NightFolder night;
  const std::string path = night.path();
  // The counts are tested before any frame is read (there is none yet).
  expect_stop(
      [&] {
        (void)compute_noise(path, {"bias", 1}, {"flat", 2}, {0, 0, 8, 6}, ".fits");
      },
      {"ERROR: minimum offset images number is 2 for compute the detector noise."});
  expect_stop(
      [&] {
        (void)compute_noise(path, {"bias", 2}, {"flat", 1}, {0, 0, 8, 6}, ".fits");
      },
      {"ERROR: minimum flat-field images number is 2 for compute the detector noise."});
  expect_stop(
      [&] {
        (void)compute_noise(path, {"bias", 2}, {"flat", 2}, {0, 0, 8, 6}, ".fits");
      },
      {"ERROR: File " + path + "bias1.fits not found."});

  write_pairs(night, 5.0);
  struct Case {
    const char* name;
    int64_t x1, y1, x2, y2;
  };
  const Case zones[] = {{"empty", 3, 0, 3, 6}, {"beyond_last_column", 0, 0, 9, 6}, {"negative_row", 0, -1, 8, 6}};
  for (const auto& c : zones) {
    SCOPED_TRACE(c.name);
    expect_stop(
        [&] {
          (void)compute_noise(path, {"bias", 2}, {"flat", 2}, {c.x1, c.y1, c.x2, c.y2}, ".fits");
        },
        {fmt::format("ERROR: area [{}, {}, {}, {}] is empty or reaches outside the images of 8 x 6 pixels.", c.x1, c.y1,
                     c.x2, c.y2)});
  }

  night.frame("flat2", Image::Constant(6, 7, 1.0));
  expect_stop(
      [&] {
        (void)compute_noise(path, {"bias", 2}, {"flat", 2}, {0, 0, 7, 6}, ".fits");
      },
      {"ERROR: incompatible images size: " + path + "flat2.fits holds 7 x 6 pixels, " + path + "bias1.fits 8 x 6."});

  // Flats as noisy as the offsets leave no photon noise to measure.
  night.frame("flat1", checkerboard(2900.0, 5.0));
  night.frame("flat2", checkerboard(2900.0, -5.0));
  expect_stop(
      [&] {
        (void)compute_noise(path, {"bias", 2}, {"flat", 2}, {0, 0, 8, 6}, ".fits");
      },
      {"ERROR: the flat-field and offset differences of " + path + "flat1.fits and " + path +
       "bias1.fits have the same standard deviation (10): no gain can be computed."});
}

}  // namespace
}  // namespace corvane
