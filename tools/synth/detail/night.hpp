#pragma once
// Helpers shared by the files that plan and write a night; not part of the public interface.

#include <array>
#include <string>
#include <vector>

#include "tools/synth/synth.hpp"

namespace corvane::synth::detail {

/// The INSTRUME card of every frame and the `inst` key of the configuration.
inline const std::string kInstrument = "Corvane Synthetic Spectrograph";

/// The observing site of every night: east longitude and latitude in degrees, altitude in metres.
inline constexpr double kSiteLongitude = 5.25;
inline constexpr double kSiteLatitude = 43.75;
inline constexpr double kSiteAltitude = 650.0;

/// The UTC Julian Day of "YYYY-MM-DDThh:mm:ss" in two parts: the day (at 0 h) and the fraction.
[[nodiscard]] std::array<double, 2> julian_day(const std::string& date_obs);

/// The UTC time "YYYY-MM-DDThh:mm:ss" as a clock `zone_minutes` ahead of UTC reads it, with its zone:
/// "2024-03-14T18:30:00" and 120 give "2024-03-14T20:30:00+02:00".
[[nodiscard]] std::string local_time(const std::string& date_obs, int zone_minutes);

/// Start times of successive exposures, from 2024-03-14T18:30:00 UTC on, each after the previous
/// exposure and a 20 s read-out.
class Clock {
 public:
  /// The start of the next exposure as YYYY-MM-DDThh:mm:ss; moves the clock past it.
  [[nodiscard]] std::string next(double exptime);

 private:
  long long seconds_ = 0;  // since the first start
};

/// A lamp line picked for the configuration: laboratory wavelength and true rectified column.
struct ChosenLine {
  double wavelength = 0.0;
  double column = 0.0;
};

/// Neon table lines that a search window of `search_wide` columns finds alone, far enough from the
/// edges; the first one is a bright line alone within 55 columns, fit for the slant measurement.
/// With `sky_neighbours` the night-sky lines count as neighbours too (lamp light in the sky bands).
[[nodiscard]] std::vector<ChosenLine> choose_lamp_lines(const Geometry& geometry, int search_wide, bool sky_neighbours);

/// Fills the plan's configuration keys for its scenario.
void configure(NightPlan& plan);

}  // namespace corvane::synth::detail
