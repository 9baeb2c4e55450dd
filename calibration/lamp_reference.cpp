// The lines of the common calibration lamps (helium, neon, argon, mercury and the hydrogen a lamp
// may hold as an impurity): laboratory air wavelengths with relative strengths, and the species that
// auto_calib_lamp names to build the reference list of the identification from.
//
// Strengths are on one scale, a neon lamp's (Ne I 7032.41 Å = 60); the argon ones were measured on
// argon-neon lamps of a silicon CCD, the neon and mercury ones are typical of commercial lamps. A
// lamp's pressure and current change them by factors of tens: they rank lines, nothing more. A line
// whose strength is not measured gets a default of its species (scale 0):
//   Ar I  10 beyond 7650 Å, where the near-infrared lines are among a lamp's brightest; 0.3 below,
//         where the unmeasured lines are the ones an argon-neon lamp did not show;
//   Ar II, Ne I  0.5;  He I  10 (a helium lamp's few lines are all bright);  H I, Hg I  5.
// Neon beyond 8500 Å, which the measured list does not reach, keeps the strengths of a neon lamp's
// infrared lines on that scale.

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "calibration/calibration.hpp"
#include "calibration/detail/lamp_lists.hpp"

namespace corvane {

namespace {

using calibration::detail::kTableScale;

enum Species : std::uint8_t { kHe = 1, kNe = 2, kArI = 4, kArII = 8, kHg = 16, kH = 32 };

constexpr double kUnmeasured = -1.0;

struct ListedLine {
  double wavelength;
  unsigned species;  // a blend of two species' lines belongs to both
  double strength;   // kUnmeasured: the species' default
};

// clang-format off
constexpr ListedLine kLines[] = {
{3187.7430, kHe, kUnmeasured}, {3464.1400, kArII, kUnmeasured}, {3520.5000, kNe, kUnmeasured}, 
{3545.5800, kArII, kUnmeasured}, {3559.5100, kArII, kUnmeasured}, {3576.6160, kArII, kUnmeasured}, 
{3588.4410, kArII, kUnmeasured}, {3650.1530, kHg, kUnmeasured}, {3718.2100, kArII, kUnmeasured}, 
{3729.2900, kArII, kUnmeasured}, {3737.8900, kArII, kUnmeasured}, {3780.8400, kArII, kUnmeasured}, 
{3850.5700, kArII, kUnmeasured}, {3868.5280, kArII, kUnmeasured}, {3888.6460, kHe, kUnmeasured}, 
{3928.6200, kArII, kUnmeasured}, {3964.7270, kHe, kUnmeasured}, {3970.0800, kH, kUnmeasured}, 
{4026.1890, kHe, kUnmeasured}, {4044.4180, kArI, kUnmeasured}, {4046.5650, kHg, 1}, 
{4052.9210, kArII, kUnmeasured}, {4072.2000, kArII, kUnmeasured}, {4077.8370, kHg, 0.05}, 
{4101.7400, kH, kUnmeasured}, {4103.9120, kArII, kUnmeasured}, {4131.7300, kArII, kUnmeasured}, 
{4158.5900, kArI, 2}, {4181.8840, kArI, kUnmeasured}, {4190.7130, kArI, kUnmeasured}, 
{4198.3170, kArI, kUnmeasured}, {4200.6740, kArI, kUnmeasured}, {4237.2200, kArII, kUnmeasured}, 
{4259.3610, kArI, kUnmeasured}, {4266.2860, kArI, kUnmeasured}, {4272.1690, kArI, kUnmeasured}, 
{4277.5500, kArII, kUnmeasured}, {4300.4000, kArI, 0.69}, {4333.5610, kArI, kUnmeasured}, 
{4340.4700, kH, kUnmeasured}, {4358.3350, kHg, 17}, {4426.0100, kArII, kUnmeasured}, 
{4448.8790, kArII, kUnmeasured}, {4471.4770, kHe, kUnmeasured}, {4481.8110, kArII, kUnmeasured}, 
{4510.7330, kArI, 2.3}, {4545.0800, kArII, 2.1}, {4579.3900, kArII, kUnmeasured}, 
{4589.8980, kArII, kUnmeasured}, {4609.5670, kArII, 1.7}, {4657.9400, kArII, 1.7}, 
{4713.1430, kHe, kUnmeasured}, {4726.8680, kArII, kUnmeasured}, {4735.9060, kArII, kUnmeasured}, 
{4764.8900, kArII, 2.8}, {4806.0700, kArII, kUnmeasured}, {4847.8100, kArII, kUnmeasured}, 
{4861.3500, kH, kUnmeasured}, {4879.9000, kArII, 1.5}, {4889.0420, kArII, kUnmeasured}, 
{4921.9290, kHe, kUnmeasured}, {4965.1200, kArII, 0.8}, {5015.6750, kHe, kUnmeasured}, 
{5062.0370, kArII, 0.29}, {5151.3910, kArI, kUnmeasured}, {5162.2850, kArI, kUnmeasured}, 
{5187.7460, kArI, kUnmeasured}, {5221.2700, kArI, kUnmeasured}, {5400.5620, kNe, kUnmeasured}, 
{5421.3520, kArI, kUnmeasured}, {5451.6520, kArI, kUnmeasured}, {5460.7500, kHg, 37}, 
{5495.8720, kArI, 0.52}, {5558.7020, kArI, 0.42}, {5572.5480, kArI, kUnmeasured}, 
{5606.7320, kArI, 1.5}, {5650.7030, kArI, kUnmeasured}, {5739.5200, kArI, kUnmeasured}, 
{5748.2990, kNe, kUnmeasured}, {5764.4180, kNe, kUnmeasured}, {5769.6100, kHg, 4}, 
{5790.6700, kHg, 5}, {5802.0800, kArI, kUnmeasured}, {5834.2630, kArI, kUnmeasured}, 
{5852.4878, kNe, 1}, {5875.6180, kHe, kUnmeasured}, {5881.8950, kNe, 1}, 
{5888.5840, kArI, kUnmeasured}, {5912.0850, kArI, kUnmeasured}, {5913.6330, kNe, 0.5}, 
{5918.9068, kNe, 0.5}, {5944.8342, kNe, 1}, {5965.4710, kNe, 1}, 
{5974.6273, kNe, 1}, {5975.5343, kNe, 1}, {6029.9971, kNe, 1}, 
{6032.1270, kArI, kUnmeasured}, {6043.2230, kArI, kUnmeasured}, {6059.3720, kArI, kUnmeasured}, 
{6074.3377, kNe, 1}, {6096.1630, kNe, 1}, {6105.6350, kArI, kUnmeasured}, 
{6143.0623, kNe, 4}, {6145.4410, kArI, kUnmeasured}, {6163.5939, kNe, 1}, 
{6213.8758, kNe, 0.5}, {6217.2813, kNe, 1}, {6266.4950, kNe, 3}, 
{6304.7892, kNe, 1}, {6334.4279, kNe, 3}, {6382.9914, kNe, 6}, 
{6402.2460, kNe, 10}, {6416.3070, kArI, kUnmeasured}, {6483.0830, kArII, kUnmeasured}, 
{6506.5279, kNe, 6}, {6532.8824, kNe, 2}, {6562.7900, kH, kUnmeasured}, 
{6598.9529, kNe, 2}, {6677.2820, kArI, kUnmeasured}, {6678.2000, kHe | kNe, 5}, 
{6717.0428, kNe, 4}, {6752.8320, kArI, 1.3}, {6871.2900, kArI, 0.91}, 
{6929.4680, kNe, 9}, {6937.6640, kArI, kUnmeasured}, {6965.4300, kArI, 21}, 
{7024.0500, kNe, 15}, {7030.2510, kArI, kUnmeasured}, {7032.4127, kNe, 60}, 
{7059.1079, kNe, 7}, {7065.1880, kHe, kUnmeasured}, {7067.2180, kArI, 13}, 
{7107.4960, kArI, kUnmeasured}, {7125.8000, kArI, kUnmeasured}, {7147.0410, kArI, 1.3}, 
{7173.9390, kNe, 2}, {7206.9800, kArI, 0.29}, {7245.1670, kNe, 35}, 
{7272.9360, kArI, 3.7}, {7281.3490, kHe, kUnmeasured}, {7311.7160, kArI, kUnmeasured}, 
{7353.2930, kArI, kUnmeasured}, {7372.1180, kArI, kUnmeasured}, {7383.9800, kArI, 17}, 
{7438.8990, kNe, 11}, {7472.4383, kNe, 0.5}, {7488.8720, kNe, 2}, 
{7503.8670, kArI, 120}, {7514.6510, kArI, kUnmeasured}, {7535.7739, kNe, 2}, 
{7544.0439, kNe, 1}, {7635.1050, kArI, 45}, {7670.0400, kArI, kUnmeasured}, 
{7723.8000, kArI, kUnmeasured}, {7891.0750, kArI, kUnmeasured}, {7943.1805, kNe, 0.5}, 
{7948.1750, kArI, kUnmeasured}, {8006.1560, kArI, kUnmeasured}, {8014.7860, kArI, kUnmeasured}, 
{8053.3070, kArI, kUnmeasured}, {8082.4580, kNe, 1}, {8103.6920, kArI, kUnmeasured}, 
{8115.3110, kArI, kUnmeasured}, {8136.4061, kNe, 0.5}, {8264.5210, kArI, kUnmeasured}, 
{8300.3248, kNe, 1}, {8377.6070, kNe, 6}, {8408.2080, kArI, kUnmeasured}, 
{8418.4265, kNe, 1}, {8424.6470, kArI, kUnmeasured}, {8495.3591, kNe, 3}, 
{8521.4410, kArI, kUnmeasured}, {8605.7760, kArI, kUnmeasured}, {8620.4700, kArI, kUnmeasured}, 
{8667.9440, kArI, kUnmeasured}, {8761.6860, kArI, kUnmeasured}, {9075.4200, kArI, kUnmeasured}, 
{9122.9670, kArI, kUnmeasured}, {9194.6800, kArI, kUnmeasured}, {9224.4990, kArI, kUnmeasured}, 
{9291.5310, kArI, kUnmeasured}, {9354.2200, kArI, kUnmeasured}, {9657.7860, kArI, kUnmeasured}, 
{9784.5030, kArI, kUnmeasured}, 
    // Neon's infrared lines beyond the measured list.
    {8591.259, kNe, 3.0}, {8634.647, kNe, 4.0}, {8654.383, kNe, 7.0}, {8780.622, kNe, 8.0}, {8783.753, kNe, 6.5},
    {8853.867, kNe, 5.0}, {8919.501, kNe, 2.5}, {9148.672, kNe, 4.5}, {9201.759, kNe, 4.5}, {9300.853, kNe, 4.5},
    {9326.507, kNe, 4.5}, {9425.379, kNe, 4.0}, {9486.680, kNe, 1.5}, {9534.163, kNe, 4.0}, {9665.420, kNe, 7.0},
};
// clang-format on

// The default strength of an unmeasured line of `species`.
double default_strength(unsigned species, double wavelength) {
  if ((species & kHe) != 0U) return 10.0;
  if ((species & kArI) != 0U) return wavelength > 7650.0 ? 10.0 : 0.3;
  if ((species & (kH | kHg)) != 0U) return 5.0;
  return 0.5;
}

// The species bits a canonical name stands for.
unsigned species_bits(const std::string& name) {
  if (name == "He") return kHe;
  if (name == "Ne") return kNe;
  if (name == "Ar") return kArI | kArII;
  if (name == "Ar I") return kArI;
  if (name == "Ar II") return kArII;
  if (name == "Hg") return kHg;
  if (name == "H") return kH;
  return 0U;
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

const std::vector<ReferenceLine>& neon_reference_lines() {
  static const std::vector<ReferenceLine> lines = lamp_reference_lines({"Ne"});
  return lines;
}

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
  unsigned wanted = 0U;
  for (const std::string& name : species) wanted |= species_bits(name);
  std::vector<ReferenceLine> lines;
  for (const ListedLine& line : kLines) {
    if ((line.species & wanted) == 0U) continue;
    if (line.strength == kUnmeasured) {
      lines.push_back({line.wavelength, default_strength(line.species, line.wavelength), 0});
    } else {
      lines.push_back({line.wavelength, line.strength, kTableScale});
    }
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const ReferenceLine& a, const ReferenceLine& b) { return a.wavelength < b.wavelength; });
  return lines;
}

}  // namespace corvane
