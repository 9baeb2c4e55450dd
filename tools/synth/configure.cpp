// The configuration keys of each scenario, derived from the night's truth: the lines an observer
// would list (true columns within a couple of columns), the predefined polynomials and zones.

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "tools/synth/detail/night.hpp"
#include "tools/synth_frames/random.hpp"

namespace corvane::synth::detail {

namespace {

// This value serves both as the least distance to any neighbour line and as the least distance
// from either detector edge in fits_slant.
constexpr double kSlantIsolation = 55.0;  // the slant measurement fits a 100-column window
// It is subtracted from the last calibration coefficient and recorded as plan.calib_shift.
constexpr double kCalibShift = 1.5;       // Å by which mode 2's calib_coef falls short

/// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long days_from_civil(int year, int month, int day) {
  // The year is counted from March, so that a leap day falls at its end. Trace 1970-01-01: the
  // year becomes 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080; 4×146097 +
  // 135080 = 719468, so the result is 0.
  year -= month <= 2;
  // This makes the division round toward minus infinity for years before 0.
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long year_of_era = year - era * 400;
  const long long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// This is the inverse of days_from_civil plus the time of day. The division assumes seconds ≥ 0,
// which the clock's starts after 2024 satisfy.
std::string date_time(long long seconds) {
  long long days = seconds / 86400;
  const long long second_of_day = seconds % 86400;
  // Civil date from days since 1970-01-01.
  days += 719468;
  const long long era = days / 146097;
  const long long day_of_era = days - era * 146097;
  // The year within a 400-year era is found by removing the leap days counted up to day_of_era.
  const long long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // mp counts months from March = 0, so January and February are 10 and 11 and belong to the next
  // civil year.
  const long long mp = (5 * day_of_year + 2) / 153;
  const long long day = day_of_year - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = year_of_era + era * 400 + (month <= 2);
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", year, month, day, second_of_day / 3600,
                     second_of_day / 60 % 60, second_of_day % 60);
}

/// The distance from `column` to the nearest of `others`, ignoring `column` itself.
double nearest(double column, const std::vector<double>& others) {
  double best = std::numeric_limits<double>::infinity();
  for (const double other : others)
    if (std::abs(other - column) > 1e-9) best = std::min(best, std::abs(other - column));
  return best;
}

/// λ at the middle column over (FWHM × dispersion): the resolving power of the line spread.
double resolving_power(const Instrument& instrument) {
  const auto& dispersion = instrument.geometry.dispersion;
  const double middle = instrument.geometry.columns / 2.0;
  // This is the Å per column at the middle; the absolute value handles a decreasing dispersion.
  const double step = std::abs(dispersion.wavelength(middle + 0.5) - dispersion.wavelength(middle - 0.5));
  // A Gaussian spread averaged over a column is about a Gaussian of variance σ² + 1/12.
  const double fwhm = 2.35482 * std::sqrt(instrument.line_sigma * instrument.line_sigma + 1.0 / 12.0);
  // For instance σ = 1 gives an FWHM of 2.451 columns; at 2 Å per column and 6000 Å, 6000 / 4.902
  // rounds to 1224.
  return std::round(dispersion.wavelength(middle) / (fwhm * step));
}

}  // namespace

std::array<double, 2> julian_day(const std::string& date_obs) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Any field that sscanf cannot read stays 0.
  std::sscanf(date_obs.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second);
  // 2440587.5 is the Julian Day of 1970-01-01 at 0 h. The fraction is kept apart to preserve
  // precision.
  return {static_cast<double>(days_from_civil(year, month, day)) + 2440587.5,
          (hour * 3600.0 + minute * 60.0 + second) / 86400.0};
}

std::string local_time(const std::string& date_obs, int zone_minutes) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::sscanf(date_obs.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second);
  // The zone is added in seconds before converting, so the date rolls over: 23:30 UTC with 120
  // gives 01:30 the next day.
  const long long seconds =
      days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second + zone_minutes * 60LL;
  // The sign comes from zone_minutes and the digits from its magnitude: -90 gives "-01:30".
  return date_time(seconds) + fmt::format("{}{:02d}:{:02d}", zone_minutes < 0 ? '-' : '+', std::abs(zone_minutes) / 60,
                                          std::abs(zone_minutes) % 60);
}

std::string Clock::next(double exptime) {
  // The start is computed once for the process; each Clock only keeps its own offset from it.
  static const long long start = days_from_civil(2024, 3, 14) * 86400 + 18 * 3600 + 30 * 60;
  const std::string text = date_time(start + seconds_);
  // Each call returns the current start and then advances: a 300 s exposure moves the next start
  // 320 s later, and 0.5 s moves it 21 s later.
  seconds_ += static_cast<long long>(std::ceil(exptime)) + 20;
  return text;
}

