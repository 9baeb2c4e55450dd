// The keys of observatory nights: the medium of the wavelengths, with the lamp lines it moves, and
// the flat's normalisation.
#include <gtest/gtest.h>

#include "config/configuration_fixture.hpp"
#include "core/wavelength_medium.hpp"

namespace corvane {
namespace {

// Fixture with the same automatic setup as the lamp-list tests. `first_line` reduces a validated
// configuration to the wavelength of its first reference line.
class wavelength_medium : public testing::ConfigurationTest {
 protected:
  std::string automatic(std::vector<std::string> set) const {
    set.insert(set.begin(), {"auto_calib: [5800, 7000]", "auto_calib_mode: 1"});
    return text(set, {"wavelength", "line_pos"});
  }
  // The first reference line's wavelength with the configuration `set`.
  [[nodiscard]] double first_line(const std::vector<std::string>& set) const {
    return validate(automatic(set)).reference_lines.front().wavelength;
  }
};

// Without the key, wavelength_medium tests false, yet `medium()` reports air. An absent key
// therefore behaves as air while staying distinguishable from one that was given.
TEST_F(wavelength_medium, the_keys_and_their_errors) {
  EXPECT_FALSE(validate(text()).wavelength_medium);
  EXPECT_EQ(validate(text()).medium(), WavelengthMedium::air);
  // The value is matched without regard to case: 'Vacuum' is accepted.
  EXPECT_EQ(validate(text({"wavelength_medium: Vacuum"})).wavelength_medium, WavelengthMedium::vacuum);
  EXPECT_EQ(validate(text({"wavelength_medium: air"})).wavelength_medium, WavelengthMedium::air);
  EXPECT_FALSE(validate(text()).normalizes_flat());
  EXPECT_TRUE(validate(text({"flat_normalization: 1"})).normalizes_flat());
  expect_message(text({"wavelength_medium: 1"}), "CONFIGURATION ERROR: wavelength_medium parameter is not a string.");
  expect_message(text({"wavelength_medium: water"}),
                 "CONFIGURATION ERROR: wavelength_medium parameter is incorrect (air or vacuum).");
  // 'yes' stays text under the YAML core schema, so the error is about the type, not the range.
  expect_message(text({"flat_normalization: yes"}),
                 "CONFIGURATION ERROR: flat_normalization parameter is not an integer.");
  expect_message(text({"flat_normalization: 2"}),
                 "CONFIGURATION ERROR: flat_normalization parameter is incorrect (0 or 1).");
}

TEST_F(wavelength_medium, lamp_lines_move_to_the_run_medium_unless_in_it) {
  // Each vacuum.txt wavelength is the air.txt one moved to vacuum, for example 6402.246 in air
  // against 6404.0158 in vacuum. So the cases below expect each file to land on the other's first
  // line when the run's medium differs.
  folder_.write("air.txt", "# Ne lines\n6402.246 10\n6506.528\n6532.882\n6598.953\n6678.276\n");
  folder_.write("vacuum.txt", "# medium: vacuum\n6404.0158 10\n6508.3250\n6534.6869\n6600.7757\n6680.1200\n");
  folder_.write("both.txt", "#Medium:Vacuum\n6404.018\n# medium: air\n6508.325\n");
  folder_.write("neither.txt", "# medium: glass\n6404.018\n");
  // The built-in neon list is in air; this is its first wavelength.
  const double neon = neon_reference_lines().front().wavelength;
  struct Case {
    const char* name;
    std::vector<std::string> set;
    double want;
  };
  // The built-in and species cases round the converted wavelength to 4 decimals. With the 1e-9
  // tolerance below, that only passes if the reader rounds the same way.
  const Case cases[] = {
      {"built_in_in_air", {}, neon},
      {"built_in_in_vacuum", {"wavelength_medium: vacuum"}, std::round(air_to_vacuum(neon) * 1e4) / 1e4},
      {"species_in_vacuum",
       {"wavelength_medium: vacuum", "auto_calib_lamp: Ne"},
       std::round(air_to_vacuum(neon) * 1e4) / 1e4},
      {"air_list_in_air", {"auto_calib_list: air.txt"}, 6402.246},
      {"air_list_in_vacuum", {"auto_calib_list: air.txt", "wavelength_medium: vacuum"}, 6404.0158},
      {"vacuum_list_in_vacuum", {"auto_calib_list: vacuum.txt", "wavelength_medium: vacuum"}, 6404.0158},
      {"vacuum_list_in_air", {"auto_calib_list: vacuum.txt"}, 6402.246},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(first_line(c.set), c.want, 1e-9);
  }
  const std::string path = folder_.path();
  // A second medium line that contradicts the first is refused at its own line. An unknown medium
  // is refused at the line that names it.
  expect_message(automatic({"auto_calib_list: both.txt"}),
                 "CONFIGURATION ERROR: auto_calib_list parameter is incorrect: line 3 of " + path +
                     "both.txt states another medium than before.");
  expect_message(automatic({"auto_calib_list: neither.txt"}),
                 "CONFIGURATION ERROR: auto_calib_list parameter is incorrect: line 1 of " + path +
                     "neither.txt states a medium that is neither air nor vacuum.");
}

}  // namespace
}  // namespace corvane
