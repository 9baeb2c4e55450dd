/*
 * Turns a parsed YAML configuration into the Configuration the stages read, stopping at the first
 * key that is missing, mistyped or out of range. Keys holds the top-level entries under
 * lower-cased names and offers typed readers. A fixed series of read_* functions fills
 * Configuration directly and keeps raw lists and coded numbers in ConfiguredLists. The order in
 * validate_configuration matters: calib_mode is read early because later keys are mandatory or
 * skipped by mode, the cross and list checks run on the raw lists, and only then does take_lists
 * cast and index them. read_configuration wraps this with tab cleanup, parsing and warnings about
 * unknown keys.
 */
#include "config/configuration.hpp"

#include <fmt/format.h>

#include <cassert>
#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>

#include "config/detail/clean_yaml.hpp"
#include "config/detail/config_checks.hpp"
#include "core/files.hpp"
#include "core/format.hpp"
#include "core/run_stop.hpp"
#include "core/text.hpp"
#include "core/version.hpp"

namespace corvane {
namespace {

using config::detail::check_list_items;
using config::detail::clean_yaml;
using config::detail::ConfiguredLists;
using config::detail::lamp_reference;
using config::detail::run_cross_checks;

// message() and Keys::finite prepend this text; a few messages use their own opening instead.
constexpr const char* kConfigError = "CONFIGURATION ERROR: ";

// The top-level keys, lower-cased: of two keys that differ only in case the later one wins.
class Keys {
 public:
  // A real value that is not finite (.inf, .nan) reaches no stage.
  static double finite(const std::string& key, double value) {
    // Finite values pass through unchanged; the key named in the message is the one being read.
    if (!std::isfinite(value)) stop(std::string(kConfigError) + key + " parameter is not a finite number.");
    return value;
  }

  explicit Keys(const YAML::Node& root) {
    for (const auto& entry : root) {
      // Keys must be text. "Sky" and "sky" both land under "sky", and the later entry replaces the
      // earlier one.
      if (!entry.first.IsScalar()) stop(std::string(kConfigError) + "a configuration key is not a text.");
      values_[to_lower(entry.first.Scalar())] = entry.second;
    }
  }

  [[nodiscard]] bool has(const std::string& key) const {
    // The assert fires only where assertions are compiled in, on a key name that is_known_key does
    // not list.
    assert(is_known_key(key));  // every key read is in the table that --help and the reference show
    return values_.count(key) != 0;
  }
  // at() throws for an absent key, so every caller tests has() first.
  [[nodiscard]] Scalar scalar(const std::string& key) const { return resolve_scalar(values_.at(key)); }
  [[nodiscard]] const YAML::Node& node(const std::string& key) const { return values_.at(key); }

  // Each typed reader: absent -> nullopt; present with the wrong type -> stop with `wrong`.
  [[nodiscard]] std::optional<int64_t> integer(const std::string& key, const std::string& wrong) const {
    if (!has(key)) return std::nullopt;
    const Scalar value = scalar(key);
    // A real value stops here, even one with no fractional part, if is_integer refuses it.
    if (!value.is_integer()) stop(wrong);
    return value.as_integer();
  }
  [[nodiscard]] std::optional<double> number(const std::string& key, const std::string& wrong) const {
    if (!has(key)) return std::nullopt;
    const Scalar value = scalar(key);
    // Any value is_number accepts passes the type test, but it must still be finite.
    if (!value.is_number()) stop(wrong);
    return finite(key, value.as_number());
  }
  [[nodiscard]] std::optional<double> real(const std::string& key, const std::string& wrong) const {
    if (!has(key)) return std::nullopt;
    const Scalar value = scalar(key);
    // Only a scalar of kind real passes: 45.0 is accepted, while an integer such as 45 stops with
    // `wrong`.
    if (value.kind != ScalarKind::real) stop(wrong);
    return finite(key, value.real);
  }
  [[nodiscard]] std::optional<std::string> text(const std::string& key, const std::string& wrong) const {
    if (!has(key)) return std::nullopt;
    const Scalar value = scalar(key);
    if (value.kind != ScalarKind::text) stop(wrong);
    return value.text;
  }
  [[nodiscard]] std::optional<ConfigList> list(const std::string& key, const std::string& wrong) const {
    if (!has(key)) return std::nullopt;
    const YAML::Node& value = node(key);
    // Items are resolved but not type-checked here; an empty sequence gives an empty list.
    if (!value.IsSequence()) stop(wrong);
    ConfigList items;
    for (const auto& item : value) items.push_back(resolve_scalar(item));
    return items;
  }
  // A list, or a single text taken as a list of one item.
  [[nodiscard]] std::optional<ConfigList> list_or_text(const std::string& key, const std::string& wrong) const {
    // A single text, such as one lamp name, becomes a list of one item; anything else goes through
    // list() and its sequence test.
    if (has(key) && scalar(key).kind == ScalarKind::text) return ConfigList{scalar(key)};
    return list(key, wrong);
  }

