// The keys that say where each frame's image lies and how it is turned: image_hdu, dispersion_axis,
// overscan_section and trim_section, and the observation dates of observatory headers.
#include <gtest/gtest.h>

#include "app/detail/observation_date.hpp"
#include "app/configuration.hpp"
#include "configuration_fixture.hpp"

namespace corvane {
namespace {

using testing::ConfigurationTest;

// With no layout keys hdu_number stays empty. Numbers fill hdu_number, dispersion_axis and the
// given sections. A text image_hdu such as "im1" goes to hdu_name instead, and the word header,
// here in two different cases, sets from_header in place of a given section.
TEST_F(ConfigurationTest, frame_layout_keys_take_their_forms) {
  EXPECT_EQ(validate(text()).frame_layout.hdu_number, std::nullopt);
  const Configuration given = validate(text({"image_hdu: 1", "dispersion_axis: 2", "overscan_section: [1025, 1056, 1, 4096]",
                                             "trim_section: [2, 1024, 1, 4000]"}));
  EXPECT_EQ(given.frame_layout.hdu_number, 1);
  EXPECT_EQ(given.frame_layout.dispersion_axis, 2);
  EXPECT_EQ(given.frame_layout.overscan.given, (Section{1025, 1056, 1, 4096}));
  EXPECT_EQ(given.frame_layout.trim.given, (Section{2, 1024, 1, 4000}));
  const Configuration cards = validate(text({"image_hdu: im1", "overscan_section: header", "trim_section: HEADER"}));
  EXPECT_EQ(cards.frame_layout.hdu_name, "im1");
  EXPECT_TRUE(cards.frame_layout.overscan.from_header);
  EXPECT_TRUE(cards.frame_layout.trim.from_header);
  EXPECT_EQ(cards.frame_layout.dispersion_axis, std::nullopt);  // the frames' DISPAXIS, else 1
}

// Many different faults share one message for a section: three items, a 0, a non-integer, a word
// other than header, or an empty list. Only a reversed section gets its own message, which repeats
// the values read.
TEST_F(ConfigurationTest, frame_layout_keys_refuse_what_they_cannot_use) {
  const std::string section = " parameter is incorrect: [x1, x2, y1, y2] of whole numbers from 1, or header.";
  // image_hdu separates a whole number out of range (-1) from a value that is no whole number at
  // all (1.5), and dispersion_axis does the same for 3 and "two".
  const std::pair<std::string, std::string> cases[] = {
      {"image_hdu: -1",
       "CONFIGURATION ERROR: image_hdu parameter is incorrect: 0 for the primary array, an extension's number or its "
       "EXTNAME."},
      {"image_hdu: 1.5", "CONFIGURATION ERROR: image_hdu parameter is not an HDU number or an EXTNAME."},
      {"dispersion_axis: 3", "CONFIGURATION ERROR: dispersion_axis parameter is incorrect (1 or 2)."},
      {"dispersion_axis: two", "CONFIGURATION ERROR: dispersion_axis parameter is not an integer."},
      {"overscan_section: [1, 2, 3]", "CONFIGURATION ERROR: overscan_section" + section},
      {"overscan_section: [0, 2, 3, 4]", "CONFIGURATION ERROR: overscan_section" + section},
      {"trim_section: [1, 2.5, 3, 4]", "CONFIGURATION ERROR: trim_section" + section},
      {"trim_section: cards", "CONFIGURATION ERROR: trim_section" + section},
      {"trim_section: []", "CONFIGURATION ERROR: trim_section" + section},
      {"trim_section: [10, 2, 3, 40]",
       "CONFIGURATION ERROR: trim_section parameter is incorrect: [10, 2, 3, 40] is reversed (x1 <= x2 and y1 <= y2 "
       "are needed)."},
  };
  // SCOPED_TRACE tags any failure with the configuration line, since many cases expect the same
  // message.
  for (const auto& [line, message] : cases) {
    SCOPED_TRACE(line);
    expect_message(text({line}), message);
  }
}

// Observatory dates: a zone, a time card beside the date, or the Modified Julian Day alone.
TEST(observation_dates, observatory_forms_give_the_utc_instant) {
  struct Case {
    const char* name;
    std::vector<Card> cards;
    std::string want;
  };
  // Worked zones: +02:00 is ahead of UTC, so 23:00 becomes 21:00. -0530 is behind, so 20:30 plus
  // 5:30 gives 02:00 of the next day and year. 01:00 minus 3 h falls back to 29 February in the
  // leap year 2024. For MJD-OBS, 0.25 day is 6 h and 1.5/86400 day is 1.5 s, giving 06:00:01.5.
  const Case cases[] = {
      {"zone_ahead", {{"DATE-OBS", std::string("2022-07-11T23:00:00+02:00"), ""}}, "2022-07-11T21:00:00"},
      {"zone_z_with_fraction", {{"DATE-OBS", std::string("2022-07-11T23:00:00.25Z"), ""}}, "2022-07-11T23:00:00.25"},
      {"zone_behind_crosses_midnight", {{"DATE-OBS", std::string("2022-12-31T20:30:00-0530"), ""}},
       "2023-01-01T02:00:00"},
      {"zone_ahead_crosses_back", {{"DATE-OBS", std::string("2024-03-01T01:00:00+03:00"), ""}},
       "2024-02-29T22:00:00"},
      {"utstart", {{"DATE-OBS", std::string("2022-07-11"), ""}, {"UTSTART", std::string("23:10:05.5"), ""}},
       "2022-07-11T23:10:05.5"},
      {"mjd_alone", {{"MJD-OBS", 59771.5, ""}}, "2022-07-11T12:00:00"},
      {"mjd_fraction", {{"MJD-OBS", 59771.0 + 0.25 + 1.5 / 86400.0, ""}}, "2022-07-11T06:00:01.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::detail::date_obs_text(Header(c.cards), "f.fits"), c.want);
  }
  // The zone is applied before the Julian Day is taken. 21:00 UTC is 9 h, or 0.375 day, past the
  // noon of 2022-07-11 (JD 2459772.0), so the text is 2459772.375.
  const app::detail::ObservationDate date =
      app::detail::observation_date(Header({{"DATE-OBS", std::string("2022-07-11T23:00:00+02:00"), ""}}), "f.fits");
  EXPECT_EQ(app::detail::julian_day_text(date, "f.fits"), "2459772.375");
  // A zone written as "+2h" is refused, and the stop quotes the whole DATE-OBS text and the file
  // name.
  testing::expect_stop(
      [] {
        (void)app::detail::date_obs_text(Header({{"DATE-OBS", std::string("2022-07-11T23:00:00+2h"), ""}}), "f.fits");
      },
      {"ERROR: DATE-OBS '2022-07-11T23:00:00+2h' of f.fits is not a valid date and time."});
}

}  // namespace
}  // namespace corvane
