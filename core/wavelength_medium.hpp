#pragma once
// Wavelengths in air or in vacuum. Laboratory line lists and the atmosphere's bands are given in
// standard air; many observatory pipelines and surveys give their spectra in vacuum.

namespace corvane {

/// The medium a run's wavelengths are given in.
enum class WavelengthMedium { air, vacuum };

/// The refractive index of standard air (15 °C, 101 325 Pa, dry, 450 ppm CO2) at the vacuum
/// wavelength `vacuum` in Å (Morton 2000, the IAU standard); valid from 2000 Å into the infrared.
[[nodiscard]] double air_refractive_index(double vacuum);

/// The vacuum wavelength (Å) of the air wavelength `air`: the λ whose λ / n(λ) is `air`.
/// Below 2000 Å wavelengths are vacuum ones by convention and come back unchanged.
[[nodiscard]] double air_to_vacuum(double air);

/// The air wavelength (Å) of the vacuum wavelength `vacuum`, λ / n(λ); the inverse of air_to_vacuum.
/// Below 2000 Å wavelengths come back unchanged.
[[nodiscard]] double vacuum_to_air(double vacuum);

/// `wavelength` (Å) given in `from` as it reads in `to`; unchanged when the two are the same.
/// Follows the 2000 Å rule of the two conversions.
[[nodiscard]] double in_medium(double wavelength, WavelengthMedium from, WavelengthMedium to);

}  // namespace corvane
