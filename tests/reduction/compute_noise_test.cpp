/*
 * Checks the photon-transfer measure of gain and read-out noise on a night folder of bias and flat
 * pairs written as checkerboards, whose differences have exactly known spreads. The gain is the
 * flat means minus the bias means, over the variance of the flat difference minus that of the bias
 * difference; the read-out noise is the gain times the bias difference's spread over √2. Frame
 * names may number their frames with # digits. The remaining tests cover the stops: counts,
 * missing files, the area, image sizes, equal spreads, and a gain or noise that is not positive.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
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
  // Any area with an even number of rows or columns holds as many + as − samples, so the
  // difference of two opposite frames has mean 0.
  for (Eigen::Index row = 0; row < 6; ++row)
    for (Eigen::Index column = 0; column < 8; ++column)
      image(row, column) = level + ((row + column) % 2 == 0 ? amplitude : -amplitude);
  return image;
}

void write_pairs(const NightFolder& night, double offset_amplitude) {
  // Opposite phases make each difference ±2·amplitude: ±10 for the offsets at amplitude 5, ±50 for
  // the flats.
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
}

TEST(compute_noise, frames_named_with_a_number_run_measure_the_same) {
  NightFolder night;
  write_pairs(night, 5.0);
  for (int n = 1; n <= 2; ++n) {
    std::filesystem::rename(night.path() + fmt::format("bias{}.fits", n),
                            night.path() + fmt::format("Bias-{:02}.fits", n));
    std::filesystem::rename(night.path() + fmt::format("flat{}.fits", n),
                            night.path() + fmt::format("{:03}_flat.fits", n));
  }
  // Each # stands for one digit of the frame number, zero-padded: Bias-## finds Bias-01 and
  // ###_flat finds 001_flat.
  const DetectorNoise noise = compute_noise(night.path(), {"Bias-##", 2}, {"###_flat", 2}, {1, 0, 7, 6}, ".fits");
  EXPECT_EQ(noise.gain, 2.0);
  EXPECT_EQ(fixed(noise.read_out_noise, 2), "14.14");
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
  // With the counts accepted, the first file looked for is bias1, which the empty folder lacks.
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
  // Areas are x1, y1, x2, y2 with the ends excluded: x2 = 8 on 8 columns is accepted elsewhere, 9
  // is not, and x1 = x2 leaves no column.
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

  // A flat of 7 columns against offsets of 8 stops, naming both files, even though the area of 7
  // columns fits in both.
  night.frame("flat2", Image::Constant(6, 7, 1.0));
  expect_stop(
      [&] {
        (void)compute_noise(path, {"bias", 2}, {"flat", 2}, {0, 0, 7, 6}, ".fits");
      },
      {"ERROR: incompatible images size: " + path + "flat2.fits holds 7 x 6 pixels, " + path + "bias1.fits 8 x 6."});

  // Flats as noisy as the offsets leave no photon noise to measure.
  night.frame("flat1", checkerboard(2900.0, 5.0));
  night.frame("flat2", checkerboard(2900.0, -5.0));
  // Both differences spread 10, so σ_F² − σ_B² is 0 and the gain's denominator vanishes.
  expect_stop(
      [&] {
        (void)compute_noise(path, {"bias", 2}, {"flat", 2}, {0, 0, 8, 6}, ".fits");
      },
      {"ERROR: the flat-field and offset differences of " + path + "flat1.fits and " + path +
       "bias1.fits have the same standard deviation (10): no gain can be computed."});

  // A gain or noise that is not positive is refused, naming the likely cause.
  struct Frames {
    const char* name;
    double offset_amplitude, flat_level, flat_amplitude;
    std::string message;
  };
  const std::string flats = path + "flat1.fits and " + path + "flat2.fits";
  // The offsets' means sum to 1000: saturated flats give 130070 / (4 − 100) = −1354.896, identical
  // flats 4800 / (0 − 100) = −48, dark flats −200 / 2400 = −0.083, and identical offsets a
  // read-out noise of 0.
  const Frames measures[] = {
      {"saturated_flats", 5.0, 65535.0, 1.0,
       "ERROR: the gain measured on " + flats +
           " is -1354.896 e-/ADU, not positive: the flats' difference spreads less than the offsets' (saturated or "
           "identical flats?)."},
      {"identical_flats", 5.0, 2900.0, 0.0,
       "ERROR: the gain measured on " + flats +
           " is -48.000 e-/ADU, not positive: the flats' difference spreads less than the offsets' (saturated or "
           "identical flats?)."},
      {"flats_darker_than_offsets", 5.0, 400.0, 25.0,
       "ERROR: the gain measured on " + flats + " is -0.083 e-/ADU, not positive: the flats are no brighter than the "
                                                "offsets."},
      {"identical_offsets", 0.0, 2900.0, 25.0,
       "ERROR: the read-out noise measured on " + path + "bias1.fits and " + path +
           "bias2.fits is 0.00 e-, not positive: their difference has no spread (identical offsets?)."}};
  // A negative denominator (flats spreading less than offsets) and a negative numerator (flats no
  // brighter) get different causes in the message.
  for (const Frames& c : measures) {
    SCOPED_TRACE(c.name);
    night.frame("bias1", checkerboard(500.0, c.offset_amplitude));
    night.frame("bias2", checkerboard(500.0, -c.offset_amplitude));
    night.frame("flat1", checkerboard(c.flat_level, c.flat_amplitude));
    night.frame("flat2", checkerboard(c.flat_level, -c.flat_amplitude));
    expect_stop(
        [&] {
          (void)compute_noise(path, {"bias", 2}, {"flat", 2}, {0, 0, 8, 6}, ".fits");
        },
        {c.message});
  }
}

}  // namespace
}  // namespace corvane
