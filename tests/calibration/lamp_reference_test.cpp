#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "calibration/calibration.hpp"

namespace corvane {
namespace {

TEST(lamp_reference, species_names_in_any_letter_case_and_spacing) {
  const std::pair<const char*, const char*> cases[] = {
      {"Ne", "Ne"},   {"ne", "Ne"}, {"AR", "Ar"}, {"ar i", "Ar I"}, {"ArII", "Ar II"}, {" Ar  II ", "Ar II"},
      {"He I", "He"}, {"hg", "Hg"}, {"H", "H"},   {"H I", "H"},     {"Xe", ""},        {"Ar III", ""},
      {"Ne II", ""},  {"", ""},     {"N", ""}};
  for (const auto& [name, species] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(lamp_species_name(name), species);
  }
}

bool by_wavelength(const ReferenceLine& a, const ReferenceLine& b) { return a.wavelength < b.wavelength; }

TEST(lamp_reference, lists_merge_in_wavelength_order_each_line_once) {
  const std::vector<ReferenceLine> neon = lamp_reference_lines({"Ne"});
  ASSERT_EQ(neon.size(), neon_reference_lines().size());
  EXPECT_TRUE(std::all_of(neon.begin(), neon.end(), [](const ReferenceLine& l) { return l.scale != 0; }));

  const std::vector<ReferenceLine> argon = lamp_reference_lines({"Ar"});
  EXPECT_EQ(argon.size(), lamp_reference_lines({"Ar I"}).size() + lamp_reference_lines({"Ar II"}).size());
  EXPECT_EQ(lamp_reference_lines({"Ar", "Ar I", "Ar II"}).size(), argon.size());
  EXPECT_TRUE(std::is_sorted(argon.begin(), argon.end(), by_wavelength));

  // Helium's 6678.149 Å and neon's 6678.276 Å are two lines of no common scale: a blend not to weigh.
  const std::vector<ReferenceLine> mixed = lamp_reference_lines({"He", "Ne", "Ar", "Hg", "H"});
  EXPECT_TRUE(std::is_sorted(mixed.begin(), mixed.end(), by_wavelength));
  const auto near_6678 = std::count_if(mixed.begin(), mixed.end(),
                                       [](const ReferenceLine& l) { return std::abs(l.wavelength - 6678.2) < 0.1; });
  EXPECT_EQ(near_6678, 2);

  // Mercury's measured strengths share a scale, 5460.75 Å the brightest; 3650.153 Å has a default.
  const std::vector<ReferenceLine> mercury = lamp_reference_lines({"Hg"});
  ASSERT_EQ(mercury.size(), 7u);
  EXPECT_EQ(mercury.front().scale, 0);
  const auto green =
      std::find_if(mercury.begin(), mercury.end(), [](const auto& l) { return l.wavelength == 5460.75; });
  ASSERT_NE(green, mercury.end());
  EXPECT_EQ(green->strength, 1.0);
  EXPECT_TRUE(std::all_of(mercury.begin() + 1, mercury.end(),
                          [&](const ReferenceLine& l) { return l.scale == green->scale && l.strength <= 1.0; }));
}

}  // namespace
}  // namespace corvane
