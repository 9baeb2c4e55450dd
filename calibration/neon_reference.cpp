// The neon lines a lamp shows from the green to the near infrared: laboratory air wavelengths and
// typical relative strengths, for the identification that matches a lamp profile without a guess.

#include "calibration/calibration.hpp"
#include "calibration/detail/lamp_lists.hpp"

namespace corvane {

const std::vector<ReferenceLine>& neon_reference_lines() {
  // Strengths are relative (the brightest red and infrared lines near 1); a lamp seen through a
  // given camera differs by its response, so they only rank the lines.
  static const std::vector<ReferenceLine> lines = [] {
    std::vector<ReferenceLine> table = {
        {5037.751, 0.03}, {5080.385, 0.03}, {5116.503, 0.03}, {5144.938, 0.04}, {5330.778, 0.06}, {5341.094, 0.08},
        {5400.562, 0.12}, {5562.766, 0.05}, {5656.659, 0.08}, {5719.225, 0.05}, {5748.298, 0.05}, {5764.419, 0.08},
        {5804.450, 0.05}, {5820.156, 0.06}, {5852.488, 0.25}, {5881.895, 0.12}, {5944.834, 0.12}, {5965.471, 0.05},
        {5975.534, 0.07}, {6029.997, 0.10}, {6074.338, 0.12}, {6096.163, 0.15}, {6128.450, 0.03}, {6143.063, 0.20},
        {6163.594, 0.12}, {6217.281, 0.12}, {6266.495, 0.15}, {6304.789, 0.10}, {6334.428, 0.15}, {6382.992, 0.18},
        {6402.246, 0.30}, {6506.528, 0.20}, {6532.882, 0.12}, {6598.953, 0.12}, {6652.093, 0.03}, {6678.276, 0.15},
        {6717.043, 0.10}, {6929.467, 0.15}, {7024.050, 0.04}, {7032.410, 0.25}, {7051.292, 0.03}, {7059.107, 0.04},
        {7173.938, 0.12}, {7245.167, 0.15}, {7438.891, 0.10}, {7488.871, 0.12}, {7535.774, 0.12}, {7544.044, 0.05},
        {7943.181, 0.08}, {8082.458, 0.10}, {8136.406, 0.10}, {8300.326, 0.30}, {8377.607, 0.60}, {8418.427, 0.15},
        {8495.360, 0.40}, {8591.259, 0.30}, {8634.647, 0.40}, {8654.383, 0.70}, {8780.622, 0.80}, {8783.753, 0.65},
        {8853.867, 0.50}, {8919.501, 0.25}, {9148.672, 0.45}, {9201.759, 0.45}, {9300.853, 0.45}, {9326.507, 0.45},
        {9425.379, 0.40}, {9486.680, 0.15}, {9534.163, 0.40}, {9665.420, 0.70}};
    for (ReferenceLine& line : table) line.scale = calibration::detail::kNeonScale;
    return table;
  }();
  return lines;
}

}  // namespace corvane
