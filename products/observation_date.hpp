#pragma once
// The observation date of a target (DATE-OBS of its first frame) and what the products derive
// from it: the day-fraction digits, the Julian Day text and the product base name.

#include <array>
#include <optional>
#include <string>

#include "core/header.hpp"

namespace corvane::app::detail {

/// A UTC date-time read from a FITS DATE-OBS value.
struct ObservationDate {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;                // whole second
  double second_fraction = 0.0;  // the dropped fraction, used by the Julian Day only
};

/// The date-time of `text` ("YYYY-MM-DD", optionally "Thh:mm:ss" and a fraction of a second).
/// Anything else, or a date that does not exist, stops with
/// "ERROR: DATE-OBS '{text}' of {file} is not a valid date and time.".
[[nodiscard]] ObservationDate parse_date_obs(const std::string& text, const std::string& file);

/// The DATE-OBS text of `header` (the header of the frame `file`) in UTC, absent without it and MJD-OBS.
/// A date alone takes the time of day of TIME-OBS, else UT, else UTSTART ("hh:mm:ss", optionally with a
/// fraction): "2024-03-14" and "21:03:12.5" give "2024-03-14T21:03:12.5". A time with a zone ("Z",
/// "+02:00", "-0530") gives the UTC text of the same instant: "2022-07-11T23:00:00+02:00" gives
/// "2022-07-11T21:00:00". Without DATE-OBS, MJD-OBS gives the date and time to the microsecond. A time
/// card that holds no such time stops with "ERROR: {KEY} '{text}' of {file} is not a time of day (hh:mm:ss):
/// the observation time cannot be formed."; a zone that does not read, as an invalid date.
[[nodiscard]] std::optional<std::string> date_obs_text(const Header& header, const std::string& file);

/// The date-time of date_obs_text(`header`), the header of the frame `file`. A header without
/// it stops with "ERROR: {file} has no DATE-OBS card: the product names cannot be formed.".
[[nodiscard]] ObservationDate observation_date(const Header& header, const std::string& file);

/// The day fraction written with 3 decimals, in its shortest form, without the leading "0.":
/// 12:00:00 gives "5", 00:00:44 "001"; times that round to 0.000 or to 1.000 give "0".
[[nodiscard]] std::string day_fraction_digits(const ObservationDate& date);

/// The Julian Day of the UTC date-time with 4 decimals, in its shortest form ("2459772.0").
/// A date the calendar conversion refuses stops naming `file`.
[[nodiscard]] std::string julian_day_text(const ObservationDate& date, const std::string& file);

/// The Julian Day of the UTC date-time in two parts (day and fraction), as the time scales take it.
/// A date the calendar conversion refuses stops naming `file`.
[[nodiscard]] std::array<double, 2> julian_day_parts(const ObservationDate& date, const std::string& file);

/// "_" + catalogue name without spaces, lower-cased + "_" + YYYYMMDD + "_" + day-fraction digits.
[[nodiscard]] std::string product_base_name(const std::string& catalogue_name, const ObservationDate& date);

}  // namespace corvane::app::detail