std::vector<ChosenLine> choose_lamp_lines(const Geometry& geometry, int search_wide, bool sky_neighbours) {
  const auto& dispersion = geometry.dispersion;
  std::vector<double> others;
  // Every neon line, faint ones included, counts as a neighbour, even though only table lines can
  // be chosen.
  for (const auto& line : neon_lines()) others.push_back(dispersion.column_of(line.wavelength));
  if (sky_neighbours)
    for (const auto& line : sky_lines()) others.push_back(dispersion.column_of(line.wavelength));
  // With search_wide 8, a line must lie 16 columns from each edge and have no neighbour within 9
  // columns.
  const double margin = search_wide + 8.0;
  const double alone = search_wide / 2.0 + 5.0;
  struct Candidate {
    ChosenLine line;
    double intensity, isolation;
  };
  std::vector<Candidate> candidates;
  for (const auto& line : neon_lines()) {
    if (line.intensity < 0.3) continue;  // table lines only
    const double column = dispersion.column_of(line.wavelength);
    if (column < margin || column > geometry.columns - 1 - margin) continue;
    // Candidates keep the table's order, and each carries its distance to the nearest neighbour.
    candidates.push_back({{line.wavelength, column}, line.intensity, nearest(column, others)});
  }
  std::vector<Candidate> chosen;
  std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(chosen),
               [&](const auto& c) { return c.isolation >= alone; });
  // Fewer than four lines may be left. The stable sort keeps table order among equal isolations,
  // and a table with fewer than four candidates yields them all.
  if (chosen.size() < 4) {  // a narrow detector crowds the lines: take the least crowded ones
    chosen = candidates;
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const auto& a, const auto& b) { return a.isolation > b.isolation; });
    chosen.resize(std::min<std::size_t>(4, chosen.size()));
  }
  // Slant line: 7032.41 Å when it qualifies, else the brightest line alone within the slant window.
  auto fits_slant = [&](const Candidate& c) {
    return c.isolation >= kSlantIsolation && c.line.column >= kSlantIsolation &&
           c.line.column <= geometry.columns - 1 - kSlantIsolation;
  };
  // Sorting by intensity makes each find_if below return the brightest qualifying line.
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const auto& a, const auto& b) { return a.intensity > b.intensity; });
  auto slant = std::find_if(chosen.begin(), chosen.end(),
                            [&](const auto& c) { return c.line.wavelength == 7032.41 && fits_slant(c); });
  if (slant == chosen.end()) slant = std::find_if(chosen.begin(), chosen.end(), fits_slant);
  // When no line fits the window, the brightest line is taken. If nothing was chosen at all, begin
  // equals end, and the guard below returns an empty list.
  if (slant == chosen.end()) slant = chosen.begin();
  std::vector<ChosenLine> lines;
  if (slant != chosen.end()) lines.push_back(slant->line);
  std::vector<ChosenLine> rest;
  for (auto it = chosen.begin(); it != chosen.end(); ++it)
    if (it != slant) rest.push_back(it->line);
  // The slant line stays first, and the rest follow in increasing wavelength.
  std::sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.wavelength < b.wavelength; });
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

