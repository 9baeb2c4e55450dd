// The atmosphere a night's stars are seen through: the O2 lines of the reduction's telluric table,
// so that the night's bands lie where the telluric correction looks for them.

#include "spectrum/spectrum.hpp"
#include "tools/synth/synth.hpp"

namespace corvane::synth {

const std::vector<O2Line>& atmosphere_o2_lines() {
  static const std::vector<O2Line> lines = [] {
    std::vector<O2Line> converted;
    for (const TelluricLine& line : telluric_o2_lines()) converted.push_back({line.wavelength, line.strength});
    return converted;
  }();
  return lines;
}

}  // namespace corvane::synth
