#pragma once
// Lamps of corvane-synth drawn from the calibration's own line lists: the neon lamp over the whole
// reference list and lamps of the built-in species, with the dispersion that puts one on a detector.

#include <Eigen/Core>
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

// ---------------------------------------------------------------- lamps as real ones look

/// species_dispersion with a cubic term as well: the best straight line misses it by about
/// `cubic_columns` columns at the detector's ends and middle (a small spectrograph's camera).
[[nodiscard]] Dispersion curved_dispersion(const std::vector<std::string>& species, int columns, double step,
                                           bool decreasing, double cubic_columns);

/// What a real lamp has that species_lamp's has not.
struct LampFlaws {
  double odd_fraction = 0.15;  // lines whose strength is 10 to 40 times off the list's, up or down
  int blended_pairs = 3;       // bright lines with an unlisted companion within half a line width
  double blend_apart = 1.0;    // Å: the companions' largest distance (half a line width in Å)
  int hot_pixels = 2;          // one-column spikes of 0.05 .. 0.5 of the brightest line
  double skew = 0.3;           // the blue wing's share of a line (a second, wider Gaussian)
  double curve_columns = 1.0;  // the lines' drift over the rows summed: each line smeared this much
};

/// The lamp of species_lamp with the strengths of a real one: one line in ten missing, most lines
/// 0.3 .. 3 times their listed strength, a fraction `flaws.odd_fraction` 10 .. 40 times off, and
/// `flaws.blended_pairs` bright lines in w1 .. w2 with an unlisted companion (0.2 .. 0.6 of it,
/// 0.3 .. 1 times blend_apart away) among the contaminants.
[[nodiscard]] SpeciesLamp real_species_lamp(const std::vector<std::string>& species, uint64_t seed, double w1,
                                            double w2, double apart, int contaminants, const LampFlaws& flaws);

/// A lamp profile summed over rows, as a real lamp gives it: every line (`lines` and `contaminants`)
/// of peak `peak` × intensity with the line spread `sigma` (columns) plus a blue wing of share
/// `flaws.skew` (1.8 σ wide, 1 σ bluer), smeared over `flaws.curve_columns`, on a level of 200 with
/// Poisson-like noise, and `flaws.hot_pixels` one-column spikes, all drawn from `seed`.
[[nodiscard]] Eigen::ArrayXd real_lamp_profile(const SpeciesLamp& lamp, double peak, double sigma,
                                               const Dispersion& dispersion, int columns, const LampFlaws& flaws,
                                               uint64_t seed);

}  // namespace corvane::synth
