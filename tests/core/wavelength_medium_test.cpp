/*
 * Checks air_to_vacuum against three lines' vacuum wavelengths to within 0.005 Å, and that
 * vacuum_to_air inverts it to 1e-9. It also checks that in_medium returns the input unchanged when
 * both media match and otherwise calls the matching conversion.
 */
#include "core/wavelength_medium.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(wavelength_medium, standard_air_to_vacuum_and_back) {
  struct Case {
    const char* name;
    double air;
    double vacuum;  // the lines' published vacuum wavelengths
  };
  const Case cases[] = {{"H_alpha", 6562.80, 6564.61}, {"Na_D2", 5889.950, 5891.583}, {"Ca_II_K", 3933.663, 3934.777}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(air_to_vacuum(c.air), c.vacuum, 0.005);
    EXPECT_NEAR(vacuum_to_air(air_to_vacuum(c.air)), c.air, 1e-9);
    EXPECT_EQ(in_medium(c.air, WavelengthMedium::air, WavelengthMedium::air), c.air);
    EXPECT_EQ(in_medium(c.air, WavelengthMedium::air, WavelengthMedium::vacuum), air_to_vacuum(c.air));
    EXPECT_EQ(in_medium(c.vacuum, WavelengthMedium::vacuum, WavelengthMedium::air), vacuum_to_air(c.vacuum));
  }
  // Below 2000 Å line lists are in vacuum already.
  EXPECT_EQ(air_to_vacuum(1215.67), 1215.67);
  // 1215.67 Å lies below 2000 Å, so both directions must give it back exactly.
  EXPECT_EQ(vacuum_to_air(1215.67), 1215.67);
}

}  // namespace
}  // namespace corvane
