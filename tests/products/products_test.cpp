// The products' own rules: names and dates, the response smoothing, the image and plot files.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "products/observation_date.hpp"
#include "products/detail/product_files.hpp"
#include "core/files.hpp"
#include "core/run_stop.hpp"
#include "support/test_support.hpp"

namespace corvane::app::detail {
namespace {

// The day fraction is rounded to three decimals and written without its leading 0 and trailing
// zeros: 44 s is 0.000509 and gives 001, 43 s is 0.000498 and gives 0, and 23:59:30 rounds to a
// whole day, written 0 while the date stays the same.
TEST(observation_date, day_fraction_digits_and_base_name) {
  struct Case {
    const char* date_obs;
    const char* digits;
  };
  const Case cases[] = {{"2022-07-11T12:00:00", "5"},     {"2022-07-11T06:00:00", "25"},
                        {"2022-07-11T02:52:48", "12"},    {"2022-07-11T01:26:24", "06"},
                        {"2022-07-11T00:00:44", "001"},   {"2022-07-11T00:00:43", "0"},
                        {"2022-01-05T23:59:30", "0"},     {"2022-07-11", "0"},
                        {"2022-07-11T12:00:00.999", "5"}, {"2024-03-14T20:30:51.750", "855"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date_obs);
    EXPECT_EQ(day_fraction_digits(parse_date_obs(c.date_obs, "f.fits")), c.digits);
  }
  const ObservationDate date = parse_date_obs("2022-07-11T12:00:00", "f.fits");
  // The object's name is lowercased with its spaces removed, then the date as yyyymmdd and the
  // day-fraction digits follow, each after an underscore.
  EXPECT_EQ(product_base_name("HD 12345", date), "_hd12345_20220711_5");
  EXPECT_EQ(product_base_name("SynthStarA", parse_date_obs("2022-01-05T23:59:30", "f")), "_synthstara_20220105_0");
}

TEST(observation_date, julian_day_text) {
  // Noon is a whole Julian Day; 20:30:51.750 is 0.854765 of a day, and 2460383.5 plus it is
  // written 2460384.3548.
  EXPECT_EQ(julian_day_text(parse_date_obs("2022-07-11T12:00:00", "f"), "f"), "2459772.0");
  // The fraction of a second counts in the Julian Day.
  EXPECT_EQ(julian_day_text(parse_date_obs("2024-03-14T20:30:51.750", "f"), "f"), "2460384.3548");
}

TEST(observation_date, invalid_texts_stop_naming_the_file) {
  // The list covers an empty text, a month and a day that do not exist, hour 24, another layout, a
  // time without seconds, a trailing Z that date_obs_text accepts, and minute 60.
  for (const char* text : {"", "2022-13-01T00:00:00", "2022-02-30", "2022-07-11T24:00:00", "11/07/22",
                           "2022-07-11T12:00", "2022-07-11T12:00:00Z", "2022-07-11T12:60:00"}) {
    SCOPED_TRACE(text);
    testing::expect_stop([&] { (void)parse_date_obs(text, "star1.fits"); },
                         {std::string("ERROR: DATE-OBS '") + text + "' of star1.fits is not a valid date and time."});
  }
}

TEST(observation_date, a_first_frame_without_date_stops_naming_it) {
  Header header;
  header.set("EXPTIME", 300.0);
  // observation_date reads the header's DATE-OBS; without it the stop names the file as given,
  // here with its ./ prefix.
  testing::expect_stop([&] { (void)observation_date(header, "./star1.fits"); },
                       {"ERROR: ./star1.fits has no DATE-OBS card: the product names cannot be formed."});
  header.set("DATE-OBS", std::string("2022-07-11T12:00:00"));
  EXPECT_EQ(observation_date(header, "./star1.fits").hour, 12);
}

// The samples of an 8-bit grey PNG, row by row.
std::vector<uint8_t> grey_pixels(const std::string& file, png_uint_32& width, png_uint_32& height) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // On a failed read the function returns an empty vector and leaves width and height as they
  // were, so callers test for emptiness.
  if (png_image_begin_read_from_file(&png, file.c_str()) == 0) return {};
  // Asking for PNG_FORMAT_GRAY has libpng convert whatever the file holds to one 8-bit sample per
  // pixel.
  png.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
  // A row stride of 0 tells libpng the rows lie packed one after the other, width samples each.
  if (png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr) == 0) return {};
  width = png.width;
  height = png.height;
  return pixels;
}

TEST(product_files, grey_png_rounds_and_clips_every_sample) {
  testing::TempFolder folder;
  Image image(3, 4);
  // The comma initialiser fills the 3 rows of 4 columns row by row, so the PNG's width is the
  // column count.
  image << -5, 0, 0.4, 0.6, 254.5, 255, 300, 1, 2, 3, 4.49, 5;
  save_grey_png(folder.path() + "e.png", image);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  const std::vector<uint8_t> pixels = grey_pixels(folder.path() + "e.png", width, height);
  EXPECT_EQ(width, 4u);
  EXPECT_EQ(height, 3u);
  // Nearest whole number (halves away from zero), then clipped to 0 .. 255; the first row on top.
  EXPECT_EQ(pixels, (std::vector<uint8_t>{0, 0, 0, 1, 255, 255, 255, 1, 2, 3, 4, 5}));
}