void configure(NightPlan& plan) {
  const Instrument& instrument = plan.instrument;
  const Geometry& geometry = instrument.geometry;
  const std::string& name = plan.options.scenario;
  ConfigPlan& config = plan.config;
  const int columns = geometry.columns;
  const int rows = geometry.rows;

  // Names not listed here leave calib_mode as the plan already holds it.
  if (name == "mode1") config.calib_mode = 1;
  else if (name == "mode2") config.calib_mode = 2;
  else if (name == "mode3") config.calib_mode = 3;
  else if (name == "mode4") config.calib_mode = 4;
  else if (name == "mode-1") config.calib_mode = -1;
  else if (name == "mode-2") config.calib_mode = -2;
  else if (name == "mode-3") config.calib_mode = -3;
  const int mode = config.calib_mode;

  // Mode -2 gets no xlimit. 1000 columns give an edge of 60 and xlimit {60, 940}; narrow frames
  // keep at least 10 columns.
  if (mode != -2) {
    const int edge = std::max(10, static_cast<int>(std::lround(0.06 * columns)));
    config.xlimit = std::array<int, 2>{edge, columns - edge};
  }
  config.smile_radius = plan.options.smile_radius;

  // Approximate columns as an observer reads them off a display: within two columns of the truth.
  Random jitter(stream_seed(plan.options.seed, "line_pos"));
  auto approximate = [&](double column) { return std::round(column) + jitter.below(5) - 2; };
  // Wavelengths and positions are appended in pairs, so both lists stay index-aligned.
  auto list_lines = [&](bool sky_neighbours) {
    for (const auto& line : choose_lamp_lines(geometry, config.search_wide, sky_neighbours)) {
      config.wavelength.push_back(line.wavelength);
      config.line_pos.push_back(approximate(line.column));
    }
  };
  const std::vector<double>& truth_coef = geometry.dispersion.coefficients;

  if (name == "small" || name == "starlight" || name == "professional") {
    const double first = geometry.dispersion.wavelength(0.0);
    const double last = geometry.dispersion.wavelength(columns - 1.0);
    // The floor and ceil push the range outward over the whole detector; min and max handle a
    // decreasing dispersion.
    config.auto_calib = std::array<double, 2>{std::floor(std::min(first, last)), std::ceil(std::max(first, last))};
    config.search_wide = 8;
    // --lamp takes effect here only; "professional" then replaces the species with He, Ne and Ar.
    if (!plan.options.lamp.empty()) {
      config.auto_calib_mode = 1;
      config.auto_calib_lamp = plan.options.lamp;
    }
    if (name == "professional") {
      config.auto_calib_mode = 1;
      config.auto_calib_lamp = {"He", "Ne", "Ar"};
      config.observatory_frames = true;
    }
  } else if (name == "mode0-auto") {
    // The range runs 30 columns in from each edge and is rounded to 0.1 Å.
    double w1 = geometry.dispersion.wavelength(30.0);
    double w2 = geometry.dispersion.wavelength(columns - 31.0);
    if (w1 > w2) std::swap(w1, w2);
    config.auto_calib = std::array<double, 2>{std::round(w1 * 10.0) / 10.0, std::round(w2 * 10.0) / 10.0};
  } else if (mode == 1) {
    config.calib_coef = truth_coef;
    config.power_res = resolving_power(instrument);
    config.slant = geometry.slant_degrees;  // mode 1 has no lamp line to measure it on
    // The configuration still asks for line positions without automatic identification; mode 1
    // keeps them as given.
    const auto lamp = choose_lamp_lines(geometry, config.search_wide, false);
    // Only the first position is kept, since the first chosen line is the slant line.
    if (!lamp.empty()) config.line_pos.push_back(approximate(lamp.front().column));
  } else if (mode == -1) {
    const auto lamp = choose_lamp_lines(geometry, config.search_wide, false);
    if (!lamp.empty()) config.line_pos.push_back(approximate(lamp.front().column));  // the slant line
    // He I 5876 and Na D crowd each other's search windows: the isolated lines only.
    const std::vector<std::string> isolated = {"O I 6158", "Si II 6347", "H alpha", "He I 6678", "He I 7065"};
    for (const auto& line : stellar_lines(1.0)) {
      if (std::find(isolated.begin(), isolated.end(), line.name) == isolated.end()) continue;
      const double column = geometry.dispersion.column_of(line.wavelength);
      // These edge limits match the margin in choose_lamp_lines: columns − search_wide − 9 equals
      // columns − 1 − (search_wide + 8).
      if (column < config.search_wide + 8.0 || column > columns - config.search_wide - 9.0) continue;
      config.wavelength2.push_back(line.wavelength);
      config.line_pos2.push_back(approximate(column));
    }
  } else {
    // Scenarios that reach this branch list lamp lines. Modes 3 and 4 count the sky lines as
    // neighbours.
    list_lines(mode == 3 || mode == 4);
  }
  // Modes outside this set leave poly_order unset, so the key is left out of the configuration.
  if (mode == 0 || mode == 3 || mode == -1 || mode == -2) config.poly_order = 2;
  if (mode == 2) {
    config.calib_coef = truth_coef;
    // The truth keeps the shift in calib_shift, so the expected correction can be checked against
    // it.
    config.calib_coef.back() -= kCalibShift;
    plan.calib_shift = kCalibShift;
  }
  // Mode 4 receives the true coefficients without any shift.
  if (mode == 4) config.calib_coef = truth_coef;
  if (mode == 3 || mode == 4) config.sky_remove = 0;  // the sky bands hold lamp light, not only sky
  if (mode == -2) {
    config.posy = static_cast<int>(geometry.pivot_row);
    config.tilt = geometry.tilt_degrees;
  }
  if (mode == -3)
    config.area = std::array<int, 4>{static_cast<int>(0.35 * columns), static_cast<int>(0.35 * rows),
                                     static_cast<int>(0.65 * columns), static_cast<int>(0.65 * rows)};
  // This comes after the main branch, so starlight's slant and automatic mode override anything
  // set above.
  if (name == "starlight") {
    config.slant = geometry.slant_degrees;  // the corrections of starlight are under test, not the slant line
    config.auto_calib_mode = 1;
    config.telluric_zero = 1;
    config.barycentric = 1;
  }
  if (name == "optimal") {
    // Optimal extraction is given the detector's own gain and read noise, in the units the
    // instrument model holds them.
    config.extract_mode = 1;
    config.gain = instrument.detector.gain;
    config.noise = instrument.detector.read_noise;
  }
}

}  // namespace corvane::synth::detail
