// The observation dates of observatory headers.
#include <gtest/gtest.h>

#include "products/observation_date.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

// Observatory dates: a zone, a time card beside the date, or the Modified Julian Day alone.
TEST(observation_dates, observatory_forms_give_the_utc_instant) {
  // Each case gives the header cards and the UTC text that date_obs_text must form from them,
  // written with no zone suffix.
  struct Case {
    const char* name;
    std::vector<Card> cards;
    std::string want;
  };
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
    // The zone is subtracted from the local time: 20:30 at -0530 becomes 02:00 of the next day and
    // year, and 01:00 at +03:00 on 1 March 2024 falls back to 29 February, a leap day.
    EXPECT_EQ(app::detail::date_obs_text(Header(c.cards), "f.fits"), c.want);
  }
  const app::detail::ObservationDate date =
      app::detail::observation_date(Header({{"DATE-OBS", std::string("2022-07-11T23:00:00+02:00"), ""}}), "f.fits");
  // 23:00+02:00 is 21:00 UTC, 0.875 of a day, and 2022-07-11 at 0 h is Julian Day 2459771.5, so
  // the sum is 2459772.375.
  EXPECT_EQ(app::detail::julian_day_text(date, "f.fits"), "2459772.375");
  // A zone written with a unit letter is refused, and the message quotes the text and the file.
  testing::expect_stop(
      [] {
        (void)app::detail::date_obs_text(Header({{"DATE-OBS", std::string("2022-07-11T23:00:00+2h"), ""}}), "f.fits");
      },
      {"ERROR: DATE-OBS '2022-07-11T23:00:00+2h' of f.fits is not a valid date and time."});
}

}  // namespace
}  // namespace corvane
