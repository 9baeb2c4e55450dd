// Synthetic lamps with what real ones have: a dispersion with a cubic term, strengths tens of times
// off the lists', unlisted companions blended with bright lines, hot pixels, skewed lines smeared by
// their curvature. The identification names no line wrongly on them: a line it names lies within a
// column of its truth.
//
// The long sweep (every species set, 0.5 to 10 Å per column, both directions, 200 seeds each) is a
// disabled test, run by hand with --gtest_also_run_disabled_tests --gtest_filter='*sweep*'; it
// prints the counts of lines found.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/calibration.hpp"
#include "tools/synth_lamps/lamps.hpp"

namespace corvane {
namespace {

struct FlawedCase {
  std::vector<std::string> species;
  double step;  // Å per column
  bool decreasing;
};

struct Outcome {
  std::size_t named = 0;
  std::size_t wrong = 0;
  std::string wrong_lines;
};

// The lamp of `c` drawn from `seed`, identified over its whole span with a cubic.
Outcome identify_flawed(const FlawedCase& c, uint64_t seed) {
  const int columns = c.step > 2.0 ? 765 : 1000;
  const synth::Dispersion dispersion = synth::curved_dispersion(c.species, columns, c.step, c.decreasing, 10.0);
  const double a = dispersion.wavelength(0.0);
  const double b = dispersion.wavelength(columns - 1.0);
  const double w1 = std::min(a, b);
  const double w2 = std::max(a, b);
  synth::LampFlaws flaws;
  flaws.blend_apart = 1.3 * c.step;  // half of a 2.6-column line width
  const synth::SpeciesLamp lamp = synth::real_species_lamp(c.species, seed, w1, w2, 5.0 * c.step, 3, flaws);
  const Profile profile = synth::real_lamp_profile(lamp, 30000.0, 1.1, dispersion, columns, flaws, seed);
  const AutoCalibLines found = identify_lamp_lines(profile, lamp_reference_lines(c.species), w1, w2, 0.0, 3);
  Outcome outcome;
  outcome.named = found.centres.size();
  for (std::size_t k = 0; k < found.centres.size(); ++k) {
    if (std::abs(found.centres[k] - dispersion.column_of(found.wavelengths[k])) > 1.0) {
      ++outcome.wrong;
      outcome.wrong_lines += " " + std::to_string(found.wavelengths[k]) + " A at " + std::to_string(found.centres[k]) +
                             " (truth " + std::to_string(dispersion.column_of(found.wavelengths[k])) + ")";
    }
  }
  return outcome;
}

std::string name_of(const FlawedCase& c) {
  std::string name;
  for (const std::string& s : c.species) name += (name.empty() ? "" : "+") + s;
  return fmt::format("{} {} A per column {}", name, c.step, c.decreasing ? "falling" : "rising");
}

TEST(flawed_lamps, no_line_named_wrongly) {
  const FlawedCase cases[] = {{{"Ne"}, 4.3, false},       {{"Ar", "Ne", "H"}, 3.5, true}, {{"Ar"}, 1.0, false},
                              {{"He", "Ne", "Ar"}, 5.0, true}, {{"Hg", "Ar"}, 2.0, false}, {{"Ar", "Ne"}, 0.5, true}};
  for (const FlawedCase& c : cases) {
    for (const uint64_t seed : {1u, 2u}) {
      SCOPED_TRACE(::testing::Message() << name_of(c) << ", seed " << seed);
      const Outcome outcome = identify_flawed(c, seed);
      EXPECT_EQ(outcome.wrong, 0u) << outcome.wrong_lines;
    }
  }
}

TEST(flawed_lamps, DISABLED_sweep_of_every_species_set_and_dispersion) {
  const std::vector<std::vector<std::string>> sets = {{"Ne"}, {"Ar"},       {"Ar", "Ne"}, {"He", "Ne", "Ar"},
                                                      {"Hg", "Ar"}, {"Ar", "Ne", "H"}, {"He"}, {"Hg"}};
  const double steps[] = {0.5, 1.0, 2.0, 3.5, 5.0, 7.0, 10.0};
  for (const auto& species : sets) {
    for (const bool decreasing : {false, true}) {
      std::size_t named = 0, wrong = 0, empty = 0, misnamed = 0;
      for (uint64_t seed = 1; seed <= 200; ++seed) {
        const FlawedCase c{species, steps[seed % 7], decreasing};
        const Outcome outcome = identify_flawed(c, seed);
        named += outcome.named;
        wrong += outcome.wrong;
        if (outcome.named == 0) ++empty;
        if (outcome.wrong > 0) ++misnamed;
        EXPECT_EQ(outcome.wrong, 0u) << name_of(c) << ", seed " << seed << ":" << outcome.wrong_lines;
      }
      std::string set;
      for (const std::string& s : species) set += (set.empty() ? "" : "+") + s;
      std::printf("%-9s %-8s 200 seeds: %4zu lines named (%.1f a lamp), %3zu lamps unnamed, %2zu wrong lines in %2zu lamps\n",
                  set.c_str(), decreasing ? "falling" : "rising", named, static_cast<double>(named) / 200.0, empty, wrong,
                  misnamed);
    }
  }
}

}  // namespace
}  // namespace corvane
