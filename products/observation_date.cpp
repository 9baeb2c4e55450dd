/*
 * Turns the date values of a FITS header into one UTC date-time and derives the product name and
 * Julian Day text from it. date_obs_text picks the source: DATE-OBS, a date-only DATE-OBS joined
 * to TIME-OBS, UT or UTSTART, or MJD-OBS. It rewrites any zoned time as UTC through in_utc.
 * observation_date then parses that text with parse_date_obs, which checks the calendar through
 * ERFA's eraDtf2d. Any unreadable value ends the run through stop, so every ObservationDate handed
 * to day_fraction_digits, julian_day_text and product_base_name has already passed that
 * conversion.
 */
#include "products/observation_date.hpp"

#include <erfa.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/format.hpp"
#include "core/run_stop.hpp"
#include "core/text.hpp"

namespace corvane::app::detail {

namespace {

// Marked [[noreturn]]: callers rely on it ending the run, so they need no fallback value after
// calling it.
[[noreturn]] void invalid_date(const std::string& text, const std::string& file) {
  stop(fmt::format("ERROR: DATE-OBS '{}' of {} is not a valid date and time.", text, file));
}

// Reads exactly `width` decimal digits at `at`; false when they are not all digits.
bool read_digits(std::string_view text, std::size_t at, std::size_t width, int& value) {
  // Returns before touching `value`, so a text too short for the field leaves it as it was.
  if (at + width > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    // The cast keeps a negative char (a byte above 127) out of isdigit, where it would be
    // undefined.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// The Julian Day in the two parts the calendar conversion gives; status < 0 or a time past the end
// of its day (a second 60 on a day without a leap second) is refused.
bool julian_day(const ObservationDate& date, std::array<double, 2>& parts) {
  const double seconds = date.second + date.second_fraction;
  const int status =
      eraDtf2d("UTC", date.year, date.month, date.day, date.hour, date.minute, seconds, &parts[0], &parts[1]);
  // Status 1 from ERFA (a dubious year) is accepted; 2 and 3 (time past the end of the day) and
  // every negative status are refused.
  return status >= 0 && status < 2;
}


// Days since 1970-01-01 of a proleptic Gregorian date, and back (the civil calendar algorithms).
int64_t days_from_civil(int64_t year, int month, int day) {
  // Counting years from March puts February 29 at the end of the year. Trace 1970-01-01: year
  // 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 4*146097 + 135080 -
  // 719468 = 0.
  year -= month <= 2 ? 1 : 0;
  // Floor division, so years before 0 land in the era below.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

void civil_from_days(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  // Floor division again, so days before 0000-03-01 land in the era below.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Adds back the year removed for January and February, which count as months 11 and 12 of the
  // March-based year.
  year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

// "YYYY-MM-DDThh:mm:ss" of the day `days` (since 1970-01-01) and the second `second_of_day`, then `fraction`.
std::string utc_text(int64_t days, int64_t second_of_day, const std::string& fraction) {
  int year = 0;
  int month = 0;
  int day = 0;
  civil_from_days(days, year, month, day);
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}", year, month, day, second_of_day / 3600,
                     second_of_day / 60 % 60, second_of_day % 60, fraction);
}

// A date-time with a zone ("Z", "+02:00", "-0530") as the UTC text of the same instant; other texts unchanged.
std::string in_utc(const std::string& raw, const std::string& file) {
  const std::string_view text = without_trailing_blanks(raw);
  // Needs at least 20 characters with 'T' at 10. A date alone, or "YYYY-MM-DDThh:mm:ss" with
  // nothing after it, has no zone and is returned as it stands.
  if (text.size() <= 19 || text[10] != 'T') return raw;
  std::size_t zone = 19;
  // Skips a fractional second to find where the zone starts: "2022-07-11T23:00:00.5+02:00" gives
  // zone 21.
  if (text[zone] == '.') {
    ++zone;
    while (zone < text.size() && std::isdigit(static_cast<unsigned char>(text[zone]))) ++zone;
  }
  if (zone == text.size()) return raw;
  const std::string_view suffix = text.substr(zone);
  int offset_minutes = 0;
  if (suffix != "Z") {
    int hours = 0;
    int minutes = 0;
    // "+hh:mm" is 6 characters and "+hhmm" is 5; any other length fails `valid`.
    const bool colon = suffix.size() == 6 && suffix[3] == ':';
    const bool valid = (suffix[0] == '+' || suffix[0] == '-') && (colon || suffix.size() == 5) &&
                       read_digits(suffix, 1, 2, hours) && read_digits(suffix, colon ? 4 : 3, 2, minutes) &&
                       hours <= 14 && minutes <= 59;
    if (!valid) invalid_date(raw, file);
    offset_minutes = (suffix[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
  }
  const std::string local(text.substr(0, zone));
  // Checks the date and time before the arithmetic and stops on an invalid one, so the fields
  // below are in range.
  const ObservationDate date = parse_date_obs(local, file);
  const int64_t seconds = days_from_civil(date.year, date.month, date.day) * 86400 + date.hour * 3600 +
                          date.minute * 60 + date.second - int64_t{offset_minutes} * 60;
  // Floor division, so instants before 1970 get the day below rather than one rounded toward zero.
  const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  // The fraction text is copied unchanged from the input, so ".5" survives:
  // "2022-07-11T23:00:00.5+02:00" gives "2022-07-11T21:00:00.5".
  return utc_text(days, seconds - days * 86400, std::string(text.substr(19, zone - 19)));
}

// The UTC date-time of a Modified Julian Day, to the microsecond.
std::string mjd_text(double mjd) {
  const double whole = std::floor(mjd);
  auto microseconds = static_cast<int64_t>(std::llround((mjd - whole) * 86400e6));
  // Example: MJD 60000.5 gives days 19413 and 43200000000 microseconds, so the time is 12:00:00.
  int64_t days = static_cast<int64_t>(whole) - 40587;  // MJD 40587 is 1970-01-01
  // Rounding a fraction just below 1 can give a whole day; it is carried into the next date.
  if (microseconds >= int64_t{86400000000}) {
    microseconds -= int64_t{86400000000};
    ++days;
  }
  std::string fraction;
  if (microseconds % 1000000 != 0) {
    fraction = fmt::format(".{:06d}", microseconds % 1000000);
    // Trailing zeros are cut: 0.25 s reads ".250000" and becomes ".25".
    fraction.erase(fraction.find_last_not_of('0') + 1);
  }
  return utc_text(days, microseconds / 1000000, fraction);
}

}  // namespace

ObservationDate parse_date_obs(const std::string& raw, const std::string& file) {
  const std::string_view text = without_trailing_blanks(raw);
  ObservationDate date;
  // read_digits checks the length for the year, so text.size() < 10 is tested before text[4] and
  // text[7] are read.
  if (!read_digits(text, 0, 4, date.year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
      !read_digits(text, 5, 2, date.month) || !read_digits(text, 8, 2, date.day)) {
    invalid_date(raw, file);
  }
  if (text.size() > 10) {
    if (text.size() < 19 || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        !read_digits(text, 11, 2, date.hour) || !read_digits(text, 14, 2, date.minute) ||
        !read_digits(text, 17, 2, date.second)) {
      invalid_date(raw, file);
    }
    if (text.size() > 19) {
      const std::string_view fraction = text.substr(19);
      // A fraction must be '.' followed by at least one digit; "." alone or ".5Z" stops.
      const bool digits_only = fraction.size() > 1 && fraction[0] == '.' &&
                               std::all_of(fraction.begin() + 1, fraction.end(),
                                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
      if (!digits_only) invalid_date(raw, file);
      // from_chars takes no leading '.', so ".5" is read as "0.5".
      const std::string decimal = "0" + std::string(fraction);
      std::from_chars(decimal.data(), decimal.data() + decimal.size(), date.second_fraction);
    }
  }
  std::array<double, 2> parts{};
  // Seconds, including 60 on a leap-second day, are left to the ERFA check, which knows those
  // days.
  if (date.hour > 23 || date.minute > 59 || !julian_day(date, parts)) invalid_date(raw, file);
  return date;
}

std::optional<std::string> date_obs_text(const Header& header, const std::string& file) {
  std::optional<std::string> text = header.get_text("DATE-OBS");
  if (!text) {
    // Some observatories date a frame by its Modified Julian Day alone.
    const std::optional<double> mjd = header.find("DATE-OBS") == nullptr ? header.get_number("MJD-OBS") : std::nullopt;
    // The range check keeps a non-finite or out-of-range MJD-OBS out of mjd_text.
    if (mjd && std::isfinite(*mjd) && *mjd > -678575.0 && *mjd < 2973483.0) return mjd_text(*mjd);
    // An MJD-OBS card that is not a usable number stops the run; a header with neither card
    // returns nullopt.
    if (header.find("DATE-OBS") == nullptr && header.find("MJD-OBS") != nullptr)
      stop(fmt::format("ERROR: MJD-OBS of {} is not a Modified Julian Day: the observation time cannot be formed.",
                       file));
    return text;
  }
  const std::string_view date = without_trailing_blanks(*text);
  // Only a 10-character value, a date alone, looks for a separate time card; everything else goes
  // through in_utc.
  if (date.size() != 10) return in_utc(*text, file);
  // Older camera software writes the date alone and the time of day beside it.
  for (const char* keyword : {"TIME-OBS", "UT", "UTSTART"}) {
    if (header.find(keyword) == nullptr) continue;
    const std::optional<std::string> time = header.get_text(keyword);
    // A card with no text value reads as empty, fails the check and stops the run.
    const std::string_view clock = without_trailing_blanks(time ? std::string_view(*time) : std::string_view());
    int field = 0;
    // Only "hh:mm:ss" is checked here; anything after it, such as ".5", is checked later when
    // parse_date_obs reads the joined text.
    const bool valid = clock.size() >= 8 && clock[2] == ':' && clock[5] == ':' && read_digits(clock, 0, 2, field) &&
                       read_digits(clock, 3, 2, field) && read_digits(clock, 6, 2, field);
    if (!valid) {
      stop(fmt::format("ERROR: {} '{}' of {} is not a time of day (hh:mm:ss): the observation time cannot be formed.",
                       keyword, time.value_or(""), file));
    }
    return in_utc(std::string(date) + "T" + std::string(clock), file);
  }
  // A date with no time card is returned alone and parses as midnight.
  return text;
}

ObservationDate observation_date(const Header& header, const std::string& file) {
  const std::optional<std::string> text = date_obs_text(header, file);
  if (!text) stop(fmt::format("ERROR: {} has no DATE-OBS card: the product names cannot be formed.", file));
  return parse_date_obs(*text, file);
}

std::string day_fraction_digits(const ObservationDate& date) {
  // second_fraction is not used. 12:00:00 gives 0.5 and 00:00:44 gives about 0.000509.
  const double fraction = (date.hour + date.minute / 60.0 + date.second / 3600.0) / 24.0;
  const std::string rounded = fixed(fraction, 3);
  double value = 0.0;
  std::from_chars(rounded.data(), rounded.data() + rounded.size(), value);
  // "0.5" -> "5"; a fraction that rounds to 1.000 reads "1.0" and gives "0" (the date stays).
  return shortest(value).substr(2);
}

std::array<double, 2> julian_day_parts(const ObservationDate& date, const std::string& file) {
  std::array<double, 2> parts{};
  if (!julian_day(date, parts)) stop(fmt::format("ERROR: DATE-OBS of {} is not a valid date and time.", file));
  return parts;
}

std::string julian_day_text(const ObservationDate& date, const std::string& file) {
  const std::array<double, 2> parts = julian_day_parts(date, file);
  const std::string rounded = fixed(parts[0] + parts[1], 4);
  double value = 0.0;
  std::from_chars(rounded.data(), rounded.data() + rounded.size(), value);
  return shortest(value);
}

std::string product_base_name(const std::string& catalogue_name, const ObservationDate& date) {
  std::string name = catalogue_name;
  // Spaces are removed before lower-casing: "HD 123" on 2024-03-14 at 12:00 gives
  // "_hd123_20240314_5".
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  return fmt::format("_{}_{}{:02d}{:02d}_{}", to_lower(name), date.year, date.month, date.day,
                     day_fraction_digits(date));
}

}  // namespace corvane::app::detail
