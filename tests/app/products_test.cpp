// The products' own rules: names and dates, the response smoothing, the image and plot files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/detail/observation_date.hpp"
#include "app/detail/product_files.hpp"
#include "support/test_support.hpp"

namespace corvane::app::detail {
namespace {

// The digits come from the day fraction rounded to three places, with "0." and trailing zeros
// dropped. 12:00 is 0.5, giving "5". 02:52:48 is 10368 s, or 0.12, giving "12". 00:00:44 is
// 0.000509, rounding to 0.001 and giving "001". 00:00:43 is 0.000497, rounding to 0 and giving
// "0". 20:30:51.750 is 0.854766, giving "855".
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
  // The base name is "_", the object name in lower case without spaces, the date as YYYYMMDD, then
  // the fraction digits.
  const ObservationDate date = parse_date_obs("2022-07-11T12:00:00", "f.fits");
  EXPECT_EQ(product_base_name("HD 12345", date), "_hd12345_20220711_5");
  // 23:59:30 is 0.99965 of the day and its digits come out "0". The date part still stays 20220105
  // rather than moving to the next day.
  EXPECT_EQ(product_base_name("SynthStarA", parse_date_obs("2022-01-05T23:59:30", "f")), "_synthstara_20220105_0");
}

TEST(observation_date, julian_day_text) {
  // The Julian Day starts at noon, so noon of 2022-07-11 gives a whole number. It is still written
  // with one decimal, ".0". In the next case, 20:30:51.750 is 0.3548 day past noon.
  EXPECT_EQ(julian_day_text(parse_date_obs("2022-07-11T12:00:00", "f"), "f"), "2459772.0");
  // The fraction of a second counts in the Julian Day.
  EXPECT_EQ(julian_day_text(parse_date_obs("2024-03-14T20:30:51.750", "f"), "f"), "2460384.3548");
}

TEST(observation_date, invalid_texts_stop_naming_the_file) {
  // Refused: an empty text, month 13, 30 February, hour 24, slashes, missing seconds, a trailing Z
  // and minute 60. Each stop quotes the text and names the file.
  for (const char* text : {"", "2022-13-01T00:00:00", "2022-02-30", "2022-07-11T24:00:00", "11/07/22",
                           "2022-07-11T12:00", "2022-07-11T12:00:00Z", "2022-07-11T12:60:00"}) {
    SCOPED_TRACE(text);
    testing::expect_stop([&] { (void)parse_date_obs(text, "star1.fits"); },
                         {std::string("ERROR: DATE-OBS '") + text + "' of star1.fits is not a valid date and time."});
  }
}

// observation_date stops on a header without DATE-OBS, since the product names need the date. Once
// the card is set, the same header reads back hour 12.
TEST(observation_date, a_first_frame_without_date_stops_naming_it) {
  Header header;
  header.set("EXPTIME", 300.0);
  testing::expect_stop([&] { (void)observation_date(header, "./star1.fits"); },
                       {"ERROR: ./star1.fits has no DATE-OBS card: the product names cannot be formed."});
  header.set("DATE-OBS", std::string("2022-07-11T12:00:00"));
  EXPECT_EQ(observation_date(header, "./star1.fits").hour, 12);
}

// With a window of 7 over 40 samples, a cubic comes back within 1e-9 everywhere, the edges
// included.
TEST(savitzky_golay, keeps_cubics_exactly_and_smooths_noise) {
  const Eigen::ArrayXd t = Eigen::ArrayXd::LinSpaced(40, 0.0, 39.0);
  const Eigen::ArrayXd cubic = 0.01 * t.cube() - 0.3 * t.square() + 2.0 * t + 5.0;
  // A cubic is its own least-squares cubic, in the middle and on both edge half-windows.
  EXPECT_LT((savitzky_golay_cubic(cubic, 7) - cubic).abs().maxCoeff(), 1e-9);
  // The samples read 1, 0, 1, 0, …. Around index 4 the window holds 1, 0, 1, 0, 1, so only the
  // weights -3, 17 and -3 count, giving 11/35.
  Eigen::ArrayXd alternating = Eigen::ArrayXd::Zero(9);
  for (int i = 0; i < 9; i += 2) alternating[i] = 1.0;
  const Eigen::ArrayXd smoothed = savitzky_golay_cubic(alternating, 5);
  // Centre weights of the 5-point cubic: (−3, 12, 17, 12, −3)/35.
  EXPECT_NEAR(smoothed[4], (-3.0 + 17.0 - 3.0) / 35.0, 1e-12);
  // An 11-sample window over 9 samples is refused. The message states the rule: an odd window, at
  // least 5, and at most the length.
  testing::expect_stop([&] { (void)savitzky_golay_cubic(alternating, 11); },
                       {"ERROR: the response window of 11 samples does not fit the 9 samples of the ratio (an odd "
                        "window of at least 5 samples and at most the ratio's length is needed)."});
}

// The test checks only bytes 1 to 3 of each file for the PNG signature's "PNG", so any readable
// PNG passes.
TEST(product_files, grey_png_and_plot_are_written) {
  testing::TempFolder folder;
  Image image(3, 4);
  // The pixel values reach below 0, fall between whole numbers, and go above 255. Here they only
  // have to be written without a stop.
  image << -5, 0, 0.4, 0.6, 254.5, 255, 300, 1, 2, 3, 4, 5;
  save_grey_png(folder.path() + "e.png", image);
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(50, 6000.0, 6049.0);
  save_spectrum_plot(folder.path() + "p.png", x, x.sin(), "HD 1");
  for (const char* name : {"e.png", "p.png"}) {
    std::ifstream file(folder.path() + name, std::ios::binary);
    char signature[4] = {};
    file.read(signature, 4);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG") << name;
  }
}

}  // namespace
}  // namespace corvane::app::detail
