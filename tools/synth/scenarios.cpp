// The scenarios: which frames a night holds, where its stars lie, and which configuration keys
// exercise each calibration mode.

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "calibration/calibration.hpp"
#include "core/run_stop.hpp"
#include "spectrum/spectrum.hpp"
#include "tools/synth/detail/night.hpp"
#include "tools/synth/synth.hpp"
#include "tools/synth_frames/random.hpp"

namespace corvane::synth {

namespace {

// Trace drift of successive exposures, in rows; fractions stay within 0.2 of a whole row so the
// whole-row truth is unambiguous, and any leading run averages within 0.2 of 0.
constexpr double kDrift[] = {0.1, 1.15, -0.85, 1.9, -1.1, 0.2, -1.85, 0.95, -0.15, 1.05};
constexpr int kDriftCount = sizeof(kDrift) / sizeof(kDrift[0]);

// Flexure of successive exposures along the dispersion, in columns, for the nights whose lamp light
// shares the target frames: each frame then needs its own calibration.
constexpr double kFlexure[] = {0.0, 0.55, -0.45, 0.3, -0.2};
constexpr int kFlexureCount = sizeof(kFlexure) / sizeof(kFlexure[0]);

constexpr double kLampPeak = 5700.0;   // e−/s at the brightest neon line of a lamp frame (≈38000 ADU in 10 s)
constexpr double kLateralPeak = 50.0;  // e−/s of the lamp light in the sky bands (≈10000 ADU in 300 s)
constexpr double kFlatPeak = 8400.0;   // e−/s at the flat lamp's peak (≈28000 ADU in 5 s)

// The starlight night's star: off the lamp's zero point, under the O2 bands, moving away from the
// Sun, and placed where the barycentric correction at the night's date is large (about −28 km/s).
constexpr double kStarlightOffset = 0.6;  // columns
constexpr double kStarlightO2Depth = 30.0;
constexpr double kStarRa = 88.792939;  // degrees, J2000
constexpr double kStarDec = 7.406958;
constexpr double kStarVelocity = 21.5;      // km/s, barycentric

struct Counts {
  int targets = 3, lamps = 2, flats = 5, darks = 5, offsets = 5;
};

Exposure exposure_of(FrameKind kind, double exptime) {
  Exposure exposure;
  exposure.kind = kind;
  exposure.exptime = exptime;
  return exposure;
}

LampLight lamp_light(LampLight::Kind kind, double peak) {
  LampLight light;
  light.kind = kind;
  light.peak = peak;
  return light;
}

/// Adds one frame to the plan at the clock's next start time; its noise comes from its own name.
void add_frame(NightPlan& plan, detail::Clock& clock, const std::string& base, const Exposure& exposure,
               const std::string& image_type, const std::string& object) {
  FramePlan frame;
  frame.base = base;
  frame.exposure = exposure;
  frame.exposure.seed = detail::stream_seed(plan.options.seed, base);
  frame.header = {clock.next(exposure.exptime), exposure.exptime, detail::kInstrument, image_type, object};
  plan.frames.push_back(frame);
}

/// Adds the numbered frames base1 .. base{count}, one after the other on the clock.
void add_series(NightPlan& plan, detail::Clock& clock, const std::string& base, int count, const Exposure& exposure,
                const std::string& image_type, const std::string& object) {
  for (int n = 1; n <= count; ++n) add_frame(plan, clock, base + std::to_string(n), exposure, image_type, object);
}

/// Adds the target frames of one star to the plan and returns its record.
RecordPlan add_star(NightPlan& plan, detail::Clock& clock, const std::string& base, const Star& star, double centre_row,
                    int count, const Exposure& common, bool flexure) {
  const double offset = plan.options.offset.value_or(plan.options.scenario == "starlight" ? kStarlightOffset : 0.0);
  RecordPlan record;
  record.starlight_offset = offset;
  record.o2_depth = star.o2_depth;
  record.label = base;
  record.catalogue = star.name;
  record.target_base = base;
  record.target_count = count;
  double sum = 0.0;
  for (int n = 0; n < count; ++n) {
    Exposure exposure = common;
    exposure.traces = {Trace{star, centre_row + kDrift[n % kDriftCount], offset}};
    exposure.flexure = flexure ? kFlexure[n % kFlexureCount] : 0.0;
    record.trace_rows.push_back(exposure.traces.front().row);
    record.flexures.push_back(exposure.flexure);
    sum += record.trace_rows.back();
    add_frame(plan, clock, base + std::to_string(n + 1), exposure, "Light Frame", star.name);
  }
  record.mean_trace_row = static_cast<int>(std::lround(sum / count));
  return record;
}

/// The record's frames (the last `count` of the plan) point at the star: RA and DEC cards, and the
/// star's lines moved in each frame as the site sees them at its mid-exposure, (1 + z seen) ×
/// (1 + barycentric correction / c) = 1 + velocity / c.
void observe_from_site(NightPlan& plan, RecordPlan& record) {
  record.coordinates = std::array<double, 2>{kStarRa, kStarDec};
  record.radial_velocity = kStarVelocity;
  const ObservingSite site{detail::kSiteLongitude, detail::kSiteLatitude, detail::kSiteAltitude};
  double weighted = 0.0;
  double exposure = 0.0;
  for (std::size_t k = plan.frames.size() - static_cast<std::size_t>(record.target_count); k < plan.frames.size();
       ++k) {
    FramePlan& frame = plan.frames[k];
    frame.header.ra = kStarRa;
    frame.header.dec = kStarDec;
    const std::array<double, 2> start = detail::julian_day(frame.header.date_obs);
    const double correction =
        barycentric_correction(site, start[0], start[1] + frame.header.exptime / 2.0 / 86400.0, kStarRa, kStarDec);
    record.barycentric.push_back(correction);
    weighted += frame.header.exptime * correction;
    exposure += frame.header.exptime;
    Star& star = frame.exposure.traces.front().star;
    star.velocity = kSpeedOfLight * ((1.0 + kStarVelocity / kSpeedOfLight) / (1.0 + correction / kSpeedOfLight) - 1.0);
  }
  record.barycentric_stack = weighted / exposure;
}

void use_calibrations(RecordPlan& record, const Counts& counts, bool lamp) {
  if (lamp) {
    record.lamp_base = "neon";
    record.lamp_count = counts.lamps;
  }
  if (counts.flats > 0) {
    record.flat_base = "flat";
    record.flat_count = counts.flats;
  }
  record.dark_base = "dark";
  record.dark_count = counts.darks;
  record.offset_base = "offset";
  record.offset_count = counts.offsets;
}

std::string absolute_folder(const std::string& out) {
  std::string folder = std::filesystem::absolute(std::filesystem::path(out)).lexically_normal().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

void check_size(const Options& options, const Geometry& geometry) {
  if (geometry.columns < 200 || geometry.columns > 8192 || geometry.rows < 120 || geometry.rows > 8192)
    stop(fmt::format("ERROR: --size {}x{} is outside 200..8192 columns and 120..8192 rows.", geometry.columns,
                     geometry.rows));
  if (options.scenario == "two-targets" && geometry.rows < 190)
    stop("ERROR: scenario two-targets needs at least 190 rows.");
  if (!options.lamp.empty() && options.scenario != "small") stop("ERROR: --lamp is an option of scenario small.");
  // The slit holds the sky bands beside every trace, and both stars of two-targets.
  const int fewest_slit_rows = options.scenario == "two-targets" ? static_cast<int>(0.3 * geometry.rows) + 120 : 120;
  if (options.slit_rows != 0 && (options.slit_rows < fewest_slit_rows || options.slit_rows > geometry.rows))
    stop(fmt::format("ERROR: --slit must lie from {} to {} rows.", fewest_slit_rows, geometry.rows));
  if (options.smile_radius != 0.0 && std::abs(options.smile_radius) < geometry.rows)
    stop(fmt::format("ERROR: --smile radius must be at least {} pixels in magnitude for {} rows.", geometry.rows,
                     geometry.rows));
}

}  // namespace

const std::vector<ScenarioInfo>& scenarios() {
  static const std::vector<ScenarioInfo> list = {
      {"mode0", "lamp calibration with given lamp lines (line_pos, wavelength, poly_order)"},
      {"mode0-auto", "lamp calibration with automatic neon identification (auto_calib, no line_pos)"},
      {"mode1", "predefined polynomial, no lamp frames (calib_coef, power_res, slant)"},
      {"mode2", "predefined polynomial off by a known shift, measured on the lamp lines (calib_coef)"},
      {"mode3", "lateral lamp: lamp light in the two sky bands of the target frames, fitted per frame"},
      {"mode4", "lateral lamp with predefined polynomial and per-frame shift (calib_coef)"},
      {"mode-1", "absorption-line calibration on strong stellar lines (wavelength2, line_pos2)"},
      {"mode-2", "lamp-only measurement: the target frames are lamp exposures (posy, tilt)"},
      {"mode-3", "gain and read-out noise from pairs of offsets and flats (area)"},
      {"optimal", "lamp calibration with optimal extraction (extract_mode 1, gain, noise)"},
      {"two-targets", "lamp calibration of two stars on different rows, two batch records"},
      {"small",
       "small spectrograph: 765x510, --dispersion A/column (4.3), every neon line 5000-10000 A, "
       "one in ten missing, automatic identification (auto_calib); --lamp SPECIES for a lamp of other "
       "species (auto_calib_mode 1, auto_calib_lamp)"},
      {"starlight",
       "the small spectrograph (auto_calib_mode 1) on a star under the O2 bands (--o2-depth, 30), its light "
       "--offset columns off the lamp's zero point (0.6), with RA/DEC cards, a radial velocity and the "
       "barycentric correction in the truth; telluric_zero and barycentric on"},
      {"professional",
       "observatory frames: the small spectrograph with a He-Ne-Ar lamp at 3 A/column, the wavelength "
       "falling with the row; each frame an empty primary and an image extension of 32-bit unsigned "
       "samples, transposed (DISPAXIS = 2), in margins beside an overscan strip whose bias drifts along "
       "the readout (BIASSEC, TRIMSEC), DATE-OBS in local time with its zone; twin/ holds the same "
       "photons as camera frames (--overscan-noise ADU)"},
      {"bench", "large night: 3000x2000 pixels, 10 targets, 5 lamps, 10 flats, 10 darks, 10 offsets"}};
  return list;
}

NightPlan plan_night(const Options& options) {
  const auto& list = scenarios();
  if (std::none_of(list.begin(), list.end(), [&](const auto& s) { return s.name == options.scenario; }))
    stop(fmt::format("ERROR: unknown scenario '{}' (corvane-synth --list shows them).", options.scenario));
  const std::string& name = options.scenario;
  const bool bench = name == "bench";
  const bool starlight = name == "starlight";
  const bool professional = name == "professional";
  const bool small = name == "small" || starlight || professional;

  Geometry geometry;
  geometry.columns = options.columns > 0 ? options.columns : (bench ? 3000 : small ? 765 : 1000);
  geometry.rows = options.rows > 0 ? options.rows : (bench ? 2000 : small ? 510 : 400);
  check_size(options, geometry);
  geometry.dispersion = night_dispersion(geometry.columns, options.decreasing);
  // The professional night's lamp and dispersion are its own: He-Ne-Ar at 3 Å per column, falling.
  const std::vector<std::string> lamp_species_used =
      professional ? std::vector<std::string>{"He", "Ne", "Ar"} : options.lamp;
  const double step = professional ? 3.0 : options.dispersion;
  const double span = options.dispersion * (geometry.columns - 1);
  if (small && lamp_species_used.empty()) {
    // The span centred near 6900 Å, never below the blue end of the neon list.
    geometry.dispersion = small_dispersion(geometry.columns, std::max(5000.0, 6900.0 - span / 2.0), options.dispersion,
                                           options.decreasing);
  }
  if (small && !lamp_species_used.empty()) {
    const bool decreasing = options.decreasing || professional;
    geometry.dispersion = options.real_lamp
                              ? curved_dispersion(lamp_species_used, geometry.columns, step, decreasing, 10.0)
                              : species_dispersion(lamp_species_used, geometry.columns, step, decreasing);
  }
  geometry.smile_radius = options.smile_radius;
  geometry.slit_rows = options.slit_rows;
  geometry.pivot_row = geometry.rows / 2;

  NightPlan plan;
  plan.options = options;
  plan.folder = absolute_folder(options.out);
  plan.instrument = make_instrument(geometry, Detector{}, options.seed);
  Counts counts;
  if (bench) counts = {10, 5, 10, 10, 10};
  if (options.targets > 0) counts.targets = options.targets;
  if (options.no_flats) counts.flats = 0;

  const bool lateral = name == "mode3" || name == "mode4";
  const bool lamp_frames = !lateral && name != "mode1" && name != "mode-2" && name != "mode-3";
  ConfigPlan& config = plan.config;
  const double pivot = geometry.pivot_row;

  detail::Clock clock;
  add_series(plan, clock, "offset", counts.offsets, exposure_of(FrameKind::offset, 0.0), "Bias Frame", "Bias");
  const Exposure dark = exposure_of(FrameKind::dark, plan.dark_exptime);
  add_series(plan, clock, "dark", counts.darks, dark, "Dark Frame", "Dark");
  Exposure flat = exposure_of(FrameKind::flat, plan.flat_exptime);
  flat.flat_peak = kFlatPeak;
  if (counts.flats > 0) add_series(plan, clock, "flat", counts.flats, flat, "Flat Field", "Flat");
  Exposure lamp = exposure_of(FrameKind::lamp, plan.lamp_exptime);
  lamp.lamp = lamp_light(LampLight::Kind::whole_slit, kLampPeak);
  if (small && lamp_species_used.empty()) lamp.lamp.lines = reference_lamp_lines(options.seed, 0.1);
  if (small && !lamp_species_used.empty()) {
    const Dispersion& dispersion = geometry.dispersion;
    const double first = std::min(dispersion.wavelength(0.0), dispersion.wavelength(geometry.columns - 1.0));
    const double last = std::max(dispersion.wavelength(0.0), dispersion.wavelength(geometry.columns - 1.0));
    // The unlisted peaks stand five columns clear of every listed line: peaks of their own.
    LampFlaws flaws;
    flaws.blend_apart = 1.3 * step;  // within half a line width
    const SpeciesLamp species =
        options.real_lamp ? real_species_lamp(lamp_species_used, options.seed, first, last, 5.0 * step, 3, flaws)
                          : species_lamp(lamp_species_used, options.seed, first, last, 5.0 * step, 3);
    plan.contaminants = species.contaminants;
    lamp.lamp.lines = species.lines;
    lamp.lamp.lines.insert(lamp.lamp.lines.end(), species.contaminants.begin(), species.contaminants.end());
    std::sort(lamp.lamp.lines.begin(), lamp.lamp.lines.end(),
              [](const EmissionLine& a, const EmissionLine& b) { return a.wavelength < b.wavelength; });
  }
  if (lamp_frames) add_series(plan, clock, "neon", counts.lamps, lamp, "Light Frame", "Neon");

  if (name == "mode-2") {
    // The target frames are the lamp exposures themselves.
    const int lamp_targets = options.targets > 0 ? options.targets : counts.lamps;
    add_series(plan, clock, "neon", lamp_targets, lamp, "Light Frame", "Neon");
    RecordPlan record;
    record.label = "neon";
    record.catalogue = "Neon lamp";
    record.target_base = "neon";
    record.target_count = lamp_targets;
    record.mean_trace_row = static_cast<int>(pivot);
    use_calibrations(record, counts, false);
    plan.records.push_back(record);
  } else {
    Exposure target = exposure_of(FrameKind::target, plan.target_exptime);
    target.sky = true;
    target.cosmic_rays = bench ? 20 : 6;
    if (lateral) {
      const auto& sky = config.sky;
      target.lamp = lamp_light(LampLight::Kind::bands, kLateralPeak);
      target.lamp.low_begin = pivot - sky[0] - 5;  // past the band edges, where the slant is measured
      target.lamp.low_end = pivot - sky[1];
      target.lamp.high_begin = pivot + sky[2];
      target.lamp.high_end = pivot + sky[3] + 5;
    }
    Star star;
    if (name == "mode-1") star.depth_scale = 1.6;
    star.o2_depth = options.o2_depth.value_or(starlight ? kStarlightO2Depth : 0.0);
    if (star.o2_depth > 0.0) star.o2_lines = atmosphere_o2_lines();
    // Two stars sit either side of the pivot row, 0.3 of the slit apart: each one's trace stays out
    // of the other's sky bands, and both sets of bands stay on the detector.
    const bool two = name == "two-targets";
    const double apart = two ? std::round(0.15 * geometry.rows) : 0.0;
    RecordPlan first =
        add_star(plan, clock, two ? "starA" : "star", star, pivot - apart, counts.targets, target, lateral);
    use_calibrations(first, counts, lamp_frames);
    if (starlight) observe_from_site(plan, first);
    plan.records.push_back(first);
    if (two) {
      const Star second{"SYN 202", 6000.0, 260.0, 1.0, 2.2, 0.0, star.o2_depth, star.o2_lines};
      RecordPlan record = add_star(plan, clock, "starB", second, pivot + apart, counts.targets, target, false);
      use_calibrations(record, counts, true);
      record.flat_shift = 0.0;
      plan.records.push_back(record);
    }
  }
  detail::configure(plan);
  return plan;
}

}  // namespace corvane::synth
