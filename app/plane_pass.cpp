// The target planes' rectification, sky subtraction, 2-D sum and standard extraction in one reading of
// each plane. Taken stage by stage, a plane kept in the stack's file is written back after the tilt
// and the slant corrections and read four times; here it is read once and never written back, and a
// plane held in memory is walked once while it is still in the processor's caches.
//
// The console keeps the stages' order. The trace row line of dots (or, with the trace row given, the
// tilt correction's) prints as the planes go; every later stage's lines print once all planes are
// through. A stage that stops on some plane stops nothing at once: the planes go on through the
// stages before it, whose lines and stops come first, as they would one stage after the other.
#include <fmt/format.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/detail/check_trail.hpp"
#include "app/detail/sequence.hpp"
#include "app/detail/sum_and_profiles.hpp"
#include "core/run_stop.hpp"
#include "extraction/extraction.hpp"
#include "geometry/geometry.hpp"

namespace corvane::app::detail {

namespace {

std::string dots(std::size_t count) { return std::string(count, '.') + '\n'; }

}  // namespace

bool one_pass_serves(const Configuration& config, const FrameStack& stack, bool check_trail_on) {
  const CalibMode mode = config.calib_mode;
  if (measurement_only(mode) || lamp_in_target_frames(mode)) return false;                  // the stack is read again
  if (config.median_filtering() || config.sigma_gauss > 0.0 || check_trail_on) return false;  // stages between
  if (config.optimal_extraction()) return false;  // the optimal extraction reads the planes from before the sky
  // xlimit outside the planes stops the trace rows stage by stage, after its line of dots.
  return config.posy ||
         xlimit_inside(stack.front(), static_cast<int>(config.xlimit->first), static_cast<int>(config.xlimit->last));
}

Image rectify_and_extract_in_one_pass(Configuration& config, FrameStack& stack, ImageI& lamp, TargetMeasurements& m,
                                      TraceRows& table, const CheckTrail& trail, std::ostream& out) {
  const CalibMode mode = config.calib_mode;
  const auto y = static_cast<double>(m.trace_row);
  const std::size_t count = stack.size();
  const int x1 = static_cast<int>(config.xlimit->first);
  const int x2 = static_cast<int>(config.xlimit->last);
  const bool smile = config.smile_radius != 0.0;

  // The lamp image's part comes first: its tilt correction, the line columns refined on it, the slant
  // measured on it and its slant and smile corrections. None reads the planes.
  std::ostringstream slant_lines;
  HeldStop slant_stop;
  slant_stop.run([&] {
    if (uses_lamp(mode)) correct_tilt_one(lamp, m.tilt);
    refine_line_columns(config, lamp, m.trace_row);
    measure_slant(config, stack, lamp, m, trail, slant_lines);
    correct_lamp_slant_and_smile(config, lamp, m);
  });

  std::optional<SkySubtraction> sky;
  HeldStop sky_stop;
  bool bands_refused = false;  // some plane's bands hold too few rows, or lie before row 0
  if (config.subtracts_sky())
    sky_stop.run([&] { sky.emplace(stack.rows(0), config.sky.offsets(), config.fitted_sky()); });
  SumAndProfiles tail(stack, config.bin_size);

  const TiltCorrection tilt(stack.rows(0), stack.cols(0), m.tilt);
  table.clear();
  if (config.posy) {
    out << dots(count);
    table.assign(count, *config.posy);
    print_tilt_lines(m, out);
  }
  for (std::size_t n = 0; n < count; ++n) {
    out << '.' << std::flush;
    ImageI& plane = stack.for_last_use(n);
    tilt.apply(plane);
    if (!config.posy) table.push_back(find_posy_one(plane, x1, x2));
    const int64_t row = table[n];
    if (slant_stop.held()) continue;
    correct_slant_one(plane, m.slant, y);
    if (smile) correct_smile_one(plane, y, -config.smile_radius);
    if (sky_stop.held() || bands_refused) continue;
    if (sky) {
      if (!sky->accepts(row)) {
        bands_refused = true;
        continue;
      }
      sky->apply_at(plane, row);
    }
    tail.add(plane, n, row, table.front());
  }
  out << '\n';

  if (!config.posy) {
    print_tilt_lines(m, out);
    out << dots(count);
  }
  out << slant_lines.str();
  slant_stop.release();
  out << dots(count);
  if (smile) out << "Smile correction..." << '\n' << dots(count);
  if (config.subtracts_sky()) out << sky_subtraction_line(config, false) << '\n';
  sky_stop.release();
  if (bands_refused) {
    // Checked for every plane at once, the bands stop with the message for the plane at fault.
    (void)SkySubtraction(stack, table, config.sky.offsets(), config.fitted_sky());
    throw std::logic_error("sky bands refused by one check and accepted by the other");
  }
  m.sum_2d = tail.sum();
  out << "Profile standard extraction..." << '\n';
  return tail.profiles();
}

}  // namespace corvane::app::detail
