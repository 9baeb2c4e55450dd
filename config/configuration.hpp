#pragma once
// The validated configuration: every key's value (given or defaulted), what was given, and the
// values derived from them. Built once per run by read_configuration().

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config/calib_mode.hpp"
#include "config/choices.hpp"
#include "config/yaml_reader.hpp"
#include "calibration/calibration.hpp"
#include "core/image.hpp"
#include "core/wavelength_medium.hpp"
#include "fitsio/fitsio.hpp"

namespace corvane {

/// The items of a configuration list, as written (integers stay integers for printing).
using ConfigList = std::vector<Scalar>;

/// The `sky` offsets from a trace row y: the lower band is rows y − d1 up to y − d2, the upper band
/// rows y + d3 up to y + d4.
struct SkyZone {
  int64_t d1 = 0;
  int64_t d2 = 0;
  int64_t d3 = 0;
  int64_t d4 = 0;
  /// The offsets in the form the sky subtraction and the filters take.
  [[nodiscard]] std::array<double, 4> offsets() const {
    return {static_cast<double>(d1), static_cast<double>(d2), static_cast<double>(d3), static_cast<double>(d4)};
  }
};

/// Columns first up to (not including) last.
struct ColumnRange {
  int64_t first = 0;
  int64_t last = 0;
};

struct Configuration {
  // Files and folders.
  std::string configuration_file;
  std::string working_folder;  // ends with the path separator
  std::string fits_ext;        // ".fits" or ".fit"
  FileExtension file_extension = FileExtension::fits;
  std::string batch_name = "object";
  // Where each frame's image lies in its file, its overscan and trim sections, its dispersion axis.
  FrameLayout frame_layout;

  // Calibration.
  CalibMode calib_mode = CalibMode::lamp_fit;
  std::optional<std::array<double, 2>> auto_calib;  // the window w1, w2 in Å
  AutoCalibMode auto_calib_mode = AutoCalibMode::gap_ratio;
  double auto_calib_th = 0.0;
  // The lines the identification at any dispersion names: the auto_calib_lamp species or the auto_calib_list file's
  // lines, neon by default; increasing wavelength.
  std::vector<ReferenceLine> reference_lines = neon_reference_lines();
  std::optional<std::vector<double>> wavelength;
  std::string wavelength_text;                  // as the console prints it: integers without a point
  std::optional<std::vector<double>> line_pos;  // refined in place by each target's line adjustment
  int64_t search_wide = 50;
  std::optional<std::vector<double>> calib_coef;  // highest power first
  std::string calib_coef_text;                    // as the console prints it
  std::optional<int64_t> poly_order;
  int poly_degree = 0;  // from calib_coef in modes 1, 2, 4; poly_order in 0, 3, -1, -2
  std::optional<double> power_res;
  std::optional<std::vector<double>> wavelength2;
  std::optional<std::vector<double>> line_pos2;
  std::optional<PixelArea> area;  // the zone of the gain and noise measurement
  double sampling_factor = 2.0;

  // Zones and geometry.
  SkyZone sky;
  int64_t bin_size = 0;
  std::optional<ColumnRange> xlimit;
  std::optional<int64_t> posy;
  std::optional<double> tilt;
  std::optional<double> slant;  // absent: measured, except in mode 1 where it is 0.0
  double smile_radius = 0.0;

  // Filters and extraction.
  int64_t kernel_size = 0;
  double sigma_gauss = 0.0;
  ExtractMode extract_mode = ExtractMode::standard;
  std::optional<double> noise;
  std::optional<double> gain;
  SkyMode sky_mode = SkyMode::band_medians;
  SkyRemove sky_remove = SkyRemove::subtract;
  int64_t cosmic_th = 25;
  int64_t hot_pixels = 0;
  int64_t hot_pixels2 = 0;
  FlatMode flat_mode = FlatMode::divide_frames;
  // The master flat may be divided by its own spectral shape before it divides any frame.
  FlatNormalization flat_normalization = FlatNormalization::none;
  CheckMode check_mode = CheckMode::off;
  std::optional<double> memory_limit;  // MB the frames may take; absent: the machine's default

  // Corrections of the stacked spectrum.
  std::string instrumental_response;  // empty: none
  std::optional<std::vector<double>> clean_wave;
  std::optional<std::vector<double>> clean_wide;
  std::optional<double> spectral_shift_wave;
  std::optional<double> spectral_shift_vel;
  std::optional<std::array<double, 2>> norm_wave;
  std::optional<std::array<double, 2>> crop_wave;
  std::optional<double> bin_factor;
  std::optional<double> planck;
  std::optional<double> expand;
  std::optional<std::string> ref_profile_name;  // switches the response computation on
  std::optional<double> response_blur;
  std::optional<int64_t> response_window;  // response_blur made odd

  // Observation data for the products.
  std::optional<double> longitude;
  std::optional<double> latitude;
  std::optional<double> altitude;
  std::optional<std::string> site;
  std::optional<std::string> inst;
  std::optional<std::string> observer;

  // Corrections of starlight.
  StarlightCorrection barycentric = StarlightCorrection::off;
  StarlightCorrection telluric_zero = StarlightCorrection::off;
  std::map<std::string, std::array<double, 2>> coordinates;  // batch label -> [RA, Dec] in degrees, J2000

