// Where and when a target was observed, as the barycentric correction needs it: its coordinates from
// the first frame's header or the configuration, and the mid-exposure time of every frame.
#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <string_view>

#include "products/observation_date.hpp"
#include "sequence/detail/stacking.hpp"
#include "core/run_stop.hpp"
#include "core/text.hpp"
#include "fitsio/fitsio.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane::app::detail {

namespace {

constexpr double kSecondsPerDay = 86400.0;

// A decimal number that fills `text`; absent otherwise.
std::optional<double> plain_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The fields of "±a b c" or "±a:b:c" (two or three of them) as a + b/60 + c/3600 with the sign;
// one field alone as its number. Minutes and seconds lie below 60. Absent for any other text.
struct Sexagesimal {
  double value = 0.0;
  int fields = 0;
};

std::optional<Sexagesimal> read_sexagesimal(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  text = without_trailing_blanks(text);
  double sign = 1.0;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    sign = text.front() == '-' ? -1.0 : 1.0;
    text.remove_prefix(1);
  }
  Sexagesimal angle;
  double scale = 1.0;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of(" :");
    const std::optional<double> field = plain_number(text.substr(0, end));
    if (!field || *field < 0.0 || angle.fields == 3 || (angle.fields > 0 && *field >= 60.0)) return std::nullopt;
    angle.value += *field / scale;
    scale *= 60.0;
    ++angle.fields;
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    while (!text.empty() && (text.front() == ' ' || text.front() == ':')) text.remove_prefix(1);
  }
  if (angle.fields == 0) return std::nullopt;
  angle.value *= sign;
  return angle;
}

// How a header card gives an angle: sexagesimal text in hours (`hours`), a number alone in hours
// (`plain_hours`), and the range of the angle in degrees.
struct AngleCard {
  const char* keyword;
  const char* what;
  bool hours;
  bool plain_hours;
  double low;
  double high;
};

constexpr AngleCard kRa{"RA", "right ascension", true, false, 0.0, 360.0};
constexpr AngleCard kDec{"DEC", "declination", false, false, -90.0, 90.0};
constexpr AngleCard kObjectRa{"OBJCTRA", "right ascension", true, true, 0.0, 360.0};
constexpr AngleCard kObjectDec{"OBJCTDEC", "declination", false, false, -90.0, 90.0};

// The angle of a card in degrees; a value that is no angle or lies out of its range stops the run.
double card_angle(const Header& header, const AngleCard& card, const std::string& file) {
  const char* keyword = card.keyword;
  const bool hours = card.hours;
  const bool plain_hours = card.plain_hours;
  const CardValue* value = header.get(keyword);
  std::optional<double> degrees;
  std::string written;
  if (const std::optional<double> number = header.get_number(keyword)) {
    degrees = plain_hours ? *number * 15.0 : *number;
    written = fmt::format("{}", *number);
  } else if (value != nullptr && std::holds_alternative<bool>(*value)) {
    // One character assigned as such: g++ 12 takes the copy of a one-letter literal for an overflow.
    written.assign(1, std::get<bool>(*value) ? 'T' : 'F');
  } else if (value != nullptr && std::holds_alternative<std::string>(*value)) {
    written = std::get<std::string>(*value);
    if (const std::optional<Sexagesimal> angle = read_sexagesimal(written)) {
      const bool in_hours = angle->fields > 1 ? hours : plain_hours;
      degrees = in_hours ? angle->value * 15.0 : angle->value;
    }
  }
  if (!degrees || !(*degrees >= card.low && *degrees <= card.high)) {
    stop(fmt::format("ERROR: {} '{}' of {} is not a {}.", keyword, written, file, card.what));
  }
  return *degrees;
}

}  // namespace

std::optional<SkyPosition> header_position(const Header& header, const std::string& file) {
  if (header.find("RA") != nullptr && header.find("DEC") != nullptr) {
    return SkyPosition{card_angle(header, kRa, file), card_angle(header, kDec, file), "RA and DEC of " + file};
  }
  if (header.find("OBJCTRA") != nullptr && header.find("OBJCTDEC") != nullptr) {
    return SkyPosition{card_angle(header, kObjectRa, file), card_angle(header, kObjectDec, file),
                       "OBJCTRA and OBJCTDEC of " + file};
  }
  return std::nullopt;
}

SkyPosition target_position(const Configuration& config, const BatchRecord& record, const TargetMeasurements& m) {
  if (std::optional<SkyPosition> position = header_position(m.first_header, m.first_frame_file)) return *position;
  const auto entry = config.coordinates.find(record.label);
  if (entry != config.coordinates.end()) {
    return SkyPosition{entry->second[0], entry->second[1], "coordinates of " + record.label};
  }
  stop(
      fmt::format("ERROR: the barycentric correction of {} needs its coordinates: {} has neither RA and DEC nor "
                  "OBJCTRA and OBJCTDEC, and the coordinates parameter has no entry {}.",
                  record.catalogue_name, m.first_frame_file, record.label));
}

FrameTime mid_exposure(const Header& header, const std::string& file) {
  const std::optional<std::string> text = date_obs_text(header, file);
  if (!text) {
    stop(
        fmt::format("ERROR: {} has no DATE-OBS card: the barycentric correction needs the time of every frame.", file));
  }
  const std::array<double, 2> start = julian_day_parts(parse_date_obs(*text, file), file);
  const double exposure = exposure_time(header, file);
  return {start[0], start[1] + exposure / 2.0 / kSecondsPerDay, exposure};
}

double stack_barycentric_correction(const Configuration& config, const std::vector<FrameTime>& frames,
                                    const SkyPosition& position) {
  const ObservingSite site{config.longitude.value_or(0.0), config.latitude.value_or(0.0),
                           config.altitude.value_or(0.0)};
  double weighted = 0.0;
  double exposure = 0.0;
  double plain = 0.0;
  for (const FrameTime& frame : frames) {
    const double correction = barycentric_correction(site, frame.jd1, frame.jd2, position.ra, position.dec);
    weighted += frame.exposure * correction;
    exposure += frame.exposure;
    plain += correction;
  }
  return exposure > 0.0 ? weighted / exposure : plain / static_cast<double>(frames.size());
}

}  // namespace corvane::app::detail
