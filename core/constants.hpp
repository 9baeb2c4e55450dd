#pragma once
// Physical and numerical constants shared by the reduction and the synthetic night generator.

namespace corvane {

/// The speed of light in km/s, the unit of every velocity of the program.
inline constexpr double kSpeedOfLight = 299792.458;

/// The full width at half maximum of a fitted Gaussian line over its σ, rounded as the reported widths use it.
inline constexpr double kFittedFwhmPerSigma = 2.35482;

}  // namespace corvane
