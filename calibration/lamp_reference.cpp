// The lines of the common calibration lamps besides neon (helium, argon, mercury and the hydrogen a
// lamp may hold as an impurity): laboratory air wavelengths, and the species that auto_calib_lamp
// names to build the reference list of the identification from.
//
// Strengths are on the scale of the neon list (its brightest lines near 1), so that a mixed lamp
// ranks its lines sensibly. Only mercury's are measured (the 5460.75 Å line at 1): they share one
// scale. The others are defaults of their species, by where a CCD sees a lamp's light:
//   Ar I  0.5 from 6900 Å on: the red and near-infrared lines that dominate an argon lamp, as bright
//         as neon's brightest; 0.1 below, where its blue lines are several times fainter;
//   Ar II 0.1: ion lines, faint in a low-pressure lamp;
//   He I  0.3: a few bright lines;
//   H I   0.2: Balmer lines of an impurity;
//   Hg I  0.2 for 3650.153 Å, whose strength is not measured.
// A default strength (scale 0) only ranks and renders lines: the identification never judges a
// neighbour faint enough to ignore from it.

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "calibration/calibration.hpp"
#include "calibration/detail/lamp_lists.hpp"

namespace corvane {

namespace {

using calibration::detail::kMercuryScale;

ReferenceLine by_default(double wavelength, double strength) { return {wavelength, strength, 0}; }

// The lines at `wavelengths`, each with the default strength `strength_at` gives it.
template <class StrengthAt>
std::vector<ReferenceLine> with_default_strengths(std::initializer_list<double> wavelengths, StrengthAt strength_at) {
  std::vector<ReferenceLine> table;
  for (const double wavelength : wavelengths) table.push_back(by_default(wavelength, strength_at(wavelength)));
  return table;
}

const std::vector<ReferenceLine>& helium_lines() {
  static const std::vector<ReferenceLine> lines =
      with_default_strengths({3187.743, 3888.646, 3964.727, 4026.189, 4471.477, 4713.143, 4921.929, 5015.675,
                              5875.618, 6678.149, 7065.188, 7281.349},
                             [](double) { return 0.3; });
  return lines;
}

// Ar I, with 4272.168 Å beside Ar II 4277.55 Å; 4072.2, 4300.4 and 7723.8 Å are blends of Ar I lines
// closer than an ångström, listed as one line.
const std::vector<ReferenceLine>& argon_neutral_lines() {
  static const std::vector<ReferenceLine> lines = with_default_strengths(
      {4044.418, 4072.2,   4158.59,  4259.361, 4272.168, 4300.4,   4510.733, 5187.746, 5221.27,  5495.872, 5572.548,
       5606.732, 5650.703, 6752.832, 6871.29,  6965.43,  7147.041, 7383.98,  7503.867, 7514.651, 7635.105, 7723.8,
       7891.075, 7948.175, 8006.156, 8014.786, 8103.692, 8115.311, 8264.521, 8408.208, 8424.647, 8521.441},
      [](double wavelength) { return wavelength >= 6900.0 ? 0.5 : 0.1; });
  return lines;
}

// Ar II, with 3724.51 Å beside 3718.21 Å.
const std::vector<ReferenceLine>& argon_ion_lines() {
  static const std::vector<ReferenceLine> lines =
      with_default_strengths({3464.14, 3545.58, 3559.51, 3718.21, 3724.51, 3729.29, 3737.89, 3780.84, 3850.57, 3928.62,
                              4131.73, 4277.55, 4426.01, 4545.08, 4579.39, 4657.94, 4764.89, 4806.07, 4879.9, 4965.12},
                             [](double) { return 0.1; });
  return lines;
}

const std::vector<ReferenceLine>& mercury_lines() {
  static const std::vector<ReferenceLine> lines = {by_default(3650.153, 0.2),
                                                   {4046.565, 1.0 / 37.0, kMercuryScale},
                                                   {4077.837, 0.05 / 37.0, kMercuryScale},
                                                   {4358.335, 17.0 / 37.0, kMercuryScale},
                                                   {5460.75, 1.0, kMercuryScale},
                                                   {5769.61, 4.0 / 37.0, kMercuryScale},
                                                   {5790.67, 5.0 / 37.0, kMercuryScale}};
  return lines;
}

const std::vector<ReferenceLine>& hydrogen_lines() {
  static const std::vector<ReferenceLine> lines =
      with_default_strengths({3970.08, 4101.74, 4340.47, 4861.35, 6562.79}, [](double) { return 0.2; });
  return lines;
}

// The name folded for comparison: lower case, no blanks.
std::string folded(std::string_view name) {
  std::string text;
  for (const char c : name) {
    if (!std::isspace(static_cast<unsigned char>(c)))
      text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace

const std::vector<std::string>& lamp_species() {
  static const std::vector<std::string> names = {"He", "Ne", "Ar", "Ar I", "Ar II", "Hg", "H"};
  return names;
}

std::string lamp_species_name(std::string_view name) {
  const std::string key = folded(name);
  for (const std::string& species : lamp_species()) {
    if (key == folded(species)) return species;
  }
  // The neutral atom's spectrum under its spectroscopic name: "He I" is the helium of a lamp.
  for (const char* neutral : {"He", "Ne", "Hg", "H"}) {
    if (key == folded(neutral) + "i") return neutral;
  }
  return "";
}

std::vector<ReferenceLine> lamp_reference_lines(const std::vector<std::string>& species) {
  std::vector<ReferenceLine> lines;
  const auto add = [&](const std::vector<ReferenceLine>& more) { lines.insert(lines.end(), more.begin(), more.end()); };
  for (const std::string& name : species) {
    if (name == "He") add(helium_lines());
    if (name == "Ne") add(neon_reference_lines());
    if (name == "Ar" || name == "Ar I") add(argon_neutral_lines());
    if (name == "Ar" || name == "Ar II") add(argon_ion_lines());
    if (name == "Hg") add(mercury_lines());
    if (name == "H") add(hydrogen_lines());
  }
  std::sort(lines.begin(), lines.end(), [](const ReferenceLine& a, const ReferenceLine& b) {
    return a.wavelength != b.wavelength ? a.wavelength < b.wavelength : a.scale < b.scale;
  });
  // A species named twice (Ar and Ar I) gives its lines once.
  lines.erase(std::unique(lines.begin(), lines.end(),
                          [](const ReferenceLine& a, const ReferenceLine& b) {
                            return a.wavelength == b.wavelength && a.scale == b.scale && a.strength == b.strength;
                          }),
              lines.end());
  return lines;
}

}  // namespace corvane
