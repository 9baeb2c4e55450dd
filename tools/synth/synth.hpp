#pragma once
// corvane-synth's generators: a synthetic observing night (camera frames, configuration, batch
// file and ground truth) rendered from an analytic scene through the spectrograph's known geometry.
// Tests call these generators directly with the truth as arguments.

#include <Eigen/Core>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/image.hpp"

namespace corvane::synth {

// ---------------------------------------------------------------- geometry

/// λ(x) in ångströms of the rectified column x, coefficients highest power first.
struct Dispersion {
  std::vector<double> coefficients;
  [[nodiscard]] double wavelength(double column) const;
  /// The column whose wavelength is `wavelength`, by Newton steps from the straight-line guess.
  /// Works for either direction; the result may lie outside the detector.
  [[nodiscard]] double column_of(double wavelength) const;
};

/// The night's degree-2 dispersion over `columns` columns: 5790 Å to 7510 Å with a slight curvature.
/// `decreasing` mirrors it so that the wavelength falls with the column.
[[nodiscard]] Dispersion night_dispersion(int columns, bool decreasing);

/// A small spectrograph's dispersion over `columns` columns: `step` Å per column from `first` Å at
/// column 0, bent by a quadratic term worth 1 % of the span; `decreasing` mirrors it so that the
/// wavelength falls with the column (from first + span at column 0).
[[nodiscard]] Dispersion small_dispersion(int columns, double first, double step, bool decreasing);

/// small_dispersion for a lamp of `species` (canonical names): its span centred on the lamp's middle
/// listed line, never starting below 3000 Å.
[[nodiscard]] Dispersion species_dispersion(const std::vector<std::string>& species, int columns, double step,
                                            bool decreasing);

/// Where the spectrograph puts the rectified scene on the raw detector.
struct Geometry {
  int columns = 1000;
  int rows = 400;
  Dispersion dispersion;
  double tilt_degrees = 0.3;
  double slant_degrees = 0.5;
  double smile_radius = 0.0;  // 0: no smile
  double pivot_row = 200.0;   // centre row of slant and smile (the mean trace row)
  double slit_rows = 0.0;     // rectified rows pivot ∓ slit_rows/2 lit (the upper end not); 0: all
};

/// A position as (row, column).
struct Point {
  double row = 0.0;
  double column = 0.0;
};

/// Smile displacement d²/(2R) + d⁴/(8R³) + 5d⁶/(16R⁵) at distance d from the pivot row.
/// A radius of 0 means no smile and gives 0.
[[nodiscard]] double smile_shift(double distance, double radius);

/// Rectified (row, column) of the raw pixel centre (row, column):
/// y = row + (column − columns/2)·θt,  x = column + (y − pivot)·θs + smile_shift(y − pivot, R), θ in radians.
[[nodiscard]] Point rectify(const Geometry& geometry, double row, double column);

/// Raw column at raw `row` whose rectified column is `rectified_column` (inverse of `rectify` along a row).
/// Solved by fixed-point steps; exact to 1e-9 column for the small angles of a spectrograph.
[[nodiscard]] double raw_column(const Geometry& geometry, double rectified_column, double row);

// ---------------------------------------------------------------- spectra

/// An emission line: laboratory wavelength (Å) and peak intensity relative to the brightest line.
struct EmissionLine {
  double wavelength = 0.0;
  double intensity = 0.0;
};

/// An absorption line of a star: wavelength (Å), central depth and Gaussian width (Å) before the
/// instrument's line spread.
struct AbsorptionLine {
  std::string name;
  double wavelength = 0.0;
  double depth = 0.0;
  double sigma = 0.0;
};

/// The 25 wavelengths (Å) of the neon identification table, in increasing order.
/// The same values as the reduction's automatic identification table.
[[nodiscard]] const std::vector<double>& neon_table();

/// Every neon line the lamp emits: the table lines (intensities 0.3 .. 1) and a few weak real lines
/// (below 0.13, among them 5820.156 Å and 7535.774 Å), in wavelength order.
[[nodiscard]] const std::vector<EmissionLine>& neon_lines();

/// The lines of a neon lamp over the whole reference list of the identification (5000 .. 10000 Å):
/// each reference line with its strength times a factor drawn from `seed` (0.5 .. 2), the
/// brightest at 1, a fraction `missing` of them left out at random. In wavelength order.
[[nodiscard]] std::vector<EmissionLine> reference_lamp_lines(uint64_t seed, double missing);

/// A lamp of the built-in species as one night shows it: the emitted lines and the peaks of no list.
struct SpeciesLamp {
  std::vector<EmissionLine> lines;         // listed lines, in wavelength order
  std::vector<EmissionLine> contaminants;  // unlisted lines, in wavelength order
};

/// The lamp of `species` (canonical names of lamp_species()) over w1 .. w2 Å: every built-in line
/// with its strength times a factor drawn from `seed` (0.3 .. 3, uniform in its logarithm), one in
/// ten left out, and `contaminants` unlisted lines at random wavelengths at least `apart` Å from
/// every listed line, of 0.05 .. 0.3 of the brightest. The brightest line in w1 .. w2 is 1.
[[nodiscard]] SpeciesLamp species_lamp(const std::vector<std::string>& species, uint64_t seed, double w1, double w2,
                                       double apart, int contaminants);

/// Night-sky emission lines ([O I], Na D, OH), in wavelength order.
/// Intensities are electrons per second at the line peak of one pixel.
[[nodiscard]] const std::vector<EmissionLine>& sky_lines();

/// The stellar absorption lines (He I, Na D, Si II, O I, Hα ...) with depths scaled by `depth_scale`
/// (capped at 0.9).
[[nodiscard]] std::vector<AbsorptionLine> stellar_lines(double depth_scale);

/// A star: blackbody temperature (K), flux in electrons per second per column at the continuum
/// maximum (summed along the slit), absorption depth scale, and its spatial sigma in rows.
struct Star {
  std::string name = "SYN 101";
  double temperature = 9500.0;
  double flux = 380.0;
  double depth_scale = 1.0;
  double profile_sigma = 2.5;
  double velocity = 0.0;  // km/s: its lines lie at their rest wavelengths × (1 + velocity / c)
  double o2_depth = 0.0;  // optical depth at the centre of the strongest O2 line on its light (0: none)
};

/// A function of the rectified column, averaged over one column width, held on a fine grid.
class ColumnTable {
 public:
  ColumnTable() = default;
  ColumnTable(double first, double step, Eigen::ArrayXd values);
  /// Linear interpolation of the table at column x; 0 outside it.
  [[nodiscard]] double at(double x) const;
  [[nodiscard]] bool empty() const { return values_.size() == 0; }