  // The medium of every wavelength the run reads and writes; absent: air, and no card says so.
  std::optional<WavelengthMedium> wavelength_medium;

  /// The configuration file's text as parsed (tabs already replaced), for the per-target copy.
  std::string copy_text;

  [[nodiscard]] bool auto_identification() const { return auto_calib.has_value(); }
  [[nodiscard]] bool trace_row_measured() const { return !posy.has_value(); }
  [[nodiscard]] bool tilt_measured() const { return !tilt.has_value(); }
  [[nodiscard]] bool slant_measured() const { return !slant.has_value() && uses_lamp(calib_mode); }
  [[nodiscard]] double slant_angle() const { return slant.value_or(0.0); }
  [[nodiscard]] WavelengthMedium medium() const { return wavelength_medium.value_or(WavelengthMedium::air); }

  // The coded choices, as the stages ask them.
  /// The automatic calibration names its lines by the identification at any dispersion.
  [[nodiscard]] bool identifies_at_any_dispersion() const {
    return auto_calib_mode == AutoCalibMode::any_dispersion;
  }
  [[nodiscard]] bool optimal_extraction() const { return extract_mode == ExtractMode::optimal; }
  [[nodiscard]] bool subtracts_sky() const { return sky_remove == SkyRemove::subtract; }
  /// The sky, when subtracted, comes from profiles fitted to the sky bands rather than their medians.
  [[nodiscard]] bool fitted_sky() const { return sky_mode == SkyMode::fitted_profiles; }
  [[nodiscard]] bool flat_divides_frames() const { return flat_mode == FlatMode::divide_frames; }
  [[nodiscard]] bool flat_profile_divides_spectrum() const { return flat_mode == FlatMode::divide_profile; }
  [[nodiscard]] bool normalizes_flat() const { return flat_normalization == FlatNormalization::spectral_shape; }
  [[nodiscard]] bool check_trail() const { return check_mode == CheckMode::trail; }
  /// A median filter runs on the target planes: plain for a positive kernel_size, adaptive (the
  /// optimal method) for a negative one.
  [[nodiscard]] bool median_filtering() const { return kernel_size != 0; }
  [[nodiscard]] bool plain_median() const { return kernel_size > 0; }
  [[nodiscard]] bool adaptive_median() const { return kernel_size < 0; }
  /// Hot pixels are found on the master dark (hot_pixels), or on each raw target frame (hot_pixels2).
  [[nodiscard]] bool dark_hot_pixels() const { return hot_pixels != 0; }
  [[nodiscard]] bool raw_hot_pixels() const { return hot_pixels2 != 0; }
};

/// A configuration list on one line for the console: items joined by ", ", integers as written
/// without a point, reals in their shortest round-trip form with at least one decimal.
[[nodiscard]] std::string list_text(const ConfigList& items);

/// The configuration file of the command line: {current folder}/_configuration/{name}.yaml.
[[nodiscard]] std::string configuration_file_name(const std::string& current_folder, const std::string& name);

/// Cleans, parses and validates the configuration file.
/// The first failing test stops the run with its message, "End." and exit status 1.
[[nodiscard]] Configuration read_configuration(const std::string& configuration_file, std::ostream& out);

/// Validates a parsed configuration mapping whose file text is `text` (tabs removed).
/// Used by read_configuration; stops the run exactly as it does.
[[nodiscard]] Configuration validate_configuration(const YAML::Node& root, const std::string& configuration_file,
                                                   const std::string& text);

/// A lamp line's `wavelength` (Å) moved from the medium `from` to `to` (air_to_vacuum, vacuum_to_air)
/// and rounded to 1e-4 Å; unchanged when the two are the same.
[[nodiscard]] double line_in_medium(double wavelength, WavelengthMedium from, WavelengthMedium to);

/// The reference `lines` with their wavelengths moved as line_in_medium moves them.
[[nodiscard]] std::vector<ReferenceLine> lines_in_medium(std::vector<ReferenceLine> lines, WavelengthMedium from,
                                                         WavelengthMedium to);

/// One key the configuration reader knows: its name, the purpose it serves and one line on it.
struct ConfigurationKey {
  const char* name;
  const char* group;
  const char* summary;
};

/// Every key the reader reads, lower-case, grouped by purpose in the order `--help` prints them.
/// The reader reads no key outside it (asserted), and the settings reference is held to it.
[[nodiscard]] const std::vector<ConfigurationKey>& configuration_keys();

/// Whether `name` (lower-case) is a key of configuration_keys().
[[nodiscard]] bool is_known_key(const std::string& name);

/// The known key nearest to `name` in letters (any case), or "" when none is within a third of its
/// length (at least 2 edits): a slip, not another word.
[[nodiscard]] std::string nearest_key(const std::string& name);

/// One "WARNING: ..." line per top-level key of `root` that the reader does not know, in file order,
/// naming the nearest known key when there is one. Nothing for a root that is not a mapping.
[[nodiscard]] std::vector<std::string> unknown_key_warnings(const YAML::Node& root);

/// The text of `corvane --help`: the command line, where the files are looked up, and the keys by
/// purpose, one line each.
[[nodiscard]] std::string help_text();

}  // namespace corvane
