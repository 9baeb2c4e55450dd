// The slant of the lamp lines, measured (or given), and the slant and smile corrections of the lamp
// image.
//
// The gap-ratio search measures the slant on its strongest line. The identification of
// auto_calib_mode 1 measures it on up to three strong identified lines, each in a window that holds
// no other line, and takes the median: a small spectrograph crowds its lines, and a fit over a
// neighbour gives any angle. Lines that disagree, or a median no spectrograph shows, stop the run.
// When either search names no line, the strongest clean peak of the profile serves, unnamed.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <ostream>

#include "products/check_trail.hpp"
#include "sequence/sequence.hpp"
#include "sequence/detail/calibration.hpp"
#include "sequence/detail/target.hpp"
#include "calibration/calibration.hpp"
#include "core/format.hpp"
#include "core/run_stop.hpp"
#include "core/statistics.hpp"
#include "extraction/extraction.hpp"
#include "geometry/geometry.hpp"

namespace corvane::app::detail {

namespace {

constexpr std::size_t kSlantLineCount = 3;
constexpr double kClearColumns = 5.0;         // a window narrower than this holds too little of a line's wings
constexpr int kWidestHalfWindow = 50;         // the slant measurement's own window
constexpr double kLargestDisagreement = 0.5;  // degrees between the lines' angles
constexpr double kLargestSlant = 10.0;        // degrees: beyond it no slit image is straightened

// The column of the strongest line the gap-ratio search names in `search` over 3000 .. 10000 Å (the
// first of equal ones); when it names none (a lamp that is not neon), the strongest clean peak of the
// profile; absent when there is none either.
std::optional<SlantLine> strongest_line(const Configuration& config, const Profile& search) {
  const AutoCalibLines lines = find_lamp_lines(config, search, 3000.0, 10000.0);
  if (lines.empty()) {
    // The peak's window holds no other line: a fit over a neighbour gives any angle.
    const std::optional<CleanPeak> peak = strongest_clean_peak(search, kClearColumns);
    if (!peak) return std::nullopt;
    return SlantLine{static_cast<int>(peak->column), 0.0,
                     static_cast<int>(std::min<double>(kWidestHalfWindow, std::floor(peak->clearance)))};
  }
  const auto strongest = std::max_element(lines.prominences.begin(), lines.prominences.end());
  const auto k = static_cast<std::size_t>(strongest - lines.prominences.begin());
  return SlantLine{static_cast<int>(lines.positions[k]), lines.wavelengths[k], kWidestHalfWindow};
}

// Whether the slant line is searched for automatically: no line_pos, an identification, a measured
// slant and a mode with lamp light.
bool automatic_search(const Configuration& config) {
  return !config.line_pos && config.auto_calib && config.slant_measured() && !measures_target_lines(config.calib_mode);
}

// The profile the slant lines are searched in: the lamp image's band around Y, or in the modes whose
// lamp light lies in the sky bands (and mode -2) the first lateral profile.
Profile search_profile(const Configuration& config, const ImageI& first_plane, const ImageI& lamp, int64_t y,
                       const CheckTrail& trail) {
  if (lamp_in_target_frames(config.calib_mode)) return lateral_profile(first_plane, y, config.sky);
  Profile search = extract_spec_one(lamp, y - config.bin_size, y + config.bin_size);
  trail.profile("_profile00", search);
  return search;
}

// The message a failed search stops with in the mode.
const char* failed_search(const Configuration& config) {
  // Both texts are the program's established ones, misspelling included: users' scripts match them.
  return lamp_in_target_frames(config.calib_mode) ? "ERROR : Automatic lines search failure."
                                                  : "ERROR: automatic lines seach fail.";
}

// The column of the line that the slant is measured on; absent when no line names one. Without
// line_pos the strongest line the gap-ratio search names.
std::optional<SlantLine> slant_line(const Configuration& config, const ImageI& first_plane, const ImageI& lamp,
                                    int64_t y, const CheckTrail& trail) {
  if (automatic_search(config)) {
    const std::optional<SlantLine> line = strongest_line(config, search_profile(config, first_plane, lamp, y, trail));
    if (!line) stop(failed_search(config));
    return line;
  }
  if (config.line_pos && !config.line_pos->empty())
    return SlantLine{static_cast<int>(config.line_pos->front()), 0.0, kWidestHalfWindow};
  return std::nullopt;
}

// "1.520 at column 312 (6402.246 A), 1.470 at column 455 (7032.41 A)"; a line found without a name
// has no wavelength.
std::string angles_of(const std::vector<SlantLine>& lines, const std::vector<double>& angles) {
  std::vector<std::string> parts;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string name = lines[k].wavelength > 0.0 ? fmt::format(" ({} A)", shortest(lines[k].wavelength)) : "";
    parts.push_back(fmt::format("{} at column {}{}", fixed(angles[k], 3), lines[k].column, name));
  }
  return join_list(parts);
}

// The lines the slant is measured on with auto_calib_mode 1: strong identified lines, or, when the
// identification names none, the strongest clean peak without a name. Stops when there is neither.
std::vector<SlantLine> identified_slant_lines(const Configuration& config, const Profile& search) {
  const AutoCalibLines found = find_lamp_lines(config, search, (*config.auto_calib)[0], (*config.auto_calib)[1]);
  if (!found.empty()) return slant_lines(found);
  const std::optional<CleanPeak> peak = strongest_clean_peak(search, kClearColumns);
  if (!peak) stop(failed_search(config));
  const auto half = static_cast<int>(std::min<double>(kWidestHalfWindow, std::floor(peak->clearance)));
  return {SlantLine{static_cast<int>(peak->column), 0.0, half}};
}

}  // namespace