 private:
  double first_ = 0.0;
  double inverse_step_ = 1.0;
  Eigen::ArrayXd values_;
};

/// Emission lines of peak `scale`·intensity with a Gaussian line spread of `sigma` columns.
/// Lines more than 10σ off the detector are left out.
[[nodiscard]] ColumnTable tabulate_emission(const std::vector<EmissionLine>& lines, double scale, double sigma,
                                            const Dispersion& dispersion, int columns);

/// A star's spectrum per second and per column along the slit: blackbody continuum of peak
/// `star.flux` times its absorption lines (moved by its velocity) broadened by the line spread `sigma`
/// (columns), times the O2 transmission when the star has an O2 depth.
[[nodiscard]] ColumnTable tabulate_star(const Star& star, double sigma, const Dispersion& dispersion, int columns);

/// The transmission of the atmosphere's O2 bands seen through the Gaussian line spread `sigma` (columns):
/// Voigt lines (Lorentzian half width 0.025 Å, Doppler 0.0075 Å) of central optical depth `depth` × the
/// line's strength, exp(−τ), convolved with the spread. 1 away from the bands.
[[nodiscard]] ColumnTable tabulate_o2_transmission(double depth, double sigma, const Dispersion& dispersion,
                                                   int columns);

/// The sky in electrons per second and per pixel: a faint continuum (0.5 e−/s) plus `sky_lines()`.
/// The lines have the Gaussian line spread `sigma` (columns).
[[nodiscard]] ColumnTable tabulate_sky(double sigma, const Dispersion& dispersion, int columns);

/// The flat-field lamp in electrons per second and per pixel: a 3200 K continuum.
/// Its largest value over the detector's columns is `peak`.
[[nodiscard]] ColumnTable tabulate_flat_lamp(double peak, const Dispersion& dispersion, int columns);

/// Relative slit illumination at rectified row y, a parabola along the slit.
/// 1 at the middle row rows/2, 0.94 at both ends.
[[nodiscard]] double slit_illumination(double row, int rows);

// ---------------------------------------------------------------- frames

/// The camera: gain (e−/ADU), read-out noise (e−), offset level (ADU), dark current (e−/s/pixel),
/// number of hot pixels and pixel response non-uniformity (relative sigma).
struct Detector {
  double gain = 1.5;
  double read_noise = 8.0;
  double offset_level = 1000.0;
  double dark_current = 0.02;
  int hot_pixels = 40;
  double prnu = 0.01;
};

/// A hot pixel and its dark current in e−/s.
struct HotPixel {
  int row = 0;
  int column = 0;
  double current = 0.0;
};

/// The fixed patterns of one camera: column offsets (ADU, level included), pixel response map,
/// dark current map (e−/s) and its hot pixels.
struct Instrument {
  Geometry geometry;
  Detector detector;
  double line_sigma = 1.3;  // line spread, columns
  Eigen::ArrayXd column_offset;
  Image response;
  Image dark_current;
  std::vector<HotPixel> hot_pixels;
};

/// The camera of a night: column offsets, response map, dark current and hot pixels drawn from `seed`.
/// The same seed gives the same patterns; the geometry and detector values are kept as given.
[[nodiscard]] Instrument make_instrument(const Geometry& geometry, const Detector& detector, uint64_t seed);

enum class FrameKind { offset, dark, flat, lamp, target };

/// A star on the slit: its exact trace row at column columns/2.
struct Trace {
  Star star;
  double row = 0.0;
  double offset = 0.0;  // columns by which the star's light lies higher than the lamp's zero point puts it
};

/// Lamp light of a frame: none, the whole slit, or only two bands of rectified rows
/// [low_begin, low_end) and [high_begin, high_end) beside the trace.
struct LampLight {
  enum class Kind { none, whole_slit, bands } kind = Kind::none;
  std::vector<EmissionLine> lines;  // empty: neon_lines()
  double peak = 0.0;                // electrons per second at the peak of the brightest line
  double low_begin = 0.0, low_end = 0.0, high_begin = 0.0, high_end = 0.0;
};

/// Everything that falls on the detector during one exposure.
struct Exposure {
  FrameKind kind = FrameKind::offset;
  double exptime = 0.0;       // seconds
  std::vector<Trace> traces;  // stars on the slit
  bool sky = false;           // night sky along the whole slit
  LampLight lamp;             // calibration lamp
  double flat_peak = 0.0;     // flat-field lamp, e−/s at its continuum peak (0: none)
  double flexure = 0.0;       // columns by which the whole scene moves along the dispersion
  int cosmic_rays = 0;        // hits per frame
  uint64_t seed = 0;          // noise and cosmic rays of this frame
};

/// A cosmic-ray hit: its brightest pixel and the electrons deposited there.
struct CosmicRay {
  int row = 0;
  int column = 0;
  double electrons = 0.0;
};

/// Unsigned 16-bit samples as the camera stores them, indexed (row, column).
using RawFrame = Eigen::Array<uint16_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

struct RenderedFrame {
  RawFrame adu;
  std::vector<CosmicRay> cosmic_rays;
};

/// The exposure as the camera reads it: scene × response + dark current, Poisson photon noise and
/// read noise scaled by `noise_scale` (0: expected values), offset pattern, rounding, clip to 0..65535.
[[nodiscard]] RenderedFrame render_frame(const Instrument& instrument, const Exposure& exposure,
                                         double noise_scale = 1.0);

/// The cards a camera writes beside the data.
struct FrameHeader {
  std::string date_obs;  // YYYY-MM-DDThh:mm:ss, UTC
  double exptime = 0.0;
  std::string instrument;
  std::string image_type;
  std::string object;
  std::optional<double> ra = std::nullopt;  // degrees: RA and DEC cards when both are set
  std::optional<double> dec = std::nullopt;
};

/// Writes `frame` to `file_name` as BITPIX 16 with BZERO 32768, replacing any file of that name.
/// Stops the run naming the file when CFITSIO reports an error.
void write_camera_frame(const std::string& file_name, const RawFrame& frame, const FrameHeader& header);

// ---------------------------------------------------------------- nights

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
  int slit_rows = 0;              // rows lit by the slit, centred; 0: the whole detector
  int columns = 0;
  int rows = 0;
  int targets = 0;                 // target frames of each record; 0 takes the scenario's own count
  double noise_scale = 1.0;        // library only: 0 renders expected values
  std::optional<double> offset;    // columns the stars' light lies off the lamp's zero point (starlight: 0.6)
  std::optional<double> o2_depth;  // O2 bands on the stars' light (starlight: 1, others: none)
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
