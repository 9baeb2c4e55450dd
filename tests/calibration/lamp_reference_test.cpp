/*
 * Tests the lamp reference-line lookup in three ways. Species names are normalised whatever their
 * letter case and spacing, and unsupported names give an empty species. Lists for several species
 * merge into one wavelength-sorted list that holds a shared line once. Sample lines carry the
 * strength and scale flag of the shared line file. Each loop wraps its case in SCOPED_TRACE, so a
 * failure names the input that caused it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "calibration/calibration.hpp"

namespace corvane {
namespace {

TEST(lamp_reference, species_names_in_any_letter_case_and_spacing) {
  // Helium and hydrogen lose their neutral stage ("He I" becomes "He") while argon keeps it.
  // Xenon, nitrogen, doubly ionised argon and ionised neon are outside the supported set and map
  // to an empty species.
  const std::pair<const char*, const char*> cases[] = {
      {"Ne", "Ne"},   {"ne", "Ne"}, {"AR", "Ar"}, {"ar i", "Ar I"}, {"ArII", "Ar II"}, {" Ar  II ", "Ar II"},
      {"He I", "He"}, {"hg", "Hg"}, {"H", "H"},   {"H I", "H"},     {"Xe", ""},        {"Ar III", ""},
      {"Ne II", ""},  {"", ""},     {"N", ""}};
  for (const auto& [name, species] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(lamp_species_name(name), species);
  }
}

// Orders lines by wavelength alone, so std::is_sorted accepts equal wavelengths next to each
// other.
bool by_wavelength(const ReferenceLine& a, const ReferenceLine& b) { return a.wavelength < b.wavelength; }

TEST(lamp_reference, lists_merge_in_wavelength_order_each_line_once) {
  const std::vector<ReferenceLine> neon = lamp_reference_lines({"Ne"});
  ASSERT_EQ(neon.size(), neon_reference_lines().size());
  EXPECT_TRUE(std::is_sorted(neon.begin(), neon.end(), by_wavelength));

  const std::vector<ReferenceLine> argon = lamp_reference_lines({"Ar"});
  // "Ar" must be exactly the union of neutral and singly ionised argon, so its count is the sum of
  // the two lists. Asking for "Ar", "Ar I" and "Ar II" together must not duplicate a single line.
  EXPECT_EQ(argon.size(), lamp_reference_lines({"Ar I"}).size() + lamp_reference_lines({"Ar II"}).size());
  EXPECT_EQ(lamp_reference_lines({"Ar", "Ar I", "Ar II"}).size(), argon.size());
  EXPECT_TRUE(std::is_sorted(argon.begin(), argon.end(), by_wavelength));

  // The blend of helium's and neon's lines at 6678.2 Å is one line of both lists, listed once.
  const std::vector<ReferenceLine> mixed = lamp_reference_lines({"He", "Ne", "Ar", "Hg", "H"});
  EXPECT_TRUE(std::is_sorted(mixed.begin(), mixed.end(), by_wavelength));
  const auto near_6678 = std::count_if(mixed.begin(), mixed.end(),
                                       [](const ReferenceLine& l) { return std::abs(l.wavelength - 6678.2) < 0.1; });
  EXPECT_EQ(near_6678, 1);
  // The expected total is the sum of the five single-species lists minus one, for the 6678.2 Å
  // line counted in both helium and neon. Any other line shared across lists would break this
  // count.
  EXPECT_EQ(mixed.size(), lamp_reference_lines({"He"}).size() + neon.size() + argon.size() +
                              lamp_reference_lines({"Hg"}).size() + lamp_reference_lines({"H"}).size() - 1);
}

// Measured strengths share one scale; an unmeasured line has its species' default, on no scale.
TEST(lamp_reference, strengths_of_the_shared_line_file) {
  struct Case {
    const char* species;
    double wavelength;
    double strength;
    int scale;
  };
  // Strength is compared with exact equality, so each value must match the file as parsed. Ne
  // 7032.4127 at 60 with scale 1 is a measured strength; Ne 5400.562 at 0.5 with scale 0 is a
  // default.
  const Case cases[] = {{"Ne", 7032.4127, 60.0, 1},  {"Ne", 5852.4878, 1.0, 1},  {"Ne", 5400.562, 0.5, 0},
                        {"Ar", 7067.218, 13.0, 1},   {"Ar", 7272.936, 3.7, 1},   {"Ar", 7503.867, 120.0, 1},
                        {"Ar I", 8115.311, 10.0, 0}, {"Ar II", 4426.01, 0.5, 0}, {"Hg", 5460.75, 37.0, 1},
                        {"Hg", 3650.153, 5.0, 0},    {"H", 6562.79, 5.0, 0},     {"He", 5875.618, 10.0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.species << " " << c.wavelength);
    const std::vector<ReferenceLine> lines = lamp_reference_lines({c.species});
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [&](const ReferenceLine& l) { return std::abs(l.wavelength - c.wavelength) < 1e-6; });
    // ASSERT ends this case before the iterator is dereferenced when the wavelength is not found
    // within 1e-6 Å.
    ASSERT_NE(line, lines.end());
    EXPECT_EQ(line->strength, c.strength);
    EXPECT_EQ(line->scale, c.scale);
  }
}

}  // namespace
}  // namespace corvane
