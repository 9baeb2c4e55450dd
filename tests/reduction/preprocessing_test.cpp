#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/statistics.hpp"
#include "night_folder.hpp"
#include "tools/synth_frames/frames.hpp"

namespace corvane {
namespace {

using testing::expect_stop;
using testing::NightFolder;
using testing::ramp;
using testing::Record;

Image constant(double value) { return Image::Constant(3, 4, value); }

// A flat of ones but for one sample of 2^-23 at row 2, column 1.
Image tiny_flat() {
  Image flat = constant(1.0);
  flat(2, 1) = std::ldexp(1.0, -23);
  return flat;
}

ImageI truncated(const Image& image) { return image.cast<int32_t>(); }

// The darks of the source tests: per pixel p the values p, 22 − 2p and 6, so the median moves with p.
Image dark_median() {
  const Image a = ramp(3, 4, 0.0, 1.0);
  const Image b = ramp(3, 4, 22.0, -2.0);
  Image median_image(3, 4);
  for (Eigen::Index i = 0; i < 12; ++i)
    median_image.data()[i] = median(std::vector<double>{a.data()[i], b.data()[i], 6.0});
  return median_image;
}

void write_sources(const NightFolder& night) {
  night.frame("dark1", ramp(3, 4, 0.0, 1.0));
  night.frame("dark2", ramp(3, 4, 22.0, -2.0));
  night.frame("dark3", constant(6.0));
  night.frame("masterdark", constant(7.0));
  night.frame("masteroff", constant(50.0));
  night.frame("off1", constant(100.0), 0.0);
  night.frame("off2", ramp(3, 4, 102.0, 0.5), 0.0);  // with off1: a two-frame median 101 + 0.25 p
  night.frame("star1", constant(1000.0), 20.0);      // dark coefficient 20 / 10
}

TEST(preprocessing, calibration_sources) {
  struct Case {
    const char* name;
    Record record;
    std::optional<Image> offset;  // the written _offset, none when no offset is used
    Image dark;                   // the written _dark
    std::string console;          // with {path} for the folder
  };
  const Image two_frame_mean = ramp(3, 4, 101.0, 0.25);
  const Case cases[] = {
      {"offset_none_dark_series",
       {.dark = "dark", .darks = 3, .offset = "NONE"},
       std::nullopt,
       dark_median(),
       "Dark processing...\n...\nTarget processing...\n.\n"},
      {"offset_single_dark_series",
       {.dark = "dark", .darks = 3, .offset = "masteroff"},
       constant(50.0),
       dark_median() - 50.0,
       "Offset:{path}masteroff.fits\nDark processing...\n...\nTarget processing...\n.\n"},
      {"dark_single_offset_series",
       {.dark = "masterdark", .offset = "off", .offsets = 2},
       two_frame_mean,
       constant(7.0),
       "Offset processing...\n..\nDark:{path}masterdark.fits\nTarget processing...\n.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NightFolder night;
    write_sources(night);
    const ReducedTarget result = night.reduce(c.record);

    std::string console = c.console;
    if (const auto at = console.find("{path}"); at != std::string::npos) console.replace(at, 6, night.path());
    EXPECT_EQ(night.console.str(), console);
    EXPECT_TRUE((night.read("_dark") == c.dark).all());
    ASSERT_EQ(night.has("_offset"), c.offset.has_value());
    if (c.offset) {
      EXPECT_TRUE((night.read("_offset") == *c.offset).all());
    }
    EXPECT_FALSE(night.has("_flat"));

    const Image want = constant(1000.0) - c.offset.value_or(constant(0.0)) - 2.0 * c.dark;
    ASSERT_EQ(result.stack.size(), 1u);
    EXPECT_TRUE((result.stack[0] == truncated(want)).all());
    EXPECT_EQ(result.dark_coefficient, 2.0);
    EXPECT_EQ(result.hot_pixel_count, 0);
    ASSERT_EQ(result.headers.size(), 1u);
    EXPECT_EQ(result.headers[0].get_number("EXPTIME"), 20.0);
  }
}

TEST(preprocessing, flat_series_is_the_mean_of_reduced_frames) {
  NightFolder night;
  night.frame("off", constant(100.0));
  night.frame("dark", constant(40.0), 10.0);
  // Flat frames of 5 s: each loses the offset and half the dark (20) before the mean.
  night.frame("flat1", ramp(3, 4, 1120.0, 10.0), 5.0);
  night.frame("flat2", ramp(3, 4, 1320.0, 30.0), 5.0);
  night.frame("star1", constant(3000.0), 10.0);
  night.frame("star2", constant(5000.0), 30.0);
  const Image mean_flat = ramp(3, 4, 1100.0, 20.0);

  // A flat that does not divide the target frames is still written.
  const ReducedTarget result =
      night.reduce({.targets = 2, .dark = "dark", .offset = "off", .flat = "flat", .flats = 2,
                    .flat_divides_targets = false});
  EXPECT_EQ(night.console.str(), "Offset:" + night.path() + "off.fits\nDark:" + night.path() +
                                     "dark.fits\nFlat processing...\n..\nTarget processing...\n..\n");
  EXPECT_TRUE((night.read("_flat") == mean_flat).all());
  EXPECT_TRUE((result.stack[0] == 3000 - 100 - 40).all());
  EXPECT_TRUE((result.stack[1] == 5000 - 100 - 3 * 40).all());
  EXPECT_EQ(result.dark_coefficient, 1.0);  // frame 1's, not frame 2's 3.0

  // A flat shift moves the mean flat after two more lines.
  night.reduce(
      {.dark = "dark", .offset = "off", .flat = "flat", .flats = 2, .flat_divides_targets = false, .flat_shift = 2.0});
  EXPECT_EQ(night.console.str(), "Offset:" + night.path() + "off.fits\nDark:" + night.path() +
                                     "dark.fits\nFlat processing...\n..\n\nFlat-field shifting...\n"
                                     "Target processing...\n.\n");
  const Image shifted = compute_shifted_flat_memory(mean_flat, 2.0, 0.0).cast<float>().cast<double>();
  EXPECT_TRUE((night.read("_flat") == shifted).all());
  EXPECT_TRUE((night.read("_flat").leftCols(2) == 0.0).all());

  // A ready master flat is neither reduced nor shifted, and no shift line is printed.
  night.frame("masterflat", ramp(3, 4, 1.0, 1.0));
  night.reduce({.offset = "off", .flat = "masterflat", .flat_divides_targets = false, .flat_shift = 3.0});
  EXPECT_EQ(night.console.str(), "Offset:" + night.path() + "off.fits\nFlat-field:" + night.path() +
                                     "masterflat.fits\nTarget processing...\n.\n");
  EXPECT_TRUE((night.read("_flat") == ramp(3, 4, 1.0, 1.0)).all());
}

TEST(preprocessing, zero_flat_samples_count_as_zero_then_one) {
  NightFolder night;
  Image flat = constant(2.0);
  flat(0, 0) = 0.0;
  flat(2, 3) = 0.0;
  night.frame("masterflat", flat);
  night.frame("star1", constant(1000.0));
  night.frame("star2", constant(1000.0));
  const ReducedTarget result = night.reduce({.targets = 2, .flat = "masterflat"});

  const double first_mean = 20.0 / 12.0;  // ten samples of 2, two of 0
  const double later_mean = 22.0 / 12.0;  // the two zeros now count as 1
  for (const auto& [plane, mean] : {std::pair{0, first_mean}, std::pair{1, later_mean}}) {
    SCOPED_TRACE(plane);
    const ImageI& stored = result.stack[static_cast<std::size_t>(plane)];
    EXPECT_EQ(stored(0, 0), static_cast<int32_t>(1000.0 / 1.0 * mean));  // divided by 1
    EXPECT_EQ(stored(2, 3), static_cast<int32_t>(1000.0 / 1.0 * mean));
    EXPECT_EQ(stored(1, 1), static_cast<int32_t>(1000.0 / 2.0 * mean));
  }
  // The written master keeps its zeros: the rule changes only the flat the frames are divided by.
  EXPECT_EQ(night.read("_flat")(0, 0), 0.0);
}

// A flat sample that is 0 but for the rounding of the arithmetic that made it divides as 1, as an
// exact 0 does: the unlit rows of a slit flat, next to the counts of its lit rows.
TEST(preprocessing, flat_rounding_residues_count_as_zero) {
  const double slit_residue = 563.0 - 500.0 - 0.7 * 90.0;  // 0 exactly, 7.1e-15 in reals
  const double slit_lit = 6563.0 - 500.0 - 0.7 * 90.0;
  struct Case {
    const char* name;
    std::function<void(const NightFolder&)> write;
    Record record;
    double reduced;  // the target frame's sample, offset and dark subtracted
    double lit;      // the flat's lit samples
    double mean;     // the flat's mean for the first frame, residues included
  };
  const Case cases[] = {
      // A ready master flat as a mean of 6,000 leaves it.
      {"ready_master",
       [](const NightFolder& n) {
         Image flat = constant(6000.0);
         flat(0, 0) = -2.2e-16;
         save_fits_image_f64(n.path() + "f.fits", flat);
       },
       {.flat = "f"},
       1000.0,
       6000.0,
       (11.0 * 6000.0 - 2.2e-16) / 12.0},
      // A flat of 7 s against a dark of 10 s, its first row unlit.
      {"slit_flat_series",
       [](const NightFolder& n) {
         n.frame("o", constant(500.0));
         n.frame("d", constant(90.0), 10.0);
         Image flat = constant(6563.0);
         flat.row(0).setConstant(563.0);
         n.frame("f1", flat, 7.0);
       },
       {.dark = "d", .offset = "o", .flat = "f", .flats = 1},
       1000.0 - 500.0 - 90.0,
       slit_lit,
       (8.0 * slit_lit + 4.0 * slit_residue) / 12.0},
  };
  ASSERT_NE(slit_residue, 0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NightFolder night;
    c.write(night);
    night.frame("star1", constant(1000.0));
    const ImageI plane = night.reduce(c.record).stack.front();
    EXPECT_NEAR(plane(0, 0), c.reduced * c.mean, 1.0);  // divided by 1
    EXPECT_NEAR(plane(1, 1), c.reduced / c.lit * c.mean, 1.0);
  }
}

TEST(preprocessing, stores_truncated_toward_zero) {
  NightFolder night;
  Image frame = constant(0.0);
  frame.row(0) << -3.7, 12.9, -0.5, 0.5;
  frame.row(1) << -2147483648.0, 2147483520.0, -1.0, 1.0;  // the int32 ends that a float holds
  night.frame("star1", frame);
  const ReducedTarget result = night.reduce({});
  ImageI want = ImageI::Zero(3, 4);
  want.row(0) << -3, 12, 0, 0;
  want.row(1) << -2147483647 - 1, 2147483520, -1, 1;
  EXPECT_TRUE((result.stack[0] == want).all());
  EXPECT_EQ(result.dark_coefficient, 0.0);  // no dark
}

TEST(preprocessing, hot_pixels_of_the_dark_map_and_of_the_raw_frame) {
  NightFolder night;
  Image dark = constant(0.0);
  dark(1, 1) = 500.0;  // inner: replaced
  dark(2, 0) = 900.0;  // last row, first column: counted only
  night.frame("off", constant(100.0));
  night.frame("dark", dark, 10.0);
  Image star = ramp(3, 4, 200.0, 8.0);
  night.frame("star1", star, 10.0);
  star(1, 2) = 60000.0;  // a raw spike, replaced before the subtraction
  night.frame("star2", star, 10.0);

  const ReducedTarget result =
      night.reduce({.targets = 2, .dark = "dark", .offset = "off", .hot_pixels = 300, .hot_pixels2 = 30000});
  // The count is that of the last frame alone, not a sum over the frames.
  EXPECT_EQ(result.hot_pixel_count, 2);
  // Frame 1: (1, 1) becomes the mean of its eight reduced neighbours, (2, 0) among them with its dark
  // subtracted; (2, 0) itself keeps 264 − 100 − 900.
  const Image reduced = ramp(3, 4, 100.0, 8.0);
  const double neighbours = (reduced.block(0, 0, 3, 3).sum() - reduced(1, 1) - 900.0) / 8.0;
  EXPECT_EQ(result.stack[0](1, 1), static_cast<int32_t>(neighbours));
  EXPECT_EQ(result.stack[0](2, 0), 264 - 100 - 900);
  // Frame 2: the spike became the mean of its raw neighbours, then lost the offset.
  const Image raw = ramp(3, 4, 200.0, 8.0);
  EXPECT_EQ(result.stack[1](1, 2), static_cast<int32_t>((raw.block(0, 1, 3, 3).sum() - raw(1, 2)) / 8.0 - 100.0));

  // Without a dark, or with a dark threshold of 0, the count stays 0.
  EXPECT_EQ(night.reduce({.targets = 2, .offset = "off", .hot_pixels = 300}).hot_pixel_count, 0);
  EXPECT_EQ(night.reduce({.dark = "dark", .offset = "off"}).hot_pixel_count, 0);
}

TEST(preprocessing, orderly_stops) {
  struct Case {
    const char* name;
    std::function<void(const NightFolder&)> write;
    Record record;
    std::string message;  // {path} stands for the folder
  };
  const Image narrow = Image::Constant(3, 5, 1.0);
  const Case cases[] = {
      {"dark_unlike_offset",
       [&](const NightFolder& n) {
         n.frame("o", constant(1.0));
         n.frame("d", narrow);
       },
       {.dark = "d", .offset = "o"},
       "ERROR: incompatible images size (dark)."},
      {"flat_unlike_offset",
       [&](const NightFolder& n) {
         n.frame("o", constant(1.0));
         n.frame("f1", narrow);
       },
       {.offset = "o", .flat = "f", .flats = 1},
       "ERROR: incompatible images size (flat)."},
      {"target_unlike_offset",
       [&](const NightFolder& n) {
         n.frame("o", constant(1.0));
         n.frame("star1", narrow);
       },
       {.offset = "o"},
       "ERROR: incompatible images size (target)."},
      {"offset_frames_unlike",
       [&](const NightFolder& n) {
         n.frame("o1", constant(1.0));
         n.frame("o2", narrow);
       },
       {.offset = "o", .offsets = 2},
       "ERROR: incompatible images size: {path}o2.fits holds 5 x 3 pixels, {path}o1.fits 4 x 3."},
      {"darks_unlike_without_offset",
       [&](const NightFolder& n) {
         n.frame("d1", constant(1.0));
         n.frame("d2", narrow);
       },
       {.dark = "d", .darks = 2},
       "ERROR: incompatible images size: {path}d2.fits holds 5 x 3 pixels, {path}d1.fits 4 x 3."},
      {"target_unlike_dark_without_offset",
       [&](const NightFolder& n) {
         n.frame("d", constant(1.0));
         n.frame("star1", narrow);
       },
       {.dark = "d"},
       "ERROR: incompatible images size: {path}star1.fits holds 5 x 3 pixels, {path}d.fits 4 x 3."},
      {"dark_time_zero",
       [&](const NightFolder& n) { n.frame("d", constant(1.0), 0.0); },
       {.dark = "d"},
       "ERROR: {path}d.fits has an exposure time of 0: the dark cannot be scaled."},
      {"target_without_exposure_time",
       [&](const NightFolder& n) {
         n.frame("d", constant(1.0));
         n.frame("star1", constant(1.0), -1.0);
       },
       {.dark = "d"},
       "ERROR: {path}star1.fits has neither EXPOSURE nor EXPTIME."},
      {"missing_target",
       [&](const NightFolder& n) { n.frame("star1", constant(1.0)); },
       {.targets = 2},
       "ERROR: File {path}star2.fits not found."},
      // 2^-23 is far above the rounding residues that count as 0, and the division leaves the range.
      {"flat_close_to_zero",
       [&](const NightFolder& n) {
         n.frame("f", tiny_flat());
         n.frame("star1", constant(1000.0));
       },
       {.flat = "f"},
       fmt::format("ERROR: {{path}}star1.fits: the reduced sample at row 2, column 1 is {}, beyond the 32-bit "
                   "integer range: the master flat is 1.1920928955078125e-07 there, too close to 0 to divide by.",
                   1000.0 / std::ldexp(1.0, -23) * tiny_flat().mean())},
      {"flat_close_to_zero_with_hot_pixels",
       [&](const NightFolder& n) {
         n.frame("f", tiny_flat());
         n.frame("star1", constant(1000.0));
       },
       {.flat = "f", .hot_pixels2 = 5000},
       fmt::format("ERROR: {{path}}star1.fits: the reduced sample at row 2, column 1 is {}, beyond the 32-bit "
                   "integer range: the master flat is 1.1920928955078125e-07 there, too close to 0 to divide by.",
                   1000.0 / std::ldexp(1.0, -23) * tiny_flat().mean())},
      {"frame_beyond_the_range_before_the_flat",
       [&](const NightFolder& n) {
         n.frame("f", constant(2.0));
         n.frame("star1", constant(3e9));
       },
       {.flat = "f"},
       "ERROR: {path}star1.fits: the reduced sample at row 0, column 0 is 3000000000, beyond the 32-bit integer "
       "range."},
      {"no_target_frame",
       [](const NightFolder&) {},
       {.targets = 0},
       "ERROR: star has a frame count of 0: at least 1 is needed."},
      {"negative_dark_count",
       [](const NightFolder&) {},
       {.dark = "d", .darks = -2},
       "ERROR: d has a negative frame count (-2)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NightFolder night;
    c.write(night);
    std::string message = c.message;
    for (auto at = message.find("{path}"); at != std::string::npos; at = message.find("{path}"))
      message.replace(at, 6, night.path());
    expect_stop([&] { (void)night.reduce(c.record); }, {message});
  }
}

// A camera night from the synthetic generators: five offsets, darks and flats and one target frame,
// reduced like any night and compared with the patterns the frames were rendered from.
TEST(preprocessing, synthetic_night_masters_match_the_truth) {
  synth::Geometry geometry;
  geometry.columns = 200;
  geometry.rows = 60;
  geometry.dispersion = synth::night_dispersion(geometry.columns, false);
  geometry.pivot_row = 30.0;
  synth::Detector detector;  // gain 1.5 e-/ADU, read noise 8 e-, level 1000 ADU, 0.02 e-/s, 1 % response
  detector.hot_pixels = 12;
  const synth::Instrument camera = synth::make_instrument(geometry, detector, 3);

  NightFolder night;
  const auto write = [&](const std::string& name, synth::FrameKind kind, double exptime, double flat_peak,
                         uint64_t seed) {
    synth::Exposure exposure;
    exposure.kind = kind;
    exposure.exptime = exptime;
    exposure.flat_peak = flat_peak;
    exposure.seed = seed;
    synth::write_camera_frame(night.path() + name + ".fits", synth::render_frame(camera, exposure).adu,
                              {"2026-12-16T01:00:00", exptime, "synth", "frame", name});
  };
  for (int k = 1; k <= 5; ++k) {
    write("off" + std::to_string(k), synth::FrameKind::offset, 0.0, 0.0, 100 + k);
    write("dark" + std::to_string(k), synth::FrameKind::dark, 300.0, 0.0, 200 + k);
    write("flat" + std::to_string(k), synth::FrameKind::flat, 5.0, 8400.0, 300 + k);
  }
  write("star1", synth::FrameKind::target, 300.0, 0.0, 400);
  const ReducedTarget result = night.reduce({.dark = "dark", .darks = 5, .offset = "off", .offsets = 5, .flat = "flat",
                                             .flats = 5, .flat_divides_targets = false});
  EXPECT_EQ(result.dark_coefficient, 1.0);

  // Offset: the column pattern. One frame's noise is 8 / 1.5 = 5.3 ADU; the median of five has about
  // 1.2 × 5.3 / √5 = 2.9 ADU, so the mean over 12000 pixels lies within 0.1 ADU of the truth.
  const Image offset = night.read("_offset");
  const Image offset_error = offset.rowwise() - camera.column_offset.transpose();
  EXPECT_LT(std::abs(offset_error.mean()), 0.1);
  EXPECT_LT(std::sqrt(offset_error.square().mean()), 3.5);

  // Dark: 0.02 e-/s × 300 s / 1.5 = 4 ADU away from the hot pixels (within 0.3 ADU: the noise of the
  // median of darks minus the offset is about 4.5 ADU per pixel), and each hot pixel's current within
  // 3 % (its Poisson noise is at most 1.3 %).
  const Image dark = night.read("_dark");
  Image hot_mask = Image::Zero(geometry.rows, geometry.columns);
  for (const auto& hot : camera.hot_pixels) {
    hot_mask(hot.row, hot.column) = 1.0;
    EXPECT_NEAR(dark(hot.row, hot.column), hot.current * 300.0 / 1.5, 0.03 * hot.current * 300.0 / 1.5);
  }
  const double cold_mean = ((1.0 - hot_mask) * dark).sum() / (hot_mask.size() - hot_mask.sum());
  EXPECT_NEAR(cold_mean, 4.0, 0.3);

  // Flat: divided by the lamp light alone (rendered without noise, response or dark), it is the pixel
  // response. About 28000 ADU of 1.5 e- per frame give 0.5 % of photon noise, 0.22 % for the mean of
  // five, against the 1 % spread of the response itself.
  synth::Instrument uniform = camera;
  uniform.response.setOnes();
  uniform.dark_current.setZero();
  uniform.column_offset.setZero();
  synth::Exposure lamp;
  lamp.kind = synth::FrameKind::flat;
  lamp.exptime = 5.0;
  lamp.flat_peak = 8400.0;
  const Image light = synth::render_frame(uniform, lamp, 0.0).adu.cast<double>();
  const Image response = night.read("_flat") / light;
  EXPECT_NEAR(response.mean(), 1.0, 0.002);
  const Image response_error = response - camera.response;
  EXPECT_LT(std::sqrt(response_error.square().mean()), 0.004);
  const Image centred = response - response.mean();
  const Image truth = camera.response - camera.response.mean();
  EXPECT_GT((centred * truth).sum() / std::sqrt(centred.square().sum() * truth.square().sum()), 0.9);
}

}  // namespace
}  // namespace corvane
