#pragma once
// Lamps of the common species rendered by corvane-synth's generators, with what a careful observer
// could name on them: the table of cases the identification and the automatic slant are held to.
// Programs that include it link the calibration and synth_lamps libraries.

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "calibration/calibration.hpp"
#include "tools/synth_lamps/lamps.hpp"

namespace corvane::testing {

inline constexpr double kLampSpreadSigma = 1.2;  // columns: FWHM about 2.8 columns once averaged over a column
inline constexpr double kLampFwhm = 2.8;         // columns
inline constexpr int kLampSearchWide = 8;        // columns, as on a small spectrograph

/// A species set at one dispersion, rising or falling along the columns.
struct LampCase {
  std::string name;
  std::vector<std::string> species;
  double step = 1.0;  // Å per column
  bool decreasing = false;
  int columns = 1000;
};

/// The case by its name in a test's listing (rather than by its bytes, which change from run to run).
inline void PrintTo(const LampCase& c, std::ostream* out) { *out << c.name; }

/// Ne; Ar; Ar+Ne; He+Ne+Ar; Hg+Ar; Ar+Ne+H at 1, 2, 3.4 and 5 Å per column, both directions: 1000
/// columns up to 2 Å per column, the 765 of a small camera beyond.
inline std::vector<LampCase> lamp_cases() {
  const std::vector<std::vector<std::string>> sets = {{"Ne"},       {"Ar"},           {"Ar", "Ne"}, {"He", "Ne", "Ar"},
                                                      {"Hg", "Ar"}, {"Ar", "Ne", "H"}};
  std::vector<LampCase> cases;
  for (const auto& species : sets) {
    for (const double step : {1.0, 2.0, 3.4, 5.0}) {
      for (const bool decreasing : {false, true}) {
        std::string name;
        for (const std::string& s : species) name += (name.empty() ? "" : "_") + s;
        name += "_" + std::to_string(static_cast<int>(step * 10)) + (decreasing ? "_falling" : "_rising");
        cases.push_back({name, species, step, decreasing, step > 2.0 ? 765 : 1000});
      }
    }
  }
  return cases;
}

/// A lamp profile with its truth: dispersion, listed and unlisted lines, and the window it spans.
struct RenderedLamp {
  synth::Dispersion dispersion;
  synth::SpeciesLamp lamp;
  Profile profile;
  double w1 = 0.0;
  double w2 = 0.0;
};

/// The lamp summed over a band of rows: 30000 e− at the brightest line's peak over a level of 200,
/// with Poisson-like noise drawn from `seed`.
/// The lamp's columns over a background of 200 counts, rounded, with Poisson-like noise drawn from `seed`.
inline Profile noisy_profile(const synth::ColumnTable& table, int columns, uint64_t seed) {
  std::mt19937 draw(static_cast<unsigned>(seed));
  std::normal_distribution<double> unit(0.0, 1.0);
  Profile profile(columns);
  for (int x = 0; x < columns; ++x) {
    const double expected = 200.0 + table.at(x);
    profile[x] = std::round(expected + std::sqrt(expected) * unit(draw));
  }
  return profile;
}

inline RenderedLamp render_lamp(const LampCase& c, uint64_t seed) {
  RenderedLamp lamp;
  lamp.dispersion = synth::species_dispersion(c.species, c.columns, c.step, c.decreasing);
  const double a = lamp.dispersion.wavelength(0);
  const double b = lamp.dispersion.wavelength(c.columns - 1);
  lamp.w1 = std::min(a, b);
  lamp.w2 = std::max(a, b);
  lamp.lamp = synth::species_lamp(c.species, seed, lamp.w1, lamp.w2, 5.0 * c.step, 3);
  std::vector<synth::EmissionLine> all = lamp.lamp.lines;
  all.insert(all.end(), lamp.lamp.contaminants.begin(), lamp.lamp.contaminants.end());
  const synth::ColumnTable table = synth::tabulate_emission(all, 30000.0, kLampSpreadSigma, lamp.dispersion, c.columns);
  lamp.profile = noisy_profile(table, c.columns, seed);
  return lamp;
}

/// The listed lines a careful observer who knows the lamp's list could name and measure in a window
/// of kLampSearchWide columns: inside the window and a search window away from the profile's ends, at
/// least 5 % of the brightest line; no listed line within 1.5 FWHM unless ten times fainter by the
/// list (one of a default strength, or another scale, may be as bright: it might be there tonight);
/// no emitted line (listed or not) of 5 % of it within half the search window plus 1.5 FWHM and a
/// column: neither blended with it nor with a wing in its measuring window.
inline std::vector<double> resolvable_lines(const RenderedLamp& lamp, const LampCase& c) {
  std::vector<synth::EmissionLine> emitted = lamp.lamp.lines;
  emitted.insert(emitted.end(), lamp.lamp.contaminants.begin(), lamp.lamp.contaminants.end());
  const std::vector<ReferenceLine> listed = lamp_reference_lines(c.species);
  const double isolation = kLampSearchWide / 2.0 + 1.5 * kLampFwhm + 1.0;
  std::vector<double> named;
  for (const synth::EmissionLine& line : lamp.lamp.lines) {
    const double column = lamp.dispersion.column_of(line.wavelength);
    if (line.wavelength < lamp.w1 || line.wavelength > lamp.w2) continue;
    if (column < kLampSearchWide || column > c.columns - 1 - kLampSearchWide || line.intensity < 0.05) continue;
    const auto self = std::find_if(listed.begin(), listed.end(),
                                   [&](const ReferenceLine& l) { return l.wavelength == line.wavelength; });
    const bool unsure = std::any_of(listed.begin(), listed.end(), [&](const ReferenceLine& other) {
      const bool fainter = other.scale != 0 && other.scale == self->scale && 10.0 * other.strength <= self->strength;
      return other.wavelength != line.wavelength && !fainter &&
             std::abs(lamp.dispersion.column_of(other.wavelength) - column) < 1.5 * kLampFwhm;
    });
    const bool crowded = std::any_of(emitted.begin(), emitted.end(), [&](const synth::EmissionLine& other) {
      return other.wavelength != line.wavelength && other.intensity >= 0.05 * line.intensity &&
             std::abs(lamp.dispersion.column_of(other.wavelength) - column) < isolation;
    });
    if (!unsure && !crowded) named.push_back(line.wavelength);
  }
  return named;
}

/// The RMS over the columns first .. last, in columns, of the polynomial against the truth's dispersion.
inline double rms_in_columns(const std::vector<double>& polynomial, const synth::Dispersion& truth, int first,
                             int last, double step) {
  double sum = 0.0;
  for (int x = first; x <= last; ++x) {
    const double error = (poly_value(polynomial, x) - truth.wavelength(x)) / step;
    sum += error * error;
  }
  return std::sqrt(sum / (last - first + 1));
}

}  // namespace corvane::testing
