// Lamps drawn from the calibration's line lists: the strengths of a night's lamp vary about the
// listed ones, some lines are missing and a few peaks belong to no list, as on a real lamp.

#include <algorithm>
#include <cmath>

#include "calibration/calibration.hpp"
#include "tools/synth_frames/random.hpp"
#include "tools/synth_lamps/lamps.hpp"

namespace corvane::synth {

Dispersion species_dispersion(const std::vector<std::string>& species, int columns, double step, bool decreasing) {
  const std::vector<ReferenceLine> listed = lamp_reference_lines(species);
  const double centre = listed.empty() ? 6900.0 : listed[listed.size() / 2].wavelength;
  const double span = step * (columns - 1);
  return small_dispersion(columns, std::max(3000.0, centre - span / 2.0), step, decreasing);
}

std::vector<EmissionLine> reference_lamp_lines(uint64_t seed, double missing) {
  detail::Random random(detail::stream_seed(seed, "reference_lamp"));
  std::vector<EmissionLine> lines;
  double brightest = 0.0;
  for (const ReferenceLine& line : neon_reference_lines()) {
    const double factor = 0.5 * std::pow(4.0, random.uniform());
    const bool left_out = random.uniform() < missing;
    if (left_out) continue;
    lines.push_back({line.wavelength, line.strength * factor});
    brightest = std::max(brightest, lines.back().intensity);
  }
  for (EmissionLine& line : lines) line.intensity /= brightest;
  return lines;
}

SpeciesLamp species_lamp(const std::vector<std::string>& species, uint64_t seed, double w1, double w2, double apart,
                         int contaminants) {
  detail::Random random(detail::stream_seed(seed, "species_lamp"));
  const std::vector<ReferenceLine> listed = lamp_reference_lines(species);
  SpeciesLamp lamp;
  double brightest = 0.0;
  for (const ReferenceLine& line : listed) {
    const double factor = 0.3 * std::pow(10.0, random.uniform());
    if (random.uniform() < 0.1) continue;
    lamp.lines.push_back({line.wavelength, line.strength * factor});
    if (line.wavelength >= w1 && line.wavelength <= w2) brightest = std::max(brightest, lamp.lines.back().intensity);
  }
  if (brightest > 0.0) {
    for (EmissionLine& line : lamp.lines) line.intensity /= brightest;
  }
  // Unlisted peaks (an impurity, a line the lists lack), apart from every listed line so that each
  // one is a peak of its own.
  for (int tries = 0; static_cast<int>(lamp.contaminants.size()) < contaminants && tries < 1000; ++tries) {
    const double wavelength = w1 + (w2 - w1) * random.uniform();
    const double intensity = 0.05 + 0.25 * random.uniform();
    const bool crowded = std::any_of(listed.begin(), listed.end(), [&](const ReferenceLine& line) {
      return std::abs(line.wavelength - wavelength) < apart;
    });
    if (!crowded) lamp.contaminants.push_back({wavelength, intensity});
  }
  std::sort(lamp.contaminants.begin(), lamp.contaminants.end(),
            [](const EmissionLine& a, const EmissionLine& b) { return a.wavelength < b.wavelength; });
  return lamp;
}

Dispersion curved_dispersion(const std::vector<std::string>& species, int columns, double step, bool decreasing,
                             double cubic_columns) {
  Dispersion dispersion = species_dispersion(species, columns, step, decreasing);
  // c (x − h)³ departs from its best straight line over 0 .. 2h by about 0.4 c h³ at most; its
  // slope 3 c (x − h)² stays far below the step for a few columns' miss.
  const double h = 0.5 * (columns - 1);
  const double c = (decreasing ? -1.0 : 1.0) * cubic_columns * step / (0.4 * h * h * h);
  std::vector<double>& k = dispersion.coefficients;  // {a2, a1, a0}
  k = {c, k[0] - 3.0 * c * h, k[1] + 3.0 * c * h * h, k[2] - c * h * h * h};
  return dispersion;
}

SpeciesLamp real_species_lamp(const std::vector<std::string>& species, uint64_t seed, double w1, double w2,
                              double apart, int contaminants, const LampFlaws& flaws) {
  SpeciesLamp lamp = species_lamp(species, seed, w1, w2, apart, contaminants);
  detail::Random random(detail::stream_seed(seed, "real_lamp"));
  double brightest = 0.0;
  for (EmissionLine& line : lamp.lines) {
    if (random.uniform() < flaws.odd_fraction) {
      const double factor = 10.0 * std::pow(4.0, random.uniform());
      line.intensity = random.uniform() < 0.5 ? line.intensity * factor : line.intensity / factor;
    }
    if (line.wavelength >= w1 && line.wavelength <= w2) brightest = std::max(brightest, line.intensity);
  }
  if (brightest > 0.0) {
    for (EmissionLine& line : lamp.lines) line.intensity /= brightest;
  }
  // Companions of bright lines: the brightest third of the window's lines, drawn at random.
  std::vector<EmissionLine> bright;
  for (const EmissionLine& line : lamp.lines)
    if (line.wavelength >= w1 && line.wavelength <= w2) bright.push_back(line);
  std::sort(bright.begin(), bright.end(),
            [](const EmissionLine& a, const EmissionLine& b) { return a.intensity > b.intensity; });
  bright.resize(bright.size() / 3);
  for (int pair = 0; pair < flaws.blended_pairs && !bright.empty(); ++pair) {
    const std::size_t pick = static_cast<std::size_t>(random.below(static_cast<int>(bright.size())));
    const EmissionLine line = bright[pick];
    bright.erase(bright.begin() + static_cast<std::ptrdiff_t>(pick));
    const double side = random.uniform() < 0.5 ? -1.0 : 1.0;
    const double offset = side * flaws.blend_apart * (0.3 + 0.7 * random.uniform());
    lamp.contaminants.push_back({line.wavelength + offset, line.intensity * (0.2 + 0.4 * random.uniform())});
  }
  std::sort(lamp.contaminants.begin(), lamp.contaminants.end(),
            [](const EmissionLine& a, const EmissionLine& b) { return a.wavelength < b.wavelength; });
  return lamp;
}

Eigen::ArrayXd real_lamp_profile(const SpeciesLamp& lamp, double peak, double sigma, const Dispersion& dispersion,
                                 int columns, const LampFlaws& flaws, uint64_t seed) {
  std::vector<EmissionLine> all = lamp.lines;
  all.insert(all.end(), lamp.contaminants.begin(), lamp.contaminants.end());
  // The blue wing lies one σ towards shorter wavelengths: a shift in Å of σ columns.
  std::vector<EmissionLine> wings;
  for (const EmissionLine& line : all) {
    const double column = dispersion.column_of(line.wavelength);
    const double step = std::abs(dispersion.wavelength(column + 0.5) - dispersion.wavelength(column - 0.5));
    wings.push_back({line.wavelength - sigma * step, line.intensity * flaws.skew / 1.8});
  }
  constexpr int kSmearSteps = 5;
  Eigen::ArrayXd light = Eigen::ArrayXd::Zero(columns);
  for (int s = 0; s < kSmearSteps; ++s) {
    // The rows summed see the line at columns spread over curve_columns.
    const double shift = flaws.curve_columns * (static_cast<double>(s) / (kSmearSteps - 1) - 0.5);
    Dispersion moved = dispersion;
    const double at_zero = dispersion.wavelength(0.0);
    moved.coefficients.back() += dispersion.wavelength(-shift) - at_zero;
    const ColumnTable core = tabulate_emission(all, peak / (1.0 + flaws.skew), sigma, moved, columns);
    const ColumnTable wing = tabulate_emission(wings, peak / (1.0 + flaws.skew), 1.8 * sigma, moved, columns);
    for (int x = 0; x < columns; ++x) light[x] += (core.at(x) + wing.at(x)) / kSmearSteps;
  }
  detail::Random random(detail::stream_seed(seed, "real_lamp_profile"));
  Eigen::ArrayXd profile(columns);
  for (int x = 0; x < columns; ++x) {
    const double expected = 200.0 + light[x];
    profile[x] = std::round(expected + std::sqrt(expected) * random.normal());
  }
  const double top = light.maxCoeff();
  for (int k = 0; k < flaws.hot_pixels; ++k) {
    profile[random.below(columns)] += top * (0.05 + 0.45 * random.uniform());
  }
  return profile;
}

}  // namespace corvane::synth
