/*
 * Reads an observation's date and time from a FITS header's DATE-OBS card, joining in TIME-OBS or
 * UT when DATE-OBS holds a date alone. It parses that text into an ObservationDate and checks it
 * through ERFA's eraDtf2d in the UTC scale. From a parsed date it derives the Julian Day text, the
 * day-fraction digits and the base name of the products. Any input that cannot be parsed or
 * converted stops the run through stop, with a message that names the file.
 */
#include "app/detail/observation_date.hpp"

#include <erfa.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "core/format.hpp"
#include "core/run_stop.hpp"
#include "core/text.hpp"

namespace corvane::app::detail {

namespace {

// Quotes the raw card text, trailing blanks included, so the message shows the value exactly as
// the header gave it.
[[noreturn]] void invalid_date(const std::string& text, const std::string& file) {
  stop(fmt::format("ERROR: DATE-OBS '{}' of {} is not a valid date and time.", text, file));
}

// Reads exactly `width` decimal digits at `at`; false when they are not all digits.
bool read_digits(std::string_view text, std::size_t at, std::size_t width, int& value) {
  // This bound check comes first, so a short text is refused without any character past its end
  // being read.
  if (at + width > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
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
  // eraDtf2d returns a negative status for a bad field and 2 or 3 for a time past the end of its
  // day. It returns 1 for a dubious year only, which is still accepted.
  return status >= 0 && status < 2;
}


}  // namespace

// Accepts "YYYY-MM-DD", "YYYY-MM-DDThh:mm:ss" and the same with ".digits" after it. For example,
// "2021-03-04T22:10:05.25" gives second 5 and second_fraction 0.25. A bare date leaves the time
// fields at their defaults.
ObservationDate parse_date_obs(const std::string& raw, const std::string& file) {
  const std::string_view text = without_trailing_blanks(raw);
  ObservationDate date;
  // The year's read_digits already needs four characters, and the size test runs before text[4]
  // and text[7] are indexed.
  if (!read_digits(text, 0, 4, date.year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
      !read_digits(text, 5, 2, date.month) || !read_digits(text, 8, 2, date.day)) {
    invalid_date(raw, file);
  }
  // A length from 11 to 18 is refused by the next check, and so is a zone suffix such as "Z".
  if (text.size() > 10) {
    if (text.size() < 19 || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        !read_digits(text, 11, 2, date.hour) || !read_digits(text, 14, 2, date.minute) ||
        !read_digits(text, 17, 2, date.second)) {
      invalid_date(raw, file);
    }
    if (text.size() > 19) {
      const std::string_view fraction = text.substr(19);
      // A lone "." or any non-digit after the dot is refused.
      const bool digits_only = fraction.size() > 1 && fraction[0] == '.' &&
                               std::all_of(fraction.begin() + 1, fraction.end(),
                                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
      if (!digits_only) invalid_date(raw, file);
      const std::string decimal = "0" + std::string(fraction);
      std::from_chars(decimal.data(), decimal.data() + decimal.size(), date.second_fraction);
    }
  }
  std::array<double, 2> parts{};
  // Out-of-range days (such as Feb 30) and seconds above 59, except on a leap-second day, fail in
  // julian_day. The parts computed there are thrown away.
  if (date.hour > 23 || date.minute > 59 || !julian_day(date, parts)) invalid_date(raw, file);
  return date;
}

// Only a value that is exactly 10 characters after trimming is completed. With TIME-OBS first and
// UT second, "2021-03-04" and "22:10:05" give "2021-03-04T22:10:05". When neither card exists, the
// bare date is returned and parses as midnight.
std::optional<std::string> date_obs_text(const Header& header, const std::string& file) {
  std::optional<std::string> text = header.get_text("DATE-OBS");
  if (!text) return text;
  const std::string_view date = without_trailing_blanks(*text);
  if (date.size() != 10) return text;
  // Older camera software writes the date alone and the time of day beside it.
  for (const char* keyword : {"TIME-OBS", "UT"}) {
    // find tells an absent card from a present one whose value is not text. The latter reads as an
    // empty clock and stops the run.
    if (header.find(keyword) == nullptr) continue;
    const std::optional<std::string> time = header.get_text(keyword);
    const std::string_view clock = without_trailing_blanks(time ? std::string_view(*time) : std::string_view());
    // field serves only to test the three digit pairs; its value is discarded. Text after the
    // eighth character is checked later by parse_date_obs.
    int field = 0;
    const bool valid = clock.size() >= 8 && clock[2] == ':' && clock[5] == ':' && read_digits(clock, 0, 2, field) &&
                       read_digits(clock, 3, 2, field) && read_digits(clock, 6, 2, field);
    if (!valid) {
      stop(fmt::format("ERROR: {} '{}' of {} is not a time of day (hh:mm:ss): the observation time cannot be formed.",
                       keyword, time.value_or(""), file));
    }
    return std::string(date) + "T" + std::string(clock);
  }
  return text;
}

ObservationDate observation_date(const Header& header, const std::string& file) {
  const std::optional<std::string> text = date_obs_text(header, file);
  if (!text) stop(fmt::format("ERROR: {} has no DATE-OBS card: the product names cannot be formed.", file));
  return parse_date_obs(*text, file);
}

// second_fraction is ignored here. For 22:10:05, (22 + 10/60 + 5/3600)/24 = 0.923669, which rounds
// to "0.924" and yields "924".
std::string day_fraction_digits(const ObservationDate& date) {
  const double fraction = (date.hour + date.minute / 60.0 + date.second / 3600.0) / 24.0;
  const std::string rounded = fixed(fraction, 3);
  double value = 0.0;
  std::from_chars(rounded.data(), rounded.data() + rounded.size(), value);
  // "0.5" -> "5"; a fraction that rounds to 1.000 reads "1.0" and gives "0" (the date stays).
  return shortest(value).substr(2);
}

// Recomputes the Julian Day for an already parsed date. Its stop message names the file but not
// the text.
std::array<double, 2> julian_day_parts(const ObservationDate& date, const std::string& file) {
  std::array<double, 2> parts{};
  if (!julian_day(date, parts)) stop(fmt::format("ERROR: DATE-OBS of {} is not a valid date and time.", file));
  return parts;
}

std::string julian_day_text(const ObservationDate& date, const std::string& file) {
  const std::array<double, 2> parts = julian_day_parts(date, file);
  // Sums the two parts before rounding: 2459278.5 + 0.923669 gives "2459279.4237".
  const std::string rounded = fixed(parts[0] + parts[1], 4);
  double value = 0.0;
  std::from_chars(rounded.data(), rounded.data() + rounded.size(), value);
  return shortest(value);
}

// For "M 57" observed on 2021-03-04 at 22:10:05, this gives "_m57_20210304_924".
std::string product_base_name(const std::string& catalogue_name, const ObservationDate& date) {
  std::string name = catalogue_name;
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  return fmt::format("_{}_{}{:02d}{:02d}_{}", to_lower(name), date.year, date.month, date.day,
                     day_fraction_digits(date));
}

}  // namespace corvane::app::detail
