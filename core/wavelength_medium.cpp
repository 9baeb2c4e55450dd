#include "core/wavelength_medium.hpp"

namespace corvane {
namespace {

// Below this the air wavelengths of line lists are vacuum ones: no conversion.
constexpr double kShortestAirWavelength = 2000.0;

}  // namespace

double air_refractive_index(double vacuum) {
  const double s2 = (1e4 / vacuum) * (1e4 / vacuum);  // squared wavenumber, µm⁻²
  return 1.0 + 8.34254e-5 + 2.406147e-2 / (130.0 - s2) + 1.5998e-4 / (38.9 - s2);
}

double air_to_vacuum(double air) {
  if (!(air >= kShortestAirWavelength)) return air;
  // λ = air × n(λ) by fixed-point steps: each gains about four digits (dn/dλ·λ is a few 1e-5).
  double vacuum = air;
  for (int step = 0; step < 5; ++step) vacuum = air * air_refractive_index(vacuum);
  return vacuum;
}

double vacuum_to_air(double vacuum) {
  if (!(vacuum >= kShortestAirWavelength)) return vacuum;
  return vacuum / air_refractive_index(vacuum);
}

double in_medium(double wavelength, WavelengthMedium from, WavelengthMedium to) {
  if (from == to) return wavelength;
  return to == WavelengthMedium::vacuum ? air_to_vacuum(wavelength) : vacuum_to_air(wavelength);
}

}  // namespace corvane
