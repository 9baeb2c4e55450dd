#pragma once
// The built-in neon reference table of the automatic line identification.

#include <array>

namespace corvane::calibration::detail {

/// A neon line: laboratory wavelength (Å) and its stored gap ratio
/// (gap to the previous line) / (gap to the next line), cut (not rounded) to two decimals.
struct NeonLine {
  double wavelength;
  double ratio;
};

/// 25 neon lines in increasing wavelength. The first and last ratios look at the lines just outside
/// the table (near 5820 Å and 7536 Å); the last one never takes part in an alignment.
inline constexpr std::array<NeonLine, 25> kNeonTable = {{
    {5852.488, 1.1},  {5881.895, 0.46}, {5944.834, 2.05}, {5975.534, 0.56}, {6029.997, 1.22},
    {6074.338, 2.03}, {6096.163, 0.46}, {6143.063, 2.28}, {6163.594, 0.38}, {6217.281, 1.09},
    {6266.495, 1.28}, {6304.789, 1.29}, {6334.428, 0.61}, {6382.992, 2.52}, {6402.246, 0.18},
    {6506.528, 3.95}, {6532.882, 0.39}, {6598.953, 0.83}, {6678.276, 2.04}, {6717.043, 0.18},
    {6929.467, 2.06}, {7032.41, 0.48},  {7245.167, 1.09}, {7438.891, 3.87}, {7488.871, 1.06},
}};

}  // namespace corvane::calibration::detail
