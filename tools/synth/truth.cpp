// truth.yaml: every value a night was made with, in the conventions of the reduction.

#include <yaml-cpp/yaml.h>
#include <algorithm>
#include <cmath>

#include "core/format.hpp"
#include "tools/synth/synth.hpp"

namespace corvane::synth {

namespace {

// Prepended verbatim to the emitted YAML, so every line must stay a '#' comment. The tilt and
// slant formulas are the same rectified coordinates render_frame computes for each raw pixel, and
// the flexure rule matches its subtraction of exposure.flexure from x. Keep this text in step with
// that code.
const char* kHeader =
    "# Ground truth of a synthetic night written by corvane-synth.\n"
    "#\n"
    "# Raw frame: row j (0 = first row of the FITS array), column i. Rectified frame: row y, column x,\n"
    "# where the reduction's tilt, slant and smile corrections (slant and smile about pivot_row) bring\n"
    "# the raw pixel centre (j, i); angles in radians are used as slopes:\n"
    "#   y = j + (i - columns/2) * tilt\n"
    "#   x = i + (y - pivot_row) * slant + S(y - pivot_row)\n"
    "#   S(d) = d^2/(2R) + d^4/(8R^3) + 5 d^6/(16 R^5), R = smile_radius (S = 0 when R = 0)\n"
    "# This mapping is exact, not a first-order one: correcting tilt, then slant, then smile with\n"
    "# these angles and the configured smile_radius undoes it. Signs: tilt > 0 puts the trace at a\n"
    "# higher row at low columns; slant > 0 puts a lamp line at a higher column at lower rows; R > 0\n"
    "# puts lines at lower columns away from pivot_row in the raw frame.\n"
    "# Rendering: each raw pixel takes the scene at its rectified centre; spectra are averaged over\n"
    "# the column width [x - 1/2, x + 1/2], a star's Gaussian profile is integrated over the row\n"
    "# [y - 1/2, y + 1/2], slit illumination and lamp bands are taken over the row.\n"
    "# Dispersion: lambda(x) in angstrom at rectified column x, coefficients highest power first.\n"
    "# Line columns are rectified columns: a line at column c crosses raw row j at the raw column i\n"
    "# that solves x(j, i) = c. A reduction that centres its slant correction on a mean trace row Y\n"
    "# other than pivot_row finds every column moved by column_shift = -(Y - pivot_row) * slant.\n"
    "# Trace rows are rectified rows, equal to the raw row at column columns/2.\n"
    "# Flexure: a target frame whose record lists flexure f shows the whole scene f columns higher\n"
    "# (its pixel at rectified column x sees the scene at x - f).\n";

// Every double in the file is written through shortest(), so all values share one formatting.
// Integers such as rows, columns, seed and mean_trace_row are streamed as they are.
std::string num(double value) { return shortest(value); }

/// A block list of [row, column, value] items, one per line.
struct PixelValue {
  int row = 0;
  int column = 0;
  double value = 0.0;
};

// Writes a block sequence whose items are flow triples, e.g. a hot pixel at row 12, column 340
// with 85.5 e-/s becomes the line "- [12, 340, 85.5]".
void pixel_list(YAML::Emitter& out, const std::vector<PixelValue>& items) {
  out << YAML::BeginSeq;
  for (const auto& item : items)
    out << YAML::Flow << YAML::BeginSeq << item.row << item.column << num(item.value) << YAML::EndSeq;
  out << YAML::EndSeq;
}

const char* kind_name(FrameKind kind) {
  switch (kind) {
    case FrameKind::offset:
      return "offset";
    case FrameKind::dark:
      return "dark";
    case FrameKind::flat:
      return "flat";
    case FrameKind::lamp:
      return "lamp";
    case FrameKind::target:
      return "target";
  }
  // Reached only for a value outside the five enumerators; the frame's kind is then written as an
  // empty string.
  return "";
}

// Writes lamp_lines, sky_lines, stellar_lines and features as consecutive keys of the enclosing
// map. Only the lamp and sky lists are cut to the detector; stellar lines and the fixed features
// keep their columns even when those fall outside it.
void lines(YAML::Emitter& out, const Geometry& geometry, const std::vector<EmissionLine>& lamp_lines) {
  const auto& dispersion = geometry.dispersion;
  // Inclusive range of pixel centres, e.g. 0 to 999 for 1000 columns; a line at column 999.2 is
  // dropped.
  auto on_detector = [&](double column) { return column >= 0.0 && column <= geometry.columns - 1.0; };
  const auto& table = neon_table();
  out << YAML::Key << "lamp_lines" << YAML::Value << YAML::BeginSeq;
  for (const auto& line : lamp_lines) {
    const double column = dispersion.column_of(line.wavelength);
    if (!on_detector(column)) continue;
    // Exact equality of doubles, so a lamp line counts as tabulated only if its wavelength is
    // bit-for-bit a neon_table entry.
    const bool in_table = std::find(table.begin(), table.end(), line.wavelength) != table.end();
    out << YAML::Flow << YAML::BeginMap << YAML::Key << "wavelength" << YAML::Value << num(line.wavelength) << YAML::Key
        << "column" << YAML::Value << num(column) << YAML::Key << "intensity" << YAML::Value << num(line.intensity)
        << YAML::Key << "table" << YAML::Value << in_table << YAML::EndMap;
  }
  out << YAML::EndSeq;
  out << YAML::Key << "sky_lines" << YAML::Value << YAML::BeginSeq;
  for (const auto& line : sky_lines()) {
    const double column = dispersion.column_of(line.wavelength);
    if (!on_detector(column)) continue;
    out << YAML::Flow << YAML::BeginMap << YAML::Key << "wavelength" << YAML::Value << num(line.wavelength) << YAML::Key
        << "column" << YAML::Value << num(column) << YAML::EndMap;
  }
  out << YAML::EndSeq;
  out << YAML::Key << "stellar_lines" << YAML::Value << YAML::BeginSeq;
  for (const auto& line : stellar_lines(1.0)) {
    out << YAML::Flow << YAML::BeginMap << YAML::Key << "name" << YAML::Value << line.name << YAML::Key << "wavelength"
        << YAML::Value << num(line.wavelength) << YAML::Key << "column" << YAML::Value
        << num(dispersion.column_of(line.wavelength)) << YAML::Key << "depth" << YAML::Value << num(line.depth)
        << YAML::EndMap;
  }
  out << YAML::EndSeq;
  out << YAML::Key << "features" << YAML::Value << YAML::BeginMap;
  // Fixed rest wavelengths in angstrom, converted through the same dispersion as the lines above.
  out << YAML::Key << "halpha_column" << YAML::Value << num(dispersion.column_of(6562.8));
  out << YAML::Key << "he_i_5876_column" << YAML::Value << num(dispersion.column_of(5875.618));
  out << YAML::Key << "na_d2_column" << YAML::Value << num(dispersion.column_of(5889.95));
  out << YAML::Key << "na_d1_column" << YAML::Value << num(dispersion.column_of(5895.924));
  out << YAML::EndMap;
}

/// What the star's light carries beyond the scene's own lines, written only for a record that has it.
void starlight(YAML::Emitter& out, const RecordPlan& record) {
  if (record.starlight_offset != 0.0 || record.o2_depth > 0.0) {
    out << YAML::Key << "starlight_offset" << YAML::Value << num(record.starlight_offset)
        << YAML::Comment("columns the star's light lies higher than the lamp's zero point puts it");
    out << YAML::Key << "o2_depth" << YAML::Value << num(record.o2_depth)
        << YAML::Comment("optical depth at the centre of the strongest O2 line (A band)");
  }
  // Without coordinates the radial velocity and barycentric values are not written at all, even if
  // the record holds them.
  if (!record.coordinates) return;
  out << YAML::Key << "coordinates" << YAML::Value << YAML::Flow << YAML::BeginSeq << num((*record.coordinates)[0])
      << num((*record.coordinates)[1]) << YAML::EndSeq << YAML::Comment("RA, Dec in degrees, J2000");
  // A record with coordinates but no radial velocity is written with 0.
  out << YAML::Key << "radial_velocity" << YAML::Value << num(record.radial_velocity.value_or(0.0))
      << YAML::Comment("km/s, barycentric: lines at rest wavelength x (1 + v/c)");
  out << YAML::Key << "barycentric_corrections" << YAML::Value << YAML::Flow << YAML::BeginSeq;
  for (const double correction : record.barycentric) out << num(correction);
  out << YAML::EndSeq << YAML::Comment("km/s at each target frame's mid-exposure, from the config's site");
  out << YAML::Key << "barycentric_correction" << YAML::Value << num(record.barycentric_stack)
      << YAML::Comment("km/s: the frames' corrections weighted by their exposure times");
}

}  // namespace

// Emits one top-level map in a fixed key order: scenario, size, geometry, dispersion, detector,
// exposures, lines, optional lamp details, records, then frames.
std::string truth_text(const NightPlan& plan, const std::vector<std::vector<CosmicRay>>& cosmic_rays) {
  const Instrument& instrument = plan.instrument;
  const Geometry& geometry = instrument.geometry;
  const Detector& detector = instrument.detector;
  const auto& dispersion = geometry.dispersion;
  YAML::Emitter out;
  out << YAML::BeginMap;
  out << YAML::Key << "scenario" << YAML::Value << plan.options.scenario;
  out << YAML::Key << "seed" << YAML::Value << plan.options.seed;
  out << YAML::Key << "size" << YAML::Value << YAML::Flow << YAML::BeginMap << YAML::Key << "columns" << YAML::Value
      << geometry.columns << YAML::Key << "rows" << YAML::Value << geometry.rows << YAML::EndMap;

  out << YAML::Key << "geometry" << YAML::Value << YAML::BeginMap;
  out << YAML::Key << "pivot_row" << YAML::Value << num(geometry.pivot_row);
  out << YAML::Key << "tilt_degrees" << YAML::Value << num(geometry.tilt_degrees);
  out << YAML::Key << "slant_degrees" << YAML::Value << num(geometry.slant_degrees);
  out << YAML::Key << "smile_radius" << YAML::Value << num(geometry.smile_radius);
  if (geometry.slit_rows > 0.0) out << YAML::Key << "slit_rows" << YAML::Value << num(geometry.slit_rows);
  out << YAML::EndMap;

  // Wavelengths at the first and last pixel centres. Equal ends are reported as "decreasing".
  const double first = dispersion.wavelength(0.0);
  const double last = dispersion.wavelength(geometry.columns - 1.0);
  out << YAML::Key << "dispersion" << YAML::Value << YAML::BeginMap;
  out << YAML::Key << "direction" << YAML::Value << (last > first ? "increasing" : "decreasing");
  out << YAML::Key << "coefficients" << YAML::Value << YAML::Flow << YAML::BeginSeq;
  for (const double c : dispersion.coefficients) out << num(c);
  out << YAML::EndSeq;
  out << YAML::Key << "first_column_wavelength" << YAML::Value << num(first);
  out << YAML::Key << "last_column_wavelength" << YAML::Value << num(last);
  // Signed average step, e.g. 4000 Å at column 0 and 8295.7 Å at column 999 of 1000 gives 4295.7 /
  // 999 = 4.3 Å per column; a decreasing dispersion gives a negative step.
  out << YAML::Key << "mean_step" << YAML::Value << num((last - first) / (geometry.columns - 1.0));
  out << YAML::EndMap;
  out << YAML::Key << "line_spread_sigma" << YAML::Value << num(instrument.line_sigma)
      << YAML::Comment("columns, Gaussian, before the column-width average");

  out << YAML::Key << "detector" << YAML::Value << YAML::BeginMap;
  out << YAML::Key << "gain" << YAML::Value << num(detector.gain) << YAML::Comment("e-/ADU");
  out << YAML::Key << "read_noise" << YAML::Value << num(detector.read_noise) << YAML::Comment("e-");
  out << YAML::Key << "offset_level" << YAML::Value << num(detector.offset_level)
      << YAML::Comment("ADU, plus a fixed column pattern of a few ADU");
  out << YAML::Key << "dark_current" << YAML::Value << num(detector.dark_current) << YAML::Comment("e-/s/pixel");
  out << YAML::Key << "prnu" << YAML::Value << num(detector.prnu)
      << YAML::Comment("relative sigma of the pixel response");
  // The comment is attached to the key, and pixel_list then supplies the value, an empty sequence
  // when the instrument has no hot pixels.
  out << YAML::Key << "hot_pixels" << YAML::Value << YAML::Comment("[row, column, e-/s]");
  std::vector<PixelValue> hot;
  for (const auto& h : instrument.hot_pixels) hot.push_back({h.row, h.column, h.current});
  pixel_list(out, hot);
  out << YAML::EndMap;

  out << YAML::Key << "exposures" << YAML::Value << YAML::Flow << YAML::BeginMap;
  out << YAML::Key << "target" << YAML::Value << num(plan.target_exptime) << YAML::Key << "lamp" << YAML::Value
      << num(plan.lamp_exptime) << YAML::Key << "flat" << YAML::Value << num(plan.flat_exptime) << YAML::Key << "dark"
      << YAML::Value << num(plan.dark_exptime) << YAML::Key << "offset" << YAML::Value << num(0.0);
  out << YAML::EndMap;

  // The lamp's lines: those of its frames when they carry their own list.
  std::vector<EmissionLine> lamp_lines = neon_lines();
  for (const auto& frame : plan.frames) {
    if (!frame.exposure.lamp.lines.empty()) lamp_lines = frame.exposure.lamp.lines;
  }
  lines(out, geometry, lamp_lines);
  // Written only when lamp species were chosen on the command line; contaminants are listed
  // without the on-detector filter.
  if (!plan.options.lamp.empty()) {
    out << YAML::Key << "lamp_species" << YAML::Value << YAML::Flow << plan.options.lamp;
    out << YAML::Key << "unlisted_lamp_lines" << YAML::Value << YAML::BeginSeq;
    for (const auto& line : plan.contaminants) {
      out << YAML::Flow << YAML::BeginMap << YAML::Key << "wavelength" << YAML::Value << num(line.wavelength)
          << YAML::Key << "column" << YAML::Value << num(dispersion.column_of(line.wavelength)) << YAML::EndMap;
    }
    out << YAML::EndSeq;
  }
  // Only the first target frame lit by lamp bands is reported (break below). Its half-open row
  // ranges are the ones render_frame passes to overlap().
  for (const auto& frame : plan.frames) {
    const LampLight& lamp = frame.exposure.lamp;
    if (frame.exposure.kind != FrameKind::target || lamp.kind != LampLight::Kind::bands) continue;
    out << YAML::Key << "lateral_lamp_rows" << YAML::Value << YAML::Comment("rectified rows [begin, end)");
    out << YAML::Flow << YAML::BeginSeq << YAML::Flow << YAML::BeginSeq << num(lamp.low_begin) << num(lamp.low_end)
        << YAML::EndSeq << YAML::Flow << YAML::BeginSeq << num(lamp.high_begin) << num(lamp.high_end) << YAML::EndSeq
        << YAML::EndSeq;
    break;
  }
  if (plan.calib_shift)
    out << YAML::Key << "calib_shift" << YAML::Value << num(*plan.calib_shift)
        << YAML::Comment("A: laboratory minus calib_coef wavelength of every lamp line");

  out << YAML::Key << "records" << YAML::Value << YAML::BeginSeq;
  // Slant in radians, used as a slope as the header states. Example: pivot_row 100, mean_trace_row
  // 120 and slant 0.5° (0.0087266 rad) give column_shift = -20 × 0.0087266 = -0.1745 columns.
  const double slant = geometry.slant_degrees * 3.141592653589793 / 180.0;
  for (const auto& record : plan.records) {
    out << YAML::BeginMap;
    out << YAML::Key << "label" << YAML::Value << record.label;
    out << YAML::Key << "catalogue" << YAML::Value << record.catalogue;
    out << YAML::Key << "target_base" << YAML::Value << record.target_base;
    out << YAML::Key << "mean_trace_row" << YAML::Value << record.mean_trace_row;
    out << YAML::Key << "column_shift" << YAML::Value
        << num(0.0 - (record.mean_trace_row - geometry.pivot_row) * slant);
    out << YAML::Key << "trace_rows" << YAML::Value << YAML::Flow << YAML::BeginSeq;
    for (const double row : record.trace_rows) out << num(row);
    out << YAML::EndSeq;
    out << YAML::Key << "trace_rows_whole" << YAML::Value << YAML::Flow << YAML::BeginSeq;
    // std::lround rounds halves away from zero, e.g. 120.5 becomes 121 and 120.49 becomes 120.
    for (const double row : record.trace_rows) out << std::lround(row);
    out << YAML::EndSeq;
    out << YAML::Key << "flexures" << YAML::Value << YAML::Flow << YAML::BeginSeq;
    for (const double columns : record.flexures) out << num(columns);
    out << YAML::EndSeq << YAML::Comment("columns the scene of each target frame moved along the dispersion");
    starlight(out, record);
    out << YAML::EndMap;
  }
  out << YAML::EndSeq;

  out << YAML::Key << "frames" << YAML::Value << YAML::BeginSeq;
  // k indexes both plan.frames and cosmic_rays, which may be shorter or empty. The bounds test
  // lets truth_text be called without rendered hits.
  for (std::size_t k = 0; k < plan.frames.size(); ++k) {
    const auto& frame = plan.frames[k];
    out << YAML::BeginMap;
    out << YAML::Key << "file" << YAML::Value << frame.base + ".fits";
    out << YAML::Key << "kind" << YAML::Value << kind_name(frame.exposure.kind);
    out << YAML::Key << "exptime" << YAML::Value << num(frame.header.exptime);
    out << YAML::Key << "date_obs" << YAML::Value << frame.header.date_obs;
    if (!frame.exposure.traces.empty())
      out << YAML::Key << "trace_row" << YAML::Value << num(frame.exposure.traces.front().row);
    // Frames without hits get no cosmic_rays key rather than an empty list.
    if (k < cosmic_rays.size() && !cosmic_rays[k].empty()) {
      std::vector<PixelValue> hits;
      for (const auto& hit : cosmic_rays[k]) hits.push_back({hit.row, hit.column, hit.electrons});
      out << YAML::Key << "cosmic_rays" << YAML::Value << YAML::Comment("[row, column, e- in the brightest pixel]");
      pixel_list(out, hits);
    }
    out << YAML::EndMap;
  }
  out << YAML::EndSeq;
  out << YAML::EndMap;
  // The emitter's text follows the comment header and ends with a newline.
  return std::string(kHeader) + out.c_str() + "\n";
}

}  // namespace corvane::synth
