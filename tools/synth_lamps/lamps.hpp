#pragma once
// Lamps of corvane-synth drawn from the calibration's own line lists: the neon lamp over the whole
// reference list and lamps of the built-in species, with the dispersion that puts one on a detector.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/synth_frames/frames.hpp"

namespace corvane::synth {

/// small_dispersion for a lamp of `species` (canonical names): its span centred on the lamp's middle
/// listed line, never starting below 3000 Å.
[[nodiscard]] Dispersion species_dispersion(const std::vector<std::string>& species, int columns, double step,
                                            bool decreasing);

/// The lines of a neon lamp over the whole reference list of the identification (5000 .. 10000 Å):
/// each reference line with its strength times a factor drawn from `seed` (0.5 .. 2), the
/// brightest at 1, a fraction `missing` of them left out at random. In wavelength order.
[[nodiscard]] std::vector<EmissionLine> reference_lamp_lines(uint64_t seed, double missing);

/// A lamp of the built-in species as one night shows it: the emitted lines and the peaks of no list.
struct SpeciesLamp {
  std::vector<EmissionLine> lines;         // listed lines, in wavelength order
  std::vector<EmissionLine> contaminants;  // unlisted lines, in wavelength order
};

/// The lamp of `species` (canonical names of lamp_species()) over w1 .. w2 Å: every built-in line
/// with its strength times a factor drawn from `seed` (0.3 .. 3, uniform in its logarithm), one in
/// ten left out, and `contaminants` unlisted lines at random wavelengths at least `apart` Å from
/// every listed line, of 0.05 .. 0.3 of the brightest. The brightest line in w1 .. w2 is 1.
[[nodiscard]] SpeciesLamp species_lamp(const std::vector<std::string>& species, uint64_t seed, double w1, double w2,
                                       double apart, int contaminants);

}  // namespace corvane::synth