Profile lateral_profile(const ImageI& plane, int64_t y, const SkyZone& sky) {
  return get_calib_lateral_one(plane, y - sky.d1, y - sky.d2, y + sky.d3, y + sky.d4);
}

std::vector<SlantLine> slant_lines(const AutoCalibLines& found) {
  std::vector<std::size_t> order(found.positions.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::erase_if(order, [&](std::size_t k) { return !(found.clearances[k] >= kClearColumns); });
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return found.prominences[a] > found.prominences[b]; });
  std::vector<SlantLine> lines;
  for (std::size_t k = 0; k < order.size() && lines.size() < kSlantLineCount; ++k) {
    const std::size_t i = order[k];
    const auto half = static_cast<int>(std::min<double>(kWidestHalfWindow, std::floor(found.clearances[i])));
    lines.push_back({static_cast<int>(found.positions[i]), found.wavelengths[i], half});
  }
  return lines;
}

double median_slant(const ImageI& lamp, const std::vector<SlantLine>& lines, int p1, int p2) {
  if (lines.empty()) {
    stop(
        "ERROR: no identified lamp line stands clear of its neighbours to measure the slant on: give the slant "
        "angle with the slant key.");
  }
  std::vector<double> angles;
  for (const SlantLine& line : lines) angles.push_back(compute_slant(lamp, line.column, p1, p2, line.half_window));
  const auto [low, high] = std::minmax_element(angles.begin(), angles.end());
  if (*high - *low > kLargestDisagreement) {
    stop(
        fmt::format("ERROR: the lamp lines disagree on the slant by more than {:g} degrees: {}; give the slant "
                    "angle with the slant key.",
                    kLargestDisagreement, angles_of(lines, angles)));
  }
  const double slant = median(angles);
  if (!(std::abs(slant) <= kLargestSlant)) {
    stop(
        fmt::format("ERROR: the slant measured on the lamp lines, {} degrees, exceeds {:g} degrees: {}; give the "
                    "slant angle with the slant key.",
                    fixed(slant, 3), kLargestSlant, angles_of(lines, angles)));
  }
  return slant;
}

void measure_slant(const Configuration& config, const ImageI& first_plane, const ImageI& lamp, TargetMeasurements& m,
                   const CheckTrail& trail, std::ostream& out) {
  const auto y = m.trace_row;
  const int p1 = static_cast<int>(y - config.sky.d1);
  const int p2 = static_cast<int>(y + config.sky.d4);
  m.slant_measured = config.slant_measured();
  const bool identified = automatic_search(config) && config.identifies_at_any_dispersion();
  std::vector<SlantLine> identified_lines;
  if (identified) {
    identified_lines = identified_slant_lines(config, search_profile(config, first_plane, lamp, y, trail));
    for (const SlantLine& line : identified_lines) {
      trail.line("Line used for slant evaluation X = " + fixed(line.column, 1));
    }
  }
  // Without line_pos a slant line exists only when the slant is measured.
  std::optional<SlantLine> line;
  if (!identified && (m.slant_measured || config.line_pos)) line = slant_line(config, first_plane, lamp, y, trail);
  if (line && !measures_target_lines(config.calib_mode))
    trail.line("Line used for slant evaluation X = " + fixed(line->column, 1));
  if (uses_lamp(config.calib_mode)) out << "Slant correction..." << '\n';
  if (m.slant_measured) {
    if (identified) {
      m.slant = median_slant(lamp, identified_lines, p1, p2);
    } else {
      if (!line && measures_target_lines(config.calib_mode)) {
        stop("ERROR: calibration mode -1 measures the slant on the first line_pos column: give line_pos or slant.");
      }
      if (!line) stop("ERROR: no lamp line is known to measure the slant on.");
      m.slant = compute_slant(lamp, line->column, p1, p2, line->half_window);
    }
    out << "Computed slant angle = " << fixed(m.slant, 3) << '\n';
  } else {
    m.slant = config.slant_angle();
    out << "Predefined slant angle = " << fixed(m.slant, 3) << '\n';
  }
}

void correct_lamp_slant_and_smile(const Configuration& config, ImageI& lamp, const TargetMeasurements& m) {
  if (!uses_lamp(config.calib_mode)) return;
  const auto y = static_cast<double>(m.trace_row);
  correct_slant_one(lamp, m.slant, y);
  if (config.smile_radius != 0.0) correct_smile_one(lamp, y, -config.smile_radius);
}

}  // namespace corvane::app::detail
