#pragma once
// The stages a target's planes go through, from the trace rows to the extraction, as the night's
// configuration chooses them.

#include <iosfwd>

#include "config/configuration.hpp"
#include "products/measurements.hpp"
#include "core/image.hpp"

namespace corvane::app::detail {

struct CheckTrail;

/// What the walk of the planes hands on: the trace row of every plane, and what the night's mode
/// makes of the planes.
struct PlaneWalk {
  TraceRows trace_rows;
  Image profiles;      // [plane, column]: the extracted profiles (none in the measurement-only modes)
  Image lateral;       // [column, plane]: the lamp's profiles in the sky bands (lateral modes only)
  ImageI aligned_sum;  // the sky-subtracted planes moved onto the first plane's trace row and summed
};

/// The trace rows, the filters, the tilt, slant and smile corrections, and then, as the mode asks,
/// the lateral lamp profiles, the sky subtraction, the aligned 2-D sum and the standard or optimal
/// extraction, with check mode's images between them: every plane of `stack` read once, the console
/// lines and stops those of the stages one after the other. On the way the lamp image is
/// tilt-corrected, the line columns refined on it (for the following targets too), the slant measured
/// into `m`, and the lamp slant- and smile-corrected. The stack is used up.
[[nodiscard]] PlaneWalk walk_planes(Configuration& config, FrameStack& stack, ImageI& lamp, TargetMeasurements& m,
                                    const CheckTrail& trail, std::ostream& out);

}  // namespace corvane::app::detail
