// Lamps drawn from the calibration's line lists: the strengths of a night's lamp vary about the
// listed ones, some lines are missing and a few peaks belong to no list, as on a real lamp.

#include <algorithm>
#include <cmath>

#include "calibration/calibration.hpp"
#include "tools/synth_frames/detail/random.hpp"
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

}  // namespace corvane::synth
