#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "night_folder.hpp"
#include "reduction/detail/frames.hpp"

namespace corvane {
namespace {

using testing::expect_stop;
using testing::NightFolder;
using testing::ramp;

// The masters as the lamp frames would read them back from the files the target reduction wrote:
// the oracle that the masters handed over in memory are checked against.
LampMasters read_lamp_masters(const std::string& path, const std::string& dark_name, const std::string& offset_name,
                              const std::string& flat_name, bool flag_dark, bool flag_offset, bool flag_flat,
                              const std::string& fits_ext) {
  reduction::detail::SizeReference reference;
  LampMasters masters;
  if (flag_offset) {
    const FitsImage master = load_fits_image(path + offset_name, fits_ext);
    reduction::detail::check_same_size(reference, master.image.rows(), master.image.cols(),
                                       path + offset_name + fits_ext);
    masters.offset.emplace(master.image);
  }
  if (flag_dark) {
    const std::string file = path + dark_name + fits_ext;
    const FitsImage master = load_fits_image(path + dark_name, fits_ext);
    reduction::detail::check_same_size(reference, master.image.rows(), master.image.cols(), file);
    masters.dark_time = reduction::detail::dark_exposure_time(master.header, file);
    masters.dark.emplace(master.image);
  }
  if (flag_flat) {
    FitsImage master = load_fits_image(path + flat_name, fits_ext);
    reduction::detail::check_same_size(reference, master.image.rows(), master.image.cols(),
                                       path + flat_name + fits_ext);
    masters.flat.emplace(std::move(master.image));
  }
  masters.reference_file = reference.file;
  return masters;
}

struct Flags {
  bool dark = false;
  bool offset = false;
  bool flat = false;
};

// The reduced lamp planes, each as handed over, their headers, and the sum returned.
struct Lamps {
  FrameStack stack;
  std::vector<Header> headers;
  ImageI sum;
};

Lamps reduce_lamps(const NightFolder& night, int64_t count, Flags flags, std::ostream& out) {
  const LampMasters masters =
      read_lamp_masters(night.path(), "_dark", "_offset", "_flat", flags.dark, flags.offset, flags.flat, ".fits");
  Lamps lamps;
  lamps.sum = preprocessing_calib(night.path(), "neon", count, masters, ".fits", out,
                                  [&](ImageI& plane, int64_t number, const Header& header) {
                                    EXPECT_EQ(number, static_cast<int64_t>(lamps.stack.size()) + 1);
                                    lamps.stack.push_back(plane);
                                    lamps.headers.push_back(header);
                                  });
  // Without a plane hook the rows go straight into the same sum.
  std::ostringstream quiet;
  EXPECT_TRUE((preprocessing_calib(night.path(), "neon", count, masters, ".fits", quiet) == lamps.sum).all());
  return lamps;
}

TEST(preprocessing_calib, masters_chosen_by_the_flags) {
  NightFolder night;
  night.frame("_offset", Image::Constant(3, 4, 100.0));
  night.frame("_dark", Image::Constant(3, 4, 30.0), 10.0);
  Image flat = Image::Constant(3, 4, 2.0);
  flat(0, 0) = 0.0;
  night.frame("_flat", flat);
  night.frame("neon1", ramp(3, 4, 1000.0, 10.0), 20.0);
  night.frame("neon2", ramp(3, 4, 1000.0, 10.0), 5.0);

  struct Case {
    const char* name;
    Flags flags;
    double dark_scale[2];  // of each frame
    bool offset;
    bool divided;
  };
  const Case cases[] = {
      {"all", {true, true, true}, {2.0, 0.5}, true, true},
      {"offset_only", {false, true, false}, {0.0, 0.0}, true, false},
      {"dark_only", {true, false, false}, {2.0, 0.5}, false, false},
      {"flat_only", {false, false, true}, {0.0, 0.0}, false, true},
      {"none", {}, {0.0, 0.0}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    const Lamps lamps = reduce_lamps(night, 2, c.flags, out);
    EXPECT_EQ(out.str(), "Processing calibration...\n");  // no dots, no closing line break
    ASSERT_EQ(lamps.stack.size(), 2u);
    ASSERT_EQ(lamps.headers.size(), 2u);
    EXPECT_EQ(lamps.headers[1].get_number("EXPTIME"), 5.0);
    for (int plane = 0; plane < 2; ++plane) {
      SCOPED_TRACE(plane);
      Image want = ramp(3, 4, 1000.0, 10.0) - (c.offset ? 100.0 : 0.0) - c.dark_scale[plane] * 30.0;
      if (c.divided) {
        // The zero of the flat counts as 0 in the first frame's mean and as 1 in the second's.
        const double mean = plane == 0 ? 22.0 / 12.0 : 23.0 / 12.0;
        Image divisor = Image::Constant(3, 4, 2.0);
        divisor(0, 0) = 1.0;
        want = want / divisor * mean;
      }
      EXPECT_TRUE((lamps.stack[static_cast<std::size_t>(plane)] == want.cast<int32_t>()).all());
    }
    EXPECT_TRUE((lamps.sum == lamps.stack[0] + lamps.stack[1]).all());
  }
}

TEST(preprocessing_calib, orderly_stops) {
  NightFolder night;
  night.frame("_offset", Image::Constant(3, 4, 100.0));
  night.frame("_dark", Image::Constant(3, 4, 30.0), 0.0);
  night.frame("neon1", Image::Constant(3, 5, 1.0));
  std::ostringstream out;
  const std::string path = night.path();
  expect_stop([&] { (void)reduce_lamps(night, 1, {.dark = true}, out); },
              {"ERROR: " + path + "_dark.fits has an exposure time of 0: the dark cannot be scaled."});
  expect_stop(
      [&] { (void)reduce_lamps(night, 1, {.offset = true}, out); },
      {"ERROR: incompatible images size: " + path + "neon1.fits holds 5 x 3 pixels, " + path + "_offset.fits 4 x 3."});
  expect_stop([&] { (void)reduce_lamps(night, 1, {.flat = true}, out); },
              {"ERROR: File " + path + "_flat.fits not found."});
  night.frame("neon1", Image::Constant(3, 4, 3e9));
  expect_stop([&] { (void)reduce_lamps(night, 1, {}, out); },
              {"ERROR: " + path +
               "neon1.fits: the reduced sample at row 0, column 0 is 3000000000, beyond the 32-bit "
               "integer range."});
}

// The masters the target reduction hands to the lamp frames reduce them as the written master
// files do, in both flat modes: a flat whose mean of three frames is no float, with a zero and a
// sample that rounds to a float zero, an offset series of an even count (halves) and a dark.
TEST(preprocessing_calib, masters_in_memory_reduce_as_the_written_files) {
  for (const bool flat_divides_targets : {true, false}) {
    SCOPED_TRACE(flat_divides_targets);
    NightFolder night;
    // Pixel (0, 1) has no offset or dark, and one flat frame holds the smallest float there: the
    // master's mean of it is a double that rounds to a float zero.
    Image offset = Image::Constant(3, 4, 100.0);
    Image offset_ramp = ramp(3, 4, 101.0, 1.0);
    Image dark = ramp(3, 4, 40.0, 3.0);
    offset(0, 1) = offset_ramp(0, 1) = dark(0, 1) = 0.0;
    night.frame("off1", offset, 0.0);
    night.frame("off2", offset_ramp, 0.0);
    night.frame("dark1", dark, 10.0);
    for (int k = 1; k <= 3; ++k) {
      Image flat = ramp(3, 4, 1000.0 + 7.0 * k, 0.3 * k) + 100.0;  // reduced: the ramp, the offset taken away
      flat(0, 1) = k == 1 ? static_cast<double>(std::numeric_limits<float>::denorm_min()) : 0.0;
      flat(2, 3) = 100.0;
      night.frame("flat" + std::to_string(k), flat, 4.0);
    }
    Image star = ramp(3, 4, 900.0, 5.0);
    star(0, 1) = 0.0;  // the target frame is divided by the tiny sample itself
    night.frame("star1", star, 20.0);
    night.frame("neon1", ramp(3, 4, 3000.0, 11.0), 20.0);
    night.frame("neon2", ramp(3, 4, 2500.0, -9.0), 15.0);
    const ReducedTarget target = night.reduce({.dark = "dark",
                                               .darks = 1,
                                               .offset = "off",
                                               .offsets = 2,
                                               .flat = "flat",
                                               .flats = 3,
                                               .flat_divides_targets = flat_divides_targets});
    std::ostringstream out;
    const ImageI in_memory = preprocessing_calib(night.path(), "neon", 2, *target.lamp_masters, ".fits", out);
    const LampMasters files = read_lamp_masters(night.path(), "_dark", "_offset", "_flat", true, true, true, ".fits");
    EXPECT_TRUE((preprocessing_calib(night.path(), "neon", 2, files, ".fits", out) == in_memory).all()) << in_memory;
  }
}

}  // namespace
}  // namespace corvane
