#pragma once
// corvane-synth's generators: a synthetic observing night (camera frames, configuration, batch
// file and ground truth) rendered from an analytic scene through the spectrograph's known geometry.
// Tests call these generators directly with the truth as arguments. The frames and the lamps are
// libraries of their own (tools/synth_frames, tools/synth_lamps), below this one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/synth_frames/frames.hpp"
#include "tools/synth_lamps/lamps.hpp"

namespace corvane::synth {

/// The O2 A and B band lines of the reduction's telluric table, in wavelength order: the lines a
/// night puts on its stars' light.
[[nodiscard]] const std::vector<O2Line>& atmosphere_o2_lines();

/// A named scenario and what it exercises.
struct ScenarioInfo {
  std::string name;
  std::string description;
};

/// Every scenario with a one-line description.
/// In the order `--list` prints them.
[[nodiscard]] const std::vector<ScenarioInfo>& scenarios();

/// What the command line chooses. Columns or rows of 0 take the scenario's default size.
struct Options {
  std::string scenario = "mode0";
  std::string out;
  uint64_t seed = 1;
  bool decreasing = false;
  double smile_radius = 0.0;
  double dispersion = 4.3;        // scenario small: Å per column
  std::vector<std::string> lamp;  // scenario small: lamp species (canonical names); empty: neon of the list
  bool real_lamp = false;         // scenario small with lamp: a cubic dispersion, strengths far off, blends
  int slit_rows = 0;              // rows lit by the slit, centred; 0: the whole detector
  int columns = 0;
  int rows = 0;
  int targets = 0;                 // target frames of each record; 0 takes the scenario's own count
  double noise_scale = 1.0;        // library only: 0 renders expected values
  std::optional<double> offset;    // columns the stars' light lies off the lamp's zero point (starlight: 0.6)
  std::optional<double> o2_depth;  // O2 bands on the stars' light (starlight: 1, others: none)
  double overscan_noise = 0.0;     // professional: read noise of the overscan strip, ADU
  bool capture_names = false;      // frames named as capture software names them, .fit; no batch or configuration
  bool no_image_type = false;      // frames without the IMAGETYP card
  bool no_flats = false;           // no flat frames (the records use none)
  bool help = false;
  bool list = false;
};

/// The options of `corvane-synth` from its arguments (without the program name).
/// A bad option stops the run with one "ERROR: ..." line and exit status 1.
[[nodiscard]] Options parse_options(const std::vector<std::string>& arguments);

/// The text of `--help`.
/// Lists every option with its default.
[[nodiscard]] std::string usage_text();

/// One raw frame of the night: file base name (without extension), what it records and its cards.
struct FramePlan {
  std::string base;
  Exposure exposure;
  FrameHeader header;
};

/// One batch record and the truth of its target frames.
struct RecordPlan {
  std::string label;
  std::string catalogue;
  std::string target_base;
  int target_count = 0;
  std::string lamp_base = "none";
  int lamp_count = 0;
  std::string flat_base = "none";
  int flat_count = 0;
  std::string dark_base = "none";
  int dark_count = 0;
  std::string offset_base = "none";
  int offset_count = 0;
  std::optional<double> flat_shift;  // 13th item when set
  std::vector<double> trace_rows;    // exact trace row of every target frame at column columns/2
  std::vector<double> flexures;      // columns the scene of every target frame moved along the dispersion
  int mean_trace_row = 0;
  double starlight_offset = 0.0;  // columns, as Trace::offset
  double o2_depth = 0.0;
  std::optional<double> radial_velocity;             // km/s, barycentric, when the frames carry coordinates
  std::optional<std::array<double, 2>> coordinates;  // RA, Dec in degrees
  std::vector<double> barycentric;                   // km/s at every target frame's mid-exposure
  double barycentric_stack = 0.0;                    // km/s: their mean weighted by the exposure times
};

/// The configuration keys the scenario writes (absent optionals and empty lists are not written).
struct ConfigPlan {
  int calib_mode = 0;
  std::string batch_name = "object";
  std::array<int, 4> sky{45, 20, 20, 45};
  int bin_size = 14;
  std::optional<std::array<int, 2>> xlimit;
  int search_wide = 14;
  std::optional<int> poly_order;
  std::vector<double> line_pos, wavelength;
  std::vector<double> calib_coef;
  std::optional<double> power_res;
  std::optional<std::array<double, 2>> auto_calib;
  std::optional<int> auto_calib_mode;
  std::vector<std::string> auto_calib_lamp;
  int extract_mode = 0;
  std::optional<double> gain, noise;
  std::optional<int> posy;
  std::optional<double> tilt, slant;
  std::vector<double> wavelength2, line_pos2;
  std::optional<std::array<int, 4>> area;
  double smile_radius = 0.0;
  int sky_remove = 1;
  std::optional<int> telluric_zero, barycentric;
  bool observatory_frames = false;  // overscan_section and trim_section from the frames' cards
};

/// A whole night: instrument, frames, records, configuration and the truth that goes with them.
struct NightPlan {
  Options options;
  std::string folder;  // absolute, ending with '/'
  Instrument instrument;
  std::vector<FramePlan> frames;
  std::vector<RecordPlan> records;
  ConfigPlan config;
  double target_exptime = 300.0, lamp_exptime = 10.0, flat_exptime = 5.0, dark_exptime = 300.0;
  std::optional<double> calib_shift;       // mode 2: Å added by the measured shift to calib_coef
  std::vector<EmissionLine> contaminants;  // --lamp: the lamp's peaks of no list (its frames hold them)
};

/// The plan of the chosen scenario (no file is written).
/// An unknown scenario or a size too small for it stops the run with one "ERROR: ..." line.
[[nodiscard]] NightPlan plan_night(const Options& options);

/// Writes the plan's frames, `_configuration/default.yaml`, the batch file and `truth.yaml` into its folder.
/// A professional night's frames are observatory frames (write_observatory_frame), and its twin of the
/// same photons in camera frames, with its own configuration, batch file and truth, goes to `twin/`.
/// Returns the rendered cosmic rays of every frame, in frame order; stops the run naming a file it cannot write.
std::vector<std::vector<CosmicRay>> write_night(const NightPlan& plan);

/// The text of `_configuration/default.yaml`: the plan's keys, in the configuration's key order.
/// Absent optionals and empty lists are not written; longitude and latitude carry a decimal point.
[[nodiscard]] std::string config_text(const NightPlan& plan);

/// The text of the batch file: one record of 12 items per target, 13 with a flat shift.
/// Calibration sources that a record does not use are "none" with count 0.
[[nodiscard]] std::string batch_text(const NightPlan& plan);

/// The text of truth.yaml: every value of the plan with the mapping and its conventions in comments.
/// `cosmic_rays` are the hits that `write_night` rendered, in frame order (may be empty).
[[nodiscard]] std::string truth_text(const NightPlan& plan, const std::vector<std::vector<CosmicRay>>& cosmic_rays);

}  // namespace corvane::synth
