#pragma once
// The frames of corvane-synth's synthetic night: the spectrograph's geometry, the analytic scene
// along the dispersion and the camera that renders an exposure and writes it. It needs only the core
// library, so that the tests of every library can render frames with a known truth; the lamps drawn
// from the calibration's lists and the whole night are built on it (synth_lamps, synth).

#include <Eigen/Core>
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

/// Night-sky emission lines ([O I], Na D, OH), in wavelength order.
/// Intensities are electrons per second at the line peak of one pixel.
[[nodiscard]] const std::vector<EmissionLine>& sky_lines();

/// The stellar absorption lines (He I, Na D, Si II, O I, Hα ...) with depths scaled by `depth_scale`
/// (capped at 0.9).
[[nodiscard]] std::vector<AbsorptionLine> stellar_lines(double depth_scale);

/// A line of the atmosphere's O2 bands: air wavelength (Å) and strength relative to the strongest line.
struct O2Line {
  double wavelength = 0.0;
  double strength = 0.0;
};

/// A star: blackbody temperature (K), flux in electrons per second per column at the continuum
/// maximum (summed along the slit), absorption depth scale, and its spatial sigma in rows.
struct Star {
  std::string name = "SYN 101";
  double temperature = 9500.0;
  double flux = 380.0;
  double depth_scale = 1.0;
  double profile_sigma = 2.5;
  double velocity = 0.0;         // km/s: its lines lie at their rest wavelengths × (1 + velocity / c)
  double o2_depth = 0.0;         // optical depth at the centre of the strongest O2 line on its light (0: none)
  std::vector<O2Line> o2_lines;  // the O2 lines that o2_depth scales, in wavelength order (none: no O2)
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
/// (columns), times the O2 transmission of its O2 lines when it has an O2 depth.
[[nodiscard]] ColumnTable tabulate_star(const Star& star, double sigma, const Dispersion& dispersion, int columns);

/// The transmission of the atmosphere's O2 `lines` (in wavelength order, at least one) seen through the
/// Gaussian line spread `sigma` (columns): Voigt lines (Lorentzian half width 0.025 Å, Doppler 0.0075 Å)
/// of central optical depth `depth` × the line's strength, exp(−τ), convolved with the spread. 1 away
/// from the lines.
[[nodiscard]] ColumnTable tabulate_o2_transmission(const std::vector<O2Line>& lines, double depth, double sigma,
                                                   const Dispersion& dispersion, int columns);

/// The sky in electrons per second and per pixel: a faint continuum (0.5 e−/s) plus `sky_lines()`.
/// The lines have the Gaussian line spread `sigma` (columns).
[[nodiscard]] ColumnTable tabulate_sky(double sigma, const Dispersion& dispersion, int columns);

/// The flat-field lamp in electrons per second and per pixel: a continuum of `temperature` K (a
/// halogen lamp: 3200 K). Its largest value over the detector's columns is `peak`.
[[nodiscard]] ColumnTable tabulate_flat_lamp(double peak, const Dispersion& dispersion, int columns,
                                             double temperature = 3200.0);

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
  double flat_temperature = 3200.0;  // K: the flat-field lamp's colour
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

/// How an observatory camera lays a frame out on disk: the image turned so that the dispersion runs
/// along NAXIS2, framed by unexposed margins and followed by an overscan strip of columns, every row
/// carrying a bias level that drifts along the readout.
struct ObservatoryLayout {
  int margin = 4;               // unexposed pixels on every side of the image
  int overscan = 12;            // overscan columns after the right margin
  double bias = 500.0;          // ADU at the first row
  double drift = 60.0;          // ADU the bias rises by from the first row to the last
  double overscan_noise = 0.0;  // ADU of read noise in the overscan strip; 0: each row's level exactly
  int zone_minutes = 120;       // DATE-OBS in local time, this far ahead of UTC, with its zone
  uint64_t seed = 0;            // the overscan's noise
};

/// The bias level in ADU of raw row `row` (from 0) of a frame `height` rows high: a whole number.
[[nodiscard]] double observatory_bias(const ObservatoryLayout& layout, int row, int height);

/// Writes `frame` (the camera's rows along the slit, columns along the dispersion) to `file_name` as an
/// observatory does: an empty primary array with the observation cards, DATE-OBS in local time with its
/// zone (`local_date_obs`), then the extension 'im1' (INHERIT) of 32-bit unsigned samples (BITPIX 32, BZERO
/// 2147483648) holding the frame transposed plus each row's bias, in margins and beside an overscan
/// strip, with DISPAXIS = 2, BIASSEC and TRIMSEC. Stops the run naming the file on a CFITSIO error.
void write_observatory_frame(const std::string& file_name, const RawFrame& frame, const FrameHeader& header,
                             const std::string& local_date_obs, const ObservatoryLayout& layout);

}  // namespace corvane::synth
