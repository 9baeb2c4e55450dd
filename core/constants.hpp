#pragma once
// Physical constants shared by the reduction and the synthetic night generator.

namespace corvane {

/// The speed of light in km/s, the unit of every velocity of the program.
inline constexpr double kSpeedOfLight = 299792.458;

}  // namespace corvane