 private:
  std::map<std::string, YAML::Node> values_;
};

// "required" keys: present or stop with `missing`.
template <typename T>
T required(std::optional<T> value, const std::string& missing) {
  // `missing` is used only for an absent key; a present but mistyped value has already stopped
  // inside the typed reader.
  if (!value) stop(missing);
  return *value;
}

// These helpers build the common message shapes with the configuration error prefix.
std::string message(const std::string& text) { return kConfigError + text; }
std::string not_a_list(const std::string& name) { return message(name + " parameter is not a list."); }
std::string not_an_integer(const std::string& name) { return message(name + " parameter is not an integer."); }
std::string not_a_number(const std::string& name) { return message(name + " parameter is not a number."); }
std::string mandatory(const std::string& name) { return message(name + " parameter is mandatory."); }

bool is_folder(const std::string& name) {
  std::error_code error;
  // The error_code overload returns false for a missing or unreadable path instead of throwing.
  return std::filesystem::is_directory(name, error);
}

// calib_mode has no type test of its own, but every later condition needs a defined mode. The only
// place that knows the numbers of the modes.
CalibMode read_calib_mode(const Keys& keys) {
  // An absent calib_mode means lamp_fit, the mode numbered 0.
  if (!keys.has("calib_mode")) return CalibMode::lamp_fit;
  const Scalar value = keys.scalar("calib_mode");
  // 2.5 stops as not whole, and 5 or -4 stop as out of range.
  if (!value.is_whole_number() || value.as_number() < -3 || value.as_number() > 4) {
    stop(message("calib_mode parameter is incorrect (-3 to 4)."));
  }
  constexpr CalibMode kModes[] = {CalibMode::detector_noise,   CalibMode::lamp_measurement, CalibMode::absorption_lines,
                                  CalibMode::lamp_fit,         CalibMode::given_polynomial, CalibMode::lamp_shift,
                                  CalibMode::lateral_fit,      CalibMode::lateral_shift};
  // The index is the value plus 3: -3 gives detector_noise at 0, 0 gives lamp_fit at 3, and 4
  // gives lateral_shift at 7.
  return kModes[static_cast<int>(value.as_number()) + 3];
}

void read_files_and_calibration(const Keys& keys, Configuration& config, ConfiguredLists& lists) {
  const std::string path = required(keys.text("working_path", message("path parameter is not a string.")),
                                    message("Working path definition is mandatory."));
  // An empty path names no folder: appending the separator would silently make it the root.
  if (path.empty()) stop(message("Working path definition is mandatory."));
  config.working_folder = path;
  // A path "data" becomes "data/", so later names can be appended directly.
  if (config.working_folder.back() != '/') config.working_folder += '/';
  if (!is_folder(config.working_folder)) stop("ERROR: Path " + config.working_folder + " not found.");

  // Any version key ends the run. A value of 1 throws RunStop carrying the version line, any other
  // integer stops silently with status 1, and a non-integer stops with the not-an-integer message.
  if (const auto version = keys.integer("version", not_an_integer("version"))) {
    if (*version == 1) throw RunStop({std::string("Version : ") + kVersionText}, true, 1);
    stop_silently(1);
  }
  lists.auto_calib = keys.list("auto_calib", not_a_list("auto_calib"));
  // The default is 0; values other than 0 and 1 are only refused in check_list_items.
  lists.auto_calib_mode = keys.integer("auto_calib_mode", not_an_integer("auto_calib_mode")).value_or(0);
  lists.auto_calib_lamp = keys.list_or_text("auto_calib_lamp", not_a_list("auto_calib_lamp"));
  lists.auto_calib_list = keys.text("auto_calib_list", message("auto_calib_list parameter is not a string."));
  // Read here because the mandatory tests below depend on the mode.
  config.calib_mode = read_calib_mode(keys);
  const CalibMode mode = config.calib_mode;
  config.auto_calib_th = keys.number("auto_calib_th", not_a_number("auto_calib_th")).value_or(0.0);
  // sky and bin_size are mandatory in every mode.
  lists.sky = required(keys.list("sky", not_a_list("sky")), mandatory("sky"));
  config.bin_size = required(keys.integer("bin_size", not_an_integer("bin_size")), mandatory("bin_size"));
  // xlimit is mandatory in every mode except lamp_measurement.
  if (mode != CalibMode::lamp_measurement) lists.xlimit = required(keys.list("xlimit", not_a_list("xlimit")), mandatory("xlimit"));
  // wavelength is needed unless auto_calib is given or the mode is given_polynomial or
  // absorption_lines.
  if (mode != CalibMode::given_polynomial && mode != CalibMode::absorption_lines && !lists.auto_calib) {
    lists.wavelength = required(keys.list("wavelength", not_a_list("wavelength")), mandatory("wavelength"));
  }
  lists.line_pos = keys.list("line_pos", not_a_list("line_pos"));
  // line_pos may be left out only with auto_calib or in absorption_lines mode.
  if (!lists.line_pos && !lists.auto_calib && mode != CalibMode::absorption_lines) stop(mandatory("line_pos"));
}

void read_filters_and_extraction(const Keys& keys, Configuration& config, ConfiguredLists& lists) {
  config.kernel_size = keys.integer("kernel_size", not_an_integer("median_size")).value_or(0);
  config.sigma_gauss = keys.number("sigma_gauss", not_a_number("sigma_gauss")).value_or(0.0);
  lists.extract_mode = keys.integer("extract_mode", not_an_integer("extract_mode")).value_or(0);
  // noise and gain are read, and mandatory, only for extract_mode 1.
  if (lists.extract_mode == 1) {
    config.noise = required(keys.number("noise", not_a_number("noise")), mandatory("noise"));
    config.gain = required(keys.number("gain", not_a_number("gain")), mandatory("gain"));
  }
  config.instrumental_response =
      keys.text("instrumental_response", message("response_name parameter is not a string.")).value_or("");
  const int64_t check_mode = keys.integer("check_mode", not_an_integer("check_mode")).value_or(0);
  // Only 1 turns the trail on; 0, 2 or any other integer leaves it off.
  config.check_mode = check_mode == 1 ? CheckMode::trail : CheckMode::off;
  config.search_wide = keys.integer("search_wide", not_an_integer("search_wide")).value_or(50);
  lists.clean_wave = keys.list("clean_wave", not_a_list("clean_wave"));
  // The misspelt prefix of this one message is the program's own established text.
  lists.clean_wide = keys.list("clean_wide", "CONFIGURATION ERRROR: clean_wide parameter is not a list.");
  // Without batch_name the batch file is object.yaml.
  config.batch_name = keys.text("batch_name", message("batch_name parameter is not a string.")).value_or("object");
  const int64_t flat_mode = keys.integer("flat_mode", not_an_integer("flat_mode")).value_or(0);
  // 0 divides the frames, 1 divides the profile, and any other integer, such as 2, divides
  // neither.
  config.flat_mode = flat_mode == 0   ? FlatMode::divide_frames
                     : flat_mode == 1 ? FlatMode::divide_profile
                                      : FlatMode::neither;
  config.smile_radius = keys.number("smile_radius", not_a_number("smile_radius")).value_or(0.0);
  config.memory_limit = keys.number("memory_limit", not_a_number("memory_limit"));
  // 0, negatives and NaN all fail the test; the MB size must be above 0.
  if (config.memory_limit && !(*config.memory_limit > 0.0))
    stop(message("memory_limit parameter is incorrect: a size in MB above 0."));
}

void read_geometry_and_site(const Keys& keys, Configuration& config) {
  const bool lamp_only = config.calib_mode == CalibMode::lamp_measurement;
  config.posy = keys.integer("posy", not_an_integer("posy"));
  // In lamp_measurement mode (-2) both posy and tilt are mandatory; other modes leave them
  // optional.
  if (lamp_only && !config.posy) stop(message("posy parameter is mandatory if calib_mode = -2."));
  config.tilt = keys.number("tilt", not_a_number("tilt"));
  if (lamp_only && !config.tilt) stop(message("tilt parameter is mandatory if calib_mode = -2."));
  config.slant = keys.number("slant", not_a_number("slant"));
  config.longitude = keys.real("longitude", message("longitude parameter is not a float."));
  config.latitude = keys.real("latitude", message("latitude parameter is not a float."));
  config.altitude = keys.number("altitude", not_a_number("altitude"));
  config.site = keys.text("site", message("site parameter is not a str."));
  config.inst = keys.text("inst", message("instrument parameter is not a string."));
  config.observer = keys.text("observer", message("observer parameter is not a string."));
  const int64_t extension =
      keys.integer("file_extension", message("file_extension parameter is not an int.")).value_or(0);
  // Absent or 0 gives ".fits"; any other integer gives ".fit".
  config.file_extension = extension == 0 ? FileExtension::fits : FileExtension::fit;
  config.fits_ext = config.file_extension == FileExtension::fits ? ".fits" : ".fit";
}

// A section key: the text "header" (the frames' own card) or [x1, x2, y1, y2], 1-based and inclusive.
SectionSource read_section(const Keys& keys, const std::string& key) {
  SectionSource source;
  // An absent key returns the source as default-constructed.
  if (!keys.has(key)) return source;
  const std::string incorrect = message(key + " parameter is incorrect: [x1, x2, y1, y2] of whole numbers from 1, or header.");
  const YAML::Node& node = keys.node(key);
  if (node.IsScalar()) {
    const Scalar value = keys.scalar(key);
    // Only the text "header", in any letter case, is accepted as a scalar.
    if (value.kind != ScalarKind::text || to_lower(value.text) != "header") stop(incorrect);
    source.from_header = true;
    return source;
  }
  if (!node.IsSequence() || node.size() != 4) stop(incorrect);
  std::array<int64_t, 4> bounds{};
  for (std::size_t i = 0; i < 4; ++i) {
    const Scalar item = resolve_scalar(node[i]);
    // Each bound must be a whole number from 1 to 1e9; [1, 2048, 5, 100] passes.
    if (!item.is_whole_number() || item.as_number() < 1 || item.as_number() > 1e9) stop(incorrect);
    bounds[i] = static_cast<int64_t>(item.as_number());
  }
  const Section section{bounds[0], bounds[1], bounds[2], bounds[3]};
  // Equal bounds are allowed, but [10, 5, 1, 100] stops because x1 > x2.
  if (section.x1 > section.x2 || section.y1 > section.y2)
    stop(message(fmt::format("{} parameter is incorrect: [{}, {}, {}, {}] is reversed (x1 <= x2 and y1 <= y2 are "
                             "needed).",
                             key, section.x1, section.x2, section.y1, section.y2)));
  source.given = section;
  return source;
}

// Where the image lies in each frame's file and how it is turned: image_hdu, dispersion_axis and the
// overscan and trim sections.
void read_frame_layout(const Keys& keys, Configuration& config) {
  FrameLayout& layout = config.frame_layout;
  if (keys.has("image_hdu")) {
    const Scalar value = keys.scalar("image_hdu");
    const std::string incorrect =
        message("image_hdu parameter is incorrect: 0 for the primary array, an extension's number or its EXTNAME.");
    // An integer of 0 or more is taken as an HDU number; a non-empty text is taken as an EXTNAME.
    if (value.is_integer()) {
      if (value.as_integer() < 0) stop(incorrect);
      layout.hdu_number = value.as_integer();
    } else if (value.kind == ScalarKind::text) {
      if (value.text.empty()) stop(incorrect);
      layout.hdu_name = value.text;
    } else {
      stop(message("image_hdu parameter is not an HDU number or an EXTNAME."));
    }
  }
  if (const auto axis = keys.integer("dispersion_axis", not_an_integer("dispersion_axis"))) {
    // An absent dispersion_axis leaves the layout's own value.
    if (*axis != 1 && *axis != 2) stop(message("dispersion_axis parameter is incorrect (1 or 2)."));
    layout.dispersion_axis = static_cast<int>(*axis);
  }
  layout.overscan = read_section(keys, "overscan_section");
  layout.trim = read_section(keys, "trim_section");
}

void read_corrections(const Keys& keys, Configuration& config, ConfiguredLists& lists) {
  const CalibMode mode = config.calib_mode;
  config.spectral_shift_wave = keys.number("spectral_shift_wave", not_a_number("spectral_shift_wave"));
  config.spectral_shift_vel = keys.number("spectral_shift_vel", not_a_number("spectral_shift_vel"));
  config.hot_pixels = keys.integer("hot_pixels", message("hot_pixels parameter is not an int.")).value_or(0);
  config.hot_pixels2 = keys.integer("hot_pixels2", message("hot_pixels2 parameter is not an int.")).value_or(0);
  config.cosmic_th = keys.integer("cosmic_th", message("cosmic_th parameter is not an int.")).value_or(25);
  // The degree is one less than the number of coefficients: three coefficients give degree 2.
  if (polynomial_given(mode)) {
    lists.calib_coef = required(keys.list("calib_coef", not_a_list("calibration_coef")),
                                "ERROR: calib_coef not present in configuration file.");
    config.poly_degree = static_cast<int>(lists.calib_coef->size()) - 1;
  }
  // These modes never meet the polynomial_given ones, so poly_degree is set by at most one of the
  // two branches.
  if (fits_polynomial(mode) || mode == CalibMode::absorption_lines || mode == CalibMode::lamp_measurement) {
    config.poly_order = required(keys.integer("poly_order", not_an_integer("poly_order")), mandatory("poly_order"));
    config.poly_degree = static_cast<int>(*config.poly_order);
  }
  const int64_t sky_mode = keys.integer("sky_mode", not_an_integer("sky_mode")).value_or(0);
  config.sky_mode = sky_mode == 1 ? SkyMode::fitted_profiles : SkyMode::band_medians;
  // Absent means 1, which subtracts the sky; any other integer keeps it.
  const int64_t sky_remove = keys.integer("sky_remove", not_an_integer("sky_remove")).value_or(1);
  config.sky_remove = sky_remove == 1 ? SkyRemove::subtract : SkyRemove::keep;
  // power_res is mandatory only in given_polynomial mode.
  if (mode == CalibMode::given_polynomial)
    config.power_res = required(keys.number("power_res", not_a_number("power_res")), mandatory("power_res"));
  lists.norm_wave = keys.list("norm_wave", not_a_list("norm_wave"));
  lists.crop_wave = keys.list("crop_wave", not_a_list("crop_wave"));
  config.bin_factor = keys.number("bin_factor", not_a_number("bin_factor"));
  if (mode == CalibMode::absorption_lines) {
    lists.wavelength2 = required(keys.list("wavelength2", not_a_list("wavelength2")), mandatory("wavelength2"));
    lists.line_pos2 = required(keys.list("line_pos2", not_a_list("line_pos2")), mandatory("pos_line2"));
  }
  if (mode == CalibMode::detector_noise) lists.area = required(keys.list("area", not_a_list("area")), mandatory("area"));
  config.ref_profile_name = keys.text("ref_profile_name", message("ref_profile_name parameter is not a string."));
  if (config.ref_profile_name) {
    config.response_blur =
        required(keys.number("response_blur", not_a_number("calib_response")), mandatory("response_blur"));
    const double blur = *config.response_blur;
    // A whole blur becomes an odd window: 6 gives 7, 7 stays 7, and 4 gives 5. A non-whole blur
    // leaves response_window empty, and check_list_items then stops naming response_blur.
    if (blur == std::trunc(blur) && std::abs(blur) < 1e9) {  // other values are refused with the list checks
      const auto whole = static_cast<int64_t>(blur);
      config.response_window = whole % 2 == 0 ? whole + 1 : whole;
    }
  }
  config.planck = keys.number("planck", not_a_number("planck"));
  config.expand = keys.number("expand", not_a_number("expand"));
}

// The corrections of starlight and the targets' coordinates, a mapping of batch labels to [RA, Dec].
void read_starlight_corrections(const Keys& keys, Configuration& config, ConfiguredLists& lists) {
  // Both default to 0; their 0 to 2 range is enforced in check_starlight_corrections.
  lists.barycentric = keys.integer("barycentric", not_an_integer("barycentric")).value_or(0);
  lists.telluric_zero = keys.integer("telluric_zero", not_an_integer("telluric_zero")).value_or(0);
  if (!keys.has("coordinates")) return;
  const YAML::Node& targets = keys.node("coordinates");
  if (!targets.IsMap()) stop(message("coordinates parameter is not a mapping of targets to [RA, Dec]."));
  for (const auto& entry : targets) {
    // The label is taken before the key check so the message lambda can name it; a non-scalar key
    // then stops just below.
    const std::string label = entry.first.IsScalar() ? entry.first.Scalar() : "";
    const auto incorrect = [&] {
      stop(message("coordinates parameter is incorrect for " + label +
                   ": [RA, Dec] in degrees, RA from 0 to 360 and Dec from -90 to 90."));
    };
    if (!entry.first.IsScalar()) stop(message("coordinates parameter is not a mapping of targets to [RA, Dec]."));
    if (!entry.second.IsSequence() || entry.second.size() != 2) incorrect();
    const Scalar ra = resolve_scalar(entry.second[0]);
    const Scalar dec = resolve_scalar(entry.second[1]);
    // Only integer and real scalars count as numbers here.
    const auto number = [](const Scalar& value) {
      return value.kind == ScalarKind::integer || value.kind == ScalarKind::real;
    };
    if (!number(ra) || !number(dec)) incorrect();
    const std::array<double, 2> position = {ra.as_number(), dec.as_number()};
    // Both bounds are inclusive and NaN fails every test: [83.6, 22.0] passes, while [400, 10]
    // stops.
    if (!(position[0] >= 0.0 && position[0] <= 360.0 && position[1] >= -90.0 && position[1] <= 90.0)) incorrect();
    // A later entry for the same label replaces an earlier one.
    config.coordinates[label] = position;
  }
}

// The keys of observatory nights: the wavelengths' medium and the flat's normalisation.
void read_observatory_keys(const Keys& keys, Configuration& config) {
  if (const auto medium = keys.text("wavelength_medium", message("wavelength_medium parameter is not a string."))) {
    const std::string name = to_lower(*medium);
    // "Air" and "VACUUM" are accepted; an absent key leaves the default medium.
    if (name != "air" && name != "vacuum") stop(message("wavelength_medium parameter is incorrect (air or vacuum)."));
    config.wavelength_medium = name == "air" ? WavelengthMedium::air : WavelengthMedium::vacuum;
  }
  const int64_t normalization =
      keys.integer("flat_normalization", not_an_integer("flat_normalization")).value_or(0);
  // Any value other than 0 or 1 stops the run.
  if (normalization != 0 && normalization != 1) stop(message("flat_normalization parameter is incorrect (0 or 1)."));
  config.flat_normalization = normalization == 1 ? FlatNormalization::spectral_shape : FlatNormalization::none;
}

std::vector<double> numbers(const ConfigList& items) {
  std::vector<double> values;
  values.reserve(items.size());
  // Callers pass only lists already checked to hold numbers, so as_number reads each item
  // directly.
  for (const Scalar& item : items) values.push_back(item.as_number());
  return values;
}

std::optional<std::vector<double>> numbers(const std::optional<ConfigList>& items) {
  if (!items) return std::nullopt;
  return numbers(*items);
}

std::optional<std::array<double, 2>> interval(const std::optional<ConfigList>& items) {
  if (!items) return std::nullopt;
  // Reads only the first two items; it is called only on lists that passed check_interval.
  return std::array<double, 2>{(*items)[0].as_number(), (*items)[1].as_number()};
}

// The checked lists and coded choices as the typed values the stages read.
void take_lists(const ConfiguredLists& lists, Configuration& config) {
  // Values other than 0 and 1 were already refused in check_list_items, so this mapping is
  // complete.
  config.extract_mode = lists.extract_mode == 1 ? ExtractMode::optimal : ExtractMode::standard;
  config.auto_calib_mode = lists.auto_calib_mode == 1 ? AutoCalibMode::any_dispersion : AutoCalibMode::gap_ratio;
  constexpr StarlightCorrection kCorrections[] = {StarlightCorrection::off, StarlightCorrection::applied,
                                                  StarlightCorrection::reported};
  // Indexed with the 0 to 2 values that check_starlight_corrections enforced.
  config.barycentric = kCorrections[lists.barycentric];
  config.telluric_zero = kCorrections[lists.telluric_zero];
  config.auto_calib = interval(lists.auto_calib);
  config.wavelength = numbers(lists.wavelength);
  // Besides the numbers, the text written by list_text is kept for output.
  if (lists.wavelength) config.wavelength_text = list_text(*lists.wavelength);
  config.line_pos = numbers(lists.line_pos);
  config.calib_coef = numbers(lists.calib_coef);
  if (lists.calib_coef) config.calib_coef_text = list_text(*lists.calib_coef);
  config.wavelength2 = numbers(lists.wavelength2);
  config.line_pos2 = numbers(lists.line_pos2);
  if (lists.area) {
    const ConfigList& area = *lists.area;
    config.area = PixelArea{static_cast<int64_t>(area[0].as_number()), static_cast<int64_t>(area[1].as_number()),
                            static_cast<int64_t>(area[2].as_number()), static_cast<int64_t>(area[3].as_number())};
  }
  const ConfigList& sky = lists.sky;
  // The casts rely on all_whole having bounded every sky value to whole numbers within 1e9.
  config.sky = SkyZone{static_cast<int64_t>(sky[0].as_number()), static_cast<int64_t>(sky[1].as_number()),
                       static_cast<int64_t>(sky[2].as_number()), static_cast<int64_t>(sky[3].as_number())};
  if (lists.xlimit) {
    config.xlimit = ColumnRange{static_cast<int64_t>((*lists.xlimit)[0].as_number()),
                                static_cast<int64_t>((*lists.xlimit)[1].as_number())};
  }
  config.clean_wave = numbers(lists.clean_wave);
  config.clean_wide = numbers(lists.clean_wide);
  config.norm_wave = interval(lists.norm_wave);
  config.crop_wave = interval(lists.crop_wave);
}

}  // namespace

// Integers and reals are written by shortest, texts as they stand, then joined by join_list.
std::string list_text(const ConfigList& items) {
  std::vector<std::string> texts;
  for (const Scalar& item : items) {
    if (item.is_integer()) texts.push_back(shortest(item.as_integer()));
    else if (item.kind == ScalarKind::real) texts.push_back(shortest(item.real));
    else texts.push_back(item.text);
  }
  return join_list(texts);
}

std::string configuration_file_name(const std::string& current_folder, const std::string& name) {
  // A folder "run" and a name "night" give "run/_configuration/night.yaml".
  return current_folder + "/_configuration/" + name + ".yaml";
}

Configuration validate_configuration(const YAML::Node& root, const std::string& configuration_file,
                                     const std::string& text) {
  if (!root.IsMap()) {
    stop(message("the configuration file " + configuration_file + " does not hold a mapping of keys."));
  }
  const Keys keys(root);
  Configuration config;
  config.configuration_file = configuration_file;
  // copy_text keeps the text it is given, which from read_configuration is the tab-free text.
  config.copy_text = text;
  ConfiguredLists lists;
  read_files_and_calibration(keys, config, lists);
  read_filters_and_extraction(keys, config, lists);
  read_geometry_and_site(keys, config);
  read_frame_layout(keys, config);
  read_corrections(keys, config, lists);
  read_starlight_corrections(keys, config, lists);
  read_observatory_keys(keys, config);
  // The checks must precede take_lists, which indexes and casts the lists without testing them
  // again.
  run_cross_checks(config, lists);
  check_list_items(config, lists);
  take_lists(lists, config);
  // The lamp reference is built last, from both the typed fields and the raw lists.
  config.reference_lines = lamp_reference(config, lists);
  return config;
}

Configuration read_configuration(const std::string& configuration_file, std::ostream& out) {
  // The parent folder gets a trailing '/' so that clean_yaml can place its temporary file beside
  // the configuration.
  const std::string folder = std::filesystem::path(configuration_file).parent_path().string() + "/";
  const auto text = clean_yaml(folder, configuration_file, out);
  file_exist(configuration_file);
  std::string problem;
  const auto root = parse_yaml(text.value_or(""), problem);
  if (!root) {
    stop_lines({"CONFIGURATION FILE: Error while parsing configuration file: " + configuration_file, problem});
  }
  // Unknown keys only warn, and the warnings are printed before any validation stops the run.
  for (const std::string& warning : unknown_key_warnings(*root)) out << warning << '\n';
  return validate_configuration(*root, configuration_file, *text);
}

}  // namespace corvane