TEST(product_files, plots_are_written_or_stop_naming_their_file) {
  testing::TempFolder folder;
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(50, 6000.0, 6049.0);
  save_spectrum_plot(folder.path() + "p.png", x, x.sin(), "HD 1");
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  // Any readable PNG decodes through grey_pixels, so a non-empty result shows the plot was
  // written.
  EXPECT_FALSE(grey_pixels(folder.path() + "p.png", width, height).empty());
  EXPECT_GT(width, 0u);
  // A folder under the plot's name: the run stops with the file's name, the process goes on.
  std::filesystem::create_directory(folder.path() + "q.png");
  testing::expect_stop([&] { save_spectrum_plot(folder.path() + "q.png", x, x.sin(), "HD 1"); },
                       {"ERROR: Cannot write " + folder.path() + "q.png: Is a directory."});
  // Each plot writer reports the same write error for a directory under its name.
  testing::expect_stop([&] { save_calibration_plot(folder.path() + "q.png", x, {10.0}, {0.5}, {"6402.246"}); },
                       {"ERROR: Cannot write " + folder.path() + "q.png: Is a directory."});
  testing::expect_stop(
      [&] { save_identification_plot(folder.path() + "q.png", x, {10.0}, {"6402.2"}, {0.1}, "HD 1"); },
      {"ERROR: Cannot write " + folder.path() + "q.png: Is a directory."});
  // An identification plot with no lines stops even though its path is free.
  testing::expect_stop([&] { save_identification_plot(folder.path() + "s.png", x, {}, {}, {}, "HD 1"); },
                       {"ERROR: Cannot write " + folder.path() + "s.png: no line to plot."});
  // The next plots are drawn as usual.
  save_residual_plot(folder.path() + "r.png", {1.0, 2.0}, {0.1, -0.1}, "HD 1");
  EXPECT_TRUE(std::filesystem::exists(folder.path() + "r.png"));
  save_identification_plot(folder.path() + "i.png", x, {10.0, 30.0}, {"6402.2", "6506.5"}, {0.1, -0.1}, "HD 1");
  EXPECT_FALSE(grey_pixels(folder.path() + "i.png", width, height).empty());
}

TEST(product_files, grey_png_write_failures_stop_naming_the_file) {
  testing::TempFolder folder;
  Image image(2, 3);
  image << 1, 2, 3, 4, 5, 6;
  // The directory under the PNG's name makes the write fail, and the stop names the file.
  std::filesystem::create_directory(folder.path() + "e.png");
  testing::expect_stop([&] { save_grey_png(folder.path() + "e.png", image); },
                       {"ERROR: Cannot write " + folder.path() + "e.png: Is a directory."});
  // A full disk is simulated on a small file system by the whole-night test of hostile inputs.
  save_grey_png(folder.path() + "f.png", image);
  EXPECT_TRUE(std::filesystem::exists(folder.path() + "f.png"));
}

// A disk that fills up while an image or a text product is written: the run stops naming the file
// and the cause, and neither the file nor its partial copy stays.
TEST(product_files, a_full_disk_leaves_no_image_or_text_behind) {
  testing::TempFolder folder;
  // The 8 KiB file system is smaller than the 64 KiB text and the noise image, and the test
  // expects every write below to stop.
  const testing::SmallDisk disk(folder.path(), 8 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  const Image noise = Image::Random(300, 300) * 128.0 + 128.0;  // noise does not compress
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(4000, 6000.0, 7000.0);
  const Eigen::ArrayXd y = (x * 37.0).sin() * (x * 0.01).cos();
  const std::string text(64 * 1024, 'x');
  const std::pair<const char*, std::function<void(const std::string&)>> writers[] = {
      {"grey.png", [&](const std::string& file) { save_grey_png(file, noise); }},
      {"plot.png", [&](const std::string& file) { save_spectrum_plot(file, x, y, "HD 1"); }},
      {"log.txt", [&](const std::string& file) { write_product_text(file, text); }}};
  for (const auto& [name, write] : writers) {
    SCOPED_TRACE(name);
    const std::string file = folder.path() + name;
    try {
      write(file);
      // Reaching this line means the write returned without a stop, which the test counts as a
      // failure.
      ADD_FAILURE() << "the write did not stop";
    } catch (const RunStop& stop) {
      ASSERT_EQ(stop.lines.size(), 1u);
      // rfind from position 0 checks only that the line starts with the prefix, since the cause
      // after it comes from the system.
      EXPECT_EQ(stop.lines.front().rfind("ERROR: Cannot write " + file + ": ", 0), 0u) << stop.lines.front();
    }
    // After the stop, neither the product nor any file with .partial in its name may stay in the
    // folder.
    EXPECT_FALSE(std::filesystem::exists(file));
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
}  // namespace corvane::app::detail
