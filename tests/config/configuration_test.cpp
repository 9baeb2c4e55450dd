/*
 * Checks how validate turns configuration text into a Configuration and which message stops it
 * when a key is wrong. Each table case gives lines to set and keys to drop, passes them to the
 * fixture's text, and expects either that exact message or a validated result. Later tests show
 * what validation does not check: keys that the chosen modes never read, the order in which
 * cross-checks and mandatory keys are tried, defaults and derived fields, and the starlight
 * corrections with their site and target coordinates. File checks rely on the fixture's temporary
 * folder, so some tests first write the spectrum file that validation looks for.
 */
#include "config/configuration.hpp"

#include <gtest/gtest.h>

#include <map>

#include "config/configuration_fixture.hpp"
#include "core/version.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::ConfigurationTest;
using testing::expect_stop;
using testing::TempFolder;

// One table row: the trace name, the "key: value" lines handed to text, the keys dropped from it,
// and the expected stop message; in cross_checks_in_order a null message marks a case that instead
// expects a missing spectrum file.
struct MessageCase {
  const char* name;
  // Some rows also set the keys that make the tested key read at all, such as extract_mode: 1
  // before noise and gain.
  std::vector<std::string> set;
  // Keys removed from the text, used to test a mandatory key's absence.
  std::vector<std::string> drop;
  const char* message;
};

// A value of the wrong kind stops validation for each key. An integer-looking real (bin_size:
// 5.0), a quoted digit ('1'), an empty value (gain:) and a list in place of a scalar are each
// refused.
TEST_F(ConfigurationTest, every_key_refuses_a_wrong_type) {
  const MessageCase cases[] = {
      {"working_path", {"working_path: 12"}, {}, "CONFIGURATION ERROR: path parameter is not a string."},
      {"version", {"version: one"}, {}, "CONFIGURATION ERROR: version parameter is not an integer."},
      {"auto_calib", {"auto_calib: 5000"}, {}, "CONFIGURATION ERROR: auto_calib parameter is not a list."},
      {"auto_calib_th", {"auto_calib_th: high"}, {}, "CONFIGURATION ERROR: auto_calib_th parameter is not a number."},
      {"sky", {"sky: 30"}, {}, "CONFIGURATION ERROR: sky parameter is not a list."},
      {"bin_size", {"bin_size: 5.0"}, {}, "CONFIGURATION ERROR: bin_size parameter is not an integer."},
      {"xlimit", {"xlimit: 100"}, {}, "CONFIGURATION ERROR: xlimit parameter is not a list."},
      {"wavelength", {"wavelength: 6000"}, {}, "CONFIGURATION ERROR: wavelength parameter is not a list."},
      {"line_pos", {"line_pos: 120"}, {}, "CONFIGURATION ERROR: line_pos parameter is not a list."},
      {"kernel_size", {"kernel_size: 3.0"}, {}, "CONFIGURATION ERROR: median_size parameter is not an integer."},
      {"sigma_gauss", {"sigma_gauss: wide"}, {}, "CONFIGURATION ERROR: sigma_gauss parameter is not a number."},
      {"extract_mode", {"extract_mode: '1'"}, {}, "CONFIGURATION ERROR: extract_mode parameter is not an integer."},
      {"noise",
       {"extract_mode: 1", "noise: low", "gain: 1.5"},
       {},
       "CONFIGURATION ERROR: noise parameter is not a number."},
      {"gain", {"extract_mode: 1", "noise: 8", "gain:"}, {}, "CONFIGURATION ERROR: gain parameter is not a number."},
      {"instrumental_response",
       {"instrumental_response: 3"},
       {},
       "CONFIGURATION ERROR: response_name parameter is not a string."},
      {"check_mode", {"check_mode: [1]"}, {}, "CONFIGURATION ERROR: check_mode parameter is not an integer."},
      {"auto_calib_mode",
       {"auto_calib_mode: 1.0"},
       {},
       "CONFIGURATION ERROR: auto_calib_mode parameter is not an integer."},
      {"search_wide", {"search_wide: 50.0"}, {}, "CONFIGURATION ERROR: search_wide parameter is not an integer."},
      {"clean_wave", {"clean_wave: 6563"}, {}, "CONFIGURATION ERROR: clean_wave parameter is not a list."},
      {"clean_wide", {"clean_wide: 4"}, {}, "CONFIGURATION ERRROR: clean_wide parameter is not a list."},
      {"batch_name", {"batch_name: 7"}, {}, "CONFIGURATION ERROR: batch_name parameter is not a string."},
      {"flat_mode", {"flat_mode: zero"}, {}, "CONFIGURATION ERROR: flat_mode parameter is not an integer."},
      {"smile_radius", {"smile_radius: big"}, {}, "CONFIGURATION ERROR: smile_radius parameter is not a number."},
      {"memory_limit", {"memory_limit: lots"}, {}, "CONFIGURATION ERROR: memory_limit parameter is not a number."},
      {"posy", {"posy: 120.5"}, {}, "CONFIGURATION ERROR: posy parameter is not an integer."},
      {"tilt", {"tilt: steep"}, {}, "CONFIGURATION ERROR: tilt parameter is not a number."},
      {"slant", {"slant: [0.1]"}, {}, "CONFIGURATION ERROR: slant parameter is not a number."},
      {"longitude", {"longitude: 2"}, {}, "CONFIGURATION ERROR: longitude parameter is not a float."},
      {"latitude", {"latitude: 45"}, {}, "CONFIGURATION ERROR: latitude parameter is not a float."},
      {"altitude", {"altitude: high"}, {}, "CONFIGURATION ERROR: altitude parameter is not a number."},
      {"site", {"site: 12"}, {}, "CONFIGURATION ERROR: site parameter is not a str."},
      {"inst", {"inst: 12"}, {}, "CONFIGURATION ERROR: instrument parameter is not a string."},
      {"observer", {"observer: true"}, {}, "CONFIGURATION ERROR: observer parameter is not a string."},
      {"file_extension", {"file_extension: fit"}, {}, "CONFIGURATION ERROR: file_extension parameter is not an int."},
      {"spectral_shift_wave",
       {"spectral_shift_wave: x"},
       {},
       "CONFIGURATION ERROR: spectral_shift_wave parameter is not a number."},
      {"spectral_shift_vel",
       {"spectral_shift_vel: x"},
       {},
       "CONFIGURATION ERROR: spectral_shift_vel parameter is not a number."},
      {"hot_pixels", {"hot_pixels: 1.5"}, {}, "CONFIGURATION ERROR: hot_pixels parameter is not an int."},
      {"hot_pixels2", {"hot_pixels2: 1.5"}, {}, "CONFIGURATION ERROR: hot_pixels2 parameter is not an int."},
      {"cosmic_th", {"cosmic_th: 25.0"}, {}, "CONFIGURATION ERROR: cosmic_th parameter is not an int."},
      {"calib_coef",
       {"calib_mode: 1", "calib_coef: 1.5", "power_res: 1000"},
       {},
       "CONFIGURATION ERROR: calibration_coef parameter is not a list."},
      {"poly_order", {"poly_order: 2.0"}, {}, "CONFIGURATION ERROR: poly_order parameter is not an integer."},
      {"sky_mode", {"sky_mode: 1.0"}, {}, "CONFIGURATION ERROR: sky_mode parameter is not an integer."},
      {"sky_remove", {"sky_remove: yes"}, {}, "CONFIGURATION ERROR: sky_remove parameter is not an integer."},
      {"power_res",
       {"calib_mode: 1", "calib_coef: [1.5, 5000]", "power_res: high"},
       {},
       "CONFIGURATION ERROR: power_res parameter is not a number."},
      {"norm_wave", {"norm_wave: 6500"}, {}, "CONFIGURATION ERROR: norm_wave parameter is not a list."},
      {"crop_wave", {"crop_wave: 6500"}, {}, "CONFIGURATION ERROR: crop_wave parameter is not a list."},
      {"bin_factor", {"bin_factor: two"}, {}, "CONFIGURATION ERROR: bin_factor parameter is not a number."},
      {"wavelength2",
       {"calib_mode: -1", "wavelength2: 6563", "line_pos2: [1]"},
       {},
       "CONFIGURATION ERROR: wavelength2 parameter is not a list."},
      {"line_pos2",
       {"calib_mode: -1", "wavelength2: [6563]", "line_pos2: 1"},
       {},
       "CONFIGURATION ERROR: line_pos2 parameter is not a list."},
      {"area", {"calib_mode: -3", "area: 4"}, {}, "CONFIGURATION ERROR: area parameter is not a list."},
      {"ref_profile_name",
       {"ref_profile_name: 5"},
       {},
       "CONFIGURATION ERROR: ref_profile_name parameter is not a string."},
      {"response_blur",
       {"ref_profile_name: ref", "response_blur: wide"},
       {},
       "CONFIGURATION ERROR: calib_response parameter is not a number."},
      {"planck", {"planck: hot"}, {}, "CONFIGURATION ERROR: planck parameter is not a number."},
      {"expand", {"expand: tall"}, {}, "CONFIGURATION ERROR: expand parameter is not a number."},
  };
  // SCOPED_TRACE labels any failure with the row's name, since every row shares one assertion.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_message(text(c.set, c.drop), c.message);
  }
}

// Absent mandatory keys, including keys that only one calib_mode or extract_mode makes mandatory.
// An empty working_path counts as absent. A working_path that names no folder is reported with a
// separator appended.
TEST_F(ConfigurationTest, required_keys_stop_when_absent) {
  const MessageCase cases[] = {
      {"working_path", {}, {"working_path"}, "CONFIGURATION ERROR: Working path definition is mandatory."},
      {"working_path_empty", {"working_path: ''"}, {}, "CONFIGURATION ERROR: Working path definition is mandatory."},
      {"sky", {}, {"sky"}, "CONFIGURATION ERROR: sky parameter is mandatory."},
      {"bin_size", {}, {"bin_size"}, "CONFIGURATION ERROR: bin_size parameter is mandatory."},
      {"xlimit", {}, {"xlimit"}, "CONFIGURATION ERROR: xlimit parameter is mandatory."},
      {"wavelength", {}, {"wavelength"}, "CONFIGURATION ERROR: wavelength parameter is mandatory."},
      {"line_pos", {}, {"line_pos"}, "CONFIGURATION ERROR: line_pos parameter is mandatory."},
      {"noise", {"extract_mode: 1", "gain: 1.5"}, {}, "CONFIGURATION ERROR: noise parameter is mandatory."},
      {"gain", {"extract_mode: 1", "noise: 8"}, {}, "CONFIGURATION ERROR: gain parameter is mandatory."},
      {"posy_mode_-2",
       {"calib_mode: -2"},
       {"xlimit"},
       "CONFIGURATION ERROR: posy parameter is mandatory if calib_mode = -2."},
      {"posy_before_tilt",
       {"calib_mode: -2", "tilt: bad"},
       {},
       "CONFIGURATION ERROR: posy parameter is mandatory if calib_mode = -2."},
      {"tilt_mode_-2",
       {"calib_mode: -2", "posy: 200"},
       {},
       "CONFIGURATION ERROR: tilt parameter is mandatory if calib_mode = -2."},
      {"calib_coef_mode_2", {"calib_mode: 2"}, {}, "ERROR: calib_coef not present in configuration file."},
      {"poly_order_mode_3",
       {"calib_mode: 3"},
       {"poly_order"},
       "CONFIGURATION ERROR: poly_order parameter is mandatory."},
      {"power_res_mode_1",
       {"calib_mode: 1", "calib_coef: [1.5, 5000]"},
       {},
       "CONFIGURATION ERROR: power_res parameter is mandatory."},
      {"wavelength2",
       {"calib_mode: -1", "line_pos2: [1]"},
       {},
       "CONFIGURATION ERROR: wavelength2 parameter is mandatory."},
      {"line_pos2",
       {"calib_mode: -1", "wavelength2: [6563]"},
       {},
       "CONFIGURATION ERROR: pos_line2 parameter is mandatory."},
      {"area", {"calib_mode: -3"}, {}, "CONFIGURATION ERROR: area parameter is mandatory."},
      {"response_blur", {"ref_profile_name: ref"}, {}, "CONFIGURATION ERROR: response_blur parameter is mandatory."},
      {"working_folder_missing", {"working_path: /no/such/folder"}, {}, "ERROR: Path /no/such/folder/ not found."},
  };
  // The posy rows show that mode -2 does not need xlimit, and that posy is checked before tilt is
  // parsed, so tilt: bad still yields the posy message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_message(text(c.set, c.drop), c.message);
  }
}

// A wrongly typed key is never reported when no read of it happens. In mode 0 that covers noise
// and gain without extract_mode: 1, calib_coef and power_res, area outside mode -3, and
// response_blur without ref_profile_name.
TEST_F(ConfigurationTest, keys_not_read_in_a_mode_are_not_tested) {
  // Each configuration holds a wrongly typed key that its mode never reads.
  const std::vector<std::string> accepted[] = {
      {"calib_mode: 1", "calib_coef: [1.5, 5000]", "power_res: 1000", "wavelength: 5", "poly_order: x"},
      {"calib_mode: -2", "posy: 200", "tilt: 0.3", "xlimit: 5"},
      {"calib_mode: 0", "noise: x", "gain: x", "calib_coef: 3", "power_res: x", "area: 1", "response_blur: x"},
      {"calib_mode: 0", "auto_calib: [5800, 7000]", "wavelength: 3"},
  };
  for (const auto& set : accepted) {
    // The trace names the first and last line of the set, enough to tell the four configurations
    // apart.
    SCOPED_TRACE(set.front() + " " + set.back());
    EXPECT_NO_THROW((void)validate(text(set)));
  }
  // Mode 1 may go without wavelength; line_pos may be absent only with auto_calib.
  EXPECT_NO_THROW(
      (void)validate(text({"calib_mode: 1", "calib_coef: [1.5, 5000]", "power_res: 1000"}, {"wavelength"})));
  // With auto_calib given, neither line_pos nor wavelength is required.
  EXPECT_NO_THROW((void)validate(text({"auto_calib: [5800, 7000]"}, {"line_pos", "wavelength"})));
}

// Each cross-check, run after every key has its type, in the order the cases name. C3_before_C4
// breaks both xlimit and sky and expects only the xlimit message.
TEST_F(ConfigurationTest, cross_checks_in_order) {
  // C5 reverses one pair relative to the form [30, 10, 10, 30] used elsewhere: [10, 30] swaps the
  // first pair, and [30, 30] makes the second pair equal. C8 shows that equal bounds are refused.
  const MessageCase cases[] = {
      {"C1_response_file", {"instrumental_response: resp"}, {}, nullptr},
      {"C2_reference_file", {"ref_profile_name: ref", "response_blur: 10"}, {}, nullptr},
      {"C3_xlimit_count", {"xlimit: [1, 2, 3]"}, {}, "CONFIGURATION ERROR: xlimit parameter is incorrect."},
      {"C4_sky_count", {"sky: [30, 10, 10]"}, {}, "CONFIGURATION ERROR: sky parameter is incorrect."},
      {"C5_sky_lower", {"sky: [10, 30, 10, 30]"}, {}, "CONFIGURATION ERROR: sky parameter is incorrect."},
      {"C5_sky_upper", {"sky: [30, 10, 30, 30]"}, {}, "CONFIGURATION ERROR: sky parameter is incorrect."},
      {"C6_xlimit_order", {"xlimit: [900, 100]"}, {}, "CONFIGURATION ERROR: xlimit parameter is incorrect."},
      {"C7_norm_order", {"norm_wave: [6600, 6500]"}, {}, "CONFIGURATION ERROR: norm_wave parameter is incorrect."},
      {"C8_crop_order", {"crop_wave: [6600, 6600]"}, {}, "CONFIGURATION ERROR: crop_wave parameter is incorrect."},
      {"C9_norm_in_crop",
       {"norm_wave: [6500, 6600]", "crop_wave: [6550, 6700]"},
       {},
       "CONFIGURATION ERROR: norm parameter is incorrect relative to crop_wave parameter values."},
      {"C10_clean_wide", {"clean_wave: [6563]"}, {}, "CONFIGURATION ERROR: clean_wide parameter is mandatory."},
      {"C11_clean_wave", {"clean_wide: [4]"}, {}, "CONFIGURATION ERROR: clean_wave parameter is mandatory."},
      {"C12_clean_sizes",
       {"clean_wave: [6563, 5890]", "clean_wide: [4]"},
       {},
       "CONFIGURATION ERROR: size of clean_wave and clean_wide parameters are not the same."},
      {"C3_before_C4", {"xlimit: [1]", "sky: [1]"}, {}, "CONFIGURATION ERROR: xlimit parameter is incorrect."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.message) {
      expect_message(text(c.set, c.drop), c.message);
      continue;
    }
    // C1 and C2 name the missing spectrum file.
    const std::string base = c.set.front().substr(c.set.front().find(' ') + 1);
    expect_message(text(c.set, c.drop), "ERROR: File " + folder_.path() + base + ".fits not found.");
    // Once the file exists, the same text must validate, which proves the missing file was the
    // only fault.
    folder_.write(base + ".fits", "x");
    EXPECT_NO_THROW((void)validate(text(c.set, c.drop)));
  }
  // Norm bounds equal to the crop's lower bound are accepted, and an empty instrumental_response
  // triggers no file lookup.
  EXPECT_NO_THROW(
      (void)validate(text({"norm_wave: [6550, 6600]", "crop_wave: [6550, 6700]", "instrumental_response: ''"})));
}

TEST_F(ConfigurationTest, values_defaults_and_derived_values) {
  // The edited configuration below sets file_extension: 1 and ref_profile_name: ref, so validation
  // looks for ref.fit.
  folder_.write("ref.fit", "x");
  // With nothing set, the defaults read back, and copy_text keeps the exact text that was
  // validated.
  const Configuration defaults = validate(text());
  EXPECT_EQ(defaults.working_folder, folder_.path());
  EXPECT_EQ(defaults.fits_ext, ".fits");
  EXPECT_EQ(defaults.batch_name, "object");
  EXPECT_EQ(defaults.calib_mode, CalibMode::lamp_fit);
  EXPECT_EQ(defaults.poly_degree, 2);
  EXPECT_EQ(defaults.search_wide, 50);
  EXPECT_EQ(defaults.cosmic_th, 25);
  EXPECT_TRUE(defaults.subtracts_sky());
  EXPECT_EQ(defaults.sampling_factor, 2.0);
  EXPECT_TRUE(defaults.instrumental_response.empty());
  EXPECT_TRUE(defaults.slant_measured());
  EXPECT_TRUE(defaults.trace_row_measured());
  EXPECT_EQ(defaults.copy_text, text());

  // The working folder gains its separator; a key's case does not matter, and the later of two wins.
  const std::string bare = folder_.path().substr(0, folder_.path().size() - 1);
  // Calib_Mode: 2 is followed by CALIB_MODE: 1, so mode 1 (given_polynomial) is the one kept.
  // gain: true is accepted because extract_mode stays at its default and gain is never read.
  const Configuration edited = validate(text(
      {"working_path: " + bare, "Calib_Mode: 2", "CALIB_MODE: 1", "calib_coef: [0.0001, 1.5, 5000]", "power_res: 1000",
       "file_extension: 1", "longitude: 2.0", "ref_profile_name: ref", "response_blur: 10", "gain: true"}));
  EXPECT_EQ(edited.working_folder, folder_.path());
  EXPECT_EQ(edited.calib_mode, CalibMode::given_polynomial);
  EXPECT_EQ(edited.poly_degree, 2);  // from calib_coef in mode 1
  EXPECT_EQ(edited.fits_ext, ".fit");
  // longitude: 2.0 is accepted while longitude: 2 is refused as not a float, so the written form
  // matters and not only the value.
  EXPECT_EQ(edited.longitude, 2.0);
  // response_blur: 10 yields a window of 11.
  EXPECT_EQ(edited.response_window, 11);
  EXPECT_FALSE(edited.slant_measured());
  EXPECT_EQ(edited.slant_angle(), 0.0);
}

TEST_F(ConfigurationTest, lists_print_as_written_numbers) {
  const Configuration config =
      validate(text({"calib_mode: 1", "calib_coef: [2.5e-05, 1.5, 5000, 0.0001, 3.0]", "power_res: 1000"}));
  // calib_coef_text keeps each number as written, without reformatting such as 2.5e-05 or 3.0.
  EXPECT_EQ(config.calib_coef_text, "2.5e-05, 1.5, 5000, 0.0001, 3.0");
}

// An even response_blur rises by one (10 to 11), and an odd one is kept (11 stays 11).
TEST_F(ConfigurationTest, response_window_is_made_odd) {
  folder_.write("ref.fits", "x");
  EXPECT_EQ(validate(text({"ref_profile_name: ref", "response_blur: 10"})).response_window, 11);
  EXPECT_EQ(validate(text({"ref_profile_name: ref", "response_blur: 11"})).response_window, 11);
}

TEST_F(ConfigurationTest, version_key_ends_the_run_after_the_working_folder) {
  // version: 1 stops after printing the version line; version: 0 stops with nothing printed. The
  // two calls differ in expect_stop's last argument.
  expect_stop([&] { (void)validate(text({"version: 1"})); }, {std::string("Version : ") + kVersionText}, 1, true);
  expect_stop([&] { (void)validate(text({"version: 0"})); }, {}, 1, false);
  // A missing working folder is reported before the version key ends the run.
  expect_message(text({"version: 1", "working_path: /no/such/folder"}), "ERROR: Path /no/such/folder/ not found.");
}

// Values of the right type that the stages cannot use: values out of range, reals that are not
// finite, whole numbers too large for their field, and values of the wrong form inside a list.
TEST_F(ConfigurationTest, values_the_stages_cannot_use_are_refused) {
  const MessageCase cases[] = {
      {"calib_mode_out_of_range",
       {"calib_mode: 5"},
       {},
       "CONFIGURATION ERROR: calib_mode parameter is incorrect (-3 to 4)."},
      {"calib_mode_text",
       {"calib_mode: zero"},
       {},
       "CONFIGURATION ERROR: calib_mode parameter is incorrect (-3 to 4)."},
      {"extract_mode_2", {"extract_mode: 2"}, {}, "CONFIGURATION ERROR: extract_mode parameter is incorrect."},
      {"adaptive_median_even", {"kernel_size: -4"}, {}, "CONFIGURATION ERROR: kernel_size parameter is incorrect."},
      {"adaptive_median_one", {"kernel_size: -1"}, {}, "CONFIGURATION ERROR: kernel_size parameter is incorrect."},
      {"sky_not_whole", {"sky: [30, 10.5, 10, 30]"}, {}, "CONFIGURATION ERROR: sky parameter is incorrect."},
      {"xlimit_text", {"xlimit: [a, 900]"}, {}, "CONFIGURATION ERROR: xlimit parameter is incorrect."},
      {"norm_wave_three_items", {"norm_wave: [1, 2, 3]"}, {}, "CONFIGURATION ERROR: norm_wave parameter is incorrect."},
      {"auto_calib_one_item", {"auto_calib: [5800]"}, {}, "CONFIGURATION ERROR: auto_calib parameter is incorrect."},
      {"auto_calib_mode_2", {"auto_calib_mode: 2"}, {}, "CONFIGURATION ERROR: auto_calib_mode parameter is incorrect."},
      {"line_pos_text", {"line_pos: [120, x]"}, {}, "CONFIGURATION ERROR: line_pos parameter is incorrect."},
      {"calib_coef_one_item",
       {"calib_mode: 2", "calib_coef: [5000]"},
       {},
       "CONFIGURATION ERROR: calib_coef parameter is incorrect."},
      {"poly_order_zero", {"poly_order: 0"}, {}, "CONFIGURATION ERROR: poly_order parameter is incorrect."},
      {"area_not_whole",
       {"calib_mode: -3", "area: [1, 2, 3, 4.5]"},
       {},
       "CONFIGURATION ERROR: area parameter is incorrect."},
      {"bin_factor_fraction", {"bin_factor: 1.5"}, {}, "CONFIGURATION ERROR: bin_factor parameter is incorrect."},
      {"response_blur_small",
       {"ref_profile_name: ref", "response_blur: 2"},
       {},
       "CONFIGURATION ERROR: response_blur parameter is incorrect."},
      // Reals that are not finite, and values beyond the range of what they mean.
      {"latitude_infinite", {"latitude: -.inf"}, {}, "CONFIGURATION ERROR: latitude parameter is not a finite number."},
      {"longitude_nan", {"longitude: .nan"}, {}, "CONFIGURATION ERROR: longitude parameter is not a finite number."},
      {"slant_infinite", {"slant: -.inf"}, {}, "CONFIGURATION ERROR: slant parameter is not a finite number."},
      {"expand_nan", {"expand: .nan"}, {}, "CONFIGURATION ERROR: expand parameter is not a finite number."},
      {"wavelength_item",
       {"wavelength: [5000, .inf, 6000]"},
       {},
       "CONFIGURATION ERROR: wavelength parameter is not a finite number."},
      {"latitude_range", {"latitude: -91.0"}, {}, "CONFIGURATION ERROR: latitude parameter is incorrect."},
      {"longitude_range", {"longitude: 400.5"}, {}, "CONFIGURATION ERROR: longitude parameter is incorrect."},
      {"altitude_huge", {"altitude: 1e308"}, {}, "CONFIGURATION ERROR: altitude parameter is incorrect."},
      {"expand_zero", {"expand: 0"}, {}, "CONFIGURATION ERROR: expand parameter is incorrect."},
      {"sky_huge", {"sky: [1.0e12, 10, 10, 30]"}, {}, "CONFIGURATION ERROR: sky parameter is incorrect."},
      {"poly_order_huge", {"poly_order: 1000"}, {}, "CONFIGURATION ERROR: poly_order parameter is incorrect."},
      {"bin_size_huge", {"bin_size: 9000000000000000000"}, {}, "CONFIGURATION ERROR: bin_size parameter is incorrect."},
      {"memory_limit_zero", {"memory_limit: 0"}, {},
       "CONFIGURATION ERROR: memory_limit parameter is incorrect: a size in MB above 0."},
      {"memory_limit_negative", {"memory_limit: -400"}, {},
       "CONFIGURATION ERROR: memory_limit parameter is incorrect: a size in MB above 0."},
  };
  // ref.fits exists so that the response_blur case reaches the check of its value instead of
  // stopping on the missing reference file.
  folder_.write("ref.fits", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_message(text(c.set, c.drop), c.message);
  }
  // A sequence, an empty text, a comment alone and a bare scalar are each refused. The message
  // names the configuration file by its path in the temporary folder.
  for (const char* not_a_mapping : {"- a\n- b\n", "", "# only a comment\n", "just text\n"}) {
    SCOPED_TRACE(not_a_mapping);
    expect_message(not_a_mapping, "CONFIGURATION ERROR: the configuration file " + folder_.path() +
                                      "_configuration/default.yaml does not hold a mapping of keys.");
  }
  // A YAML complex key (a sequence used as a key) is refused because keys must be text.
  expect_message("? [a, b]\n: 1\n", "CONFIGURATION ERROR: a configuration key is not a text.");
}

// Each choice that a key gives by number takes its name; where the key names no other value, any
// other number takes the last choice, as it always did.
TEST_F(ConfigurationTest, coded_choices_take_their_names) {
  // A configuration text and a predicate that the validated Configuration must satisfy.
  struct Case {
    std::vector<std::string> set;
    bool (*holds)(const Configuration&);
  };
  // The first case checks every default in one predicate. The others show that a value the key
  // does not name falls to the last choice: flat_mode 2 and -1 both give neither, and
  // file_extension -4 gives fit.
  const Case cases[] = {
      {{}, [](const Configuration& c) {
         return !c.optimal_extraction() && !c.identifies_at_any_dispersion() && c.flat_divides_frames() &&
                !c.flat_profile_divides_spectrum() && c.subtracts_sky() && !c.fitted_sky() && !c.normalizes_flat() &&
                !c.check_trail() && c.file_extension == FileExtension::fits && c.fits_ext == ".fits" &&
                c.barycentric == StarlightCorrection::off && c.telluric_zero == StarlightCorrection::off;
       }},
      {{"extract_mode: 1", "noise: 10", "gain: 2"}, [](const Configuration& c) { return c.optimal_extraction(); }},
      {{"auto_calib_mode: 1"}, [](const Configuration& c) { return c.identifies_at_any_dispersion(); }},
      {{"flat_mode: 1"},
       [](const Configuration& c) { return c.flat_profile_divides_spectrum() && !c.flat_divides_frames(); }},
      {{"flat_mode: 2"}, [](const Configuration& c) { return c.flat_mode == FlatMode::neither; }},
      {{"flat_mode: -1"}, [](const Configuration& c) { return c.flat_mode == FlatMode::neither; }},
      {{"sky_remove: 0"}, [](const Configuration& c) { return !c.subtracts_sky(); }},
      {{"sky_remove: 2"}, [](const Configuration& c) { return !c.subtracts_sky(); }},
      {{"sky_mode: 1"}, [](const Configuration& c) { return c.fitted_sky(); }},
      {{"sky_mode: 2"}, [](const Configuration& c) { return !c.fitted_sky(); }},
      {{"flat_normalization: 1"}, [](const Configuration& c) { return c.normalizes_flat(); }},
      {{"check_mode: 1"}, [](const Configuration& c) { return c.check_trail(); }},
      {{"check_mode: 2"}, [](const Configuration& c) { return !c.check_trail(); }},
      {{"file_extension: 1"}, [](const Configuration& c) { return c.fits_ext == ".fit"; }},
      {{"file_extension: -4"}, [](const Configuration& c) { return c.file_extension == FileExtension::fit; }},
      {{"telluric_zero: 1"}, [](const Configuration& c) { return applies(c.telluric_zero); }},
      {{"telluric_zero: 2"},
       [](const Configuration& c) { return measures(c.telluric_zero) && !applies(c.telluric_zero); }},
  };
  // The trace shows the first set line, or "defaults" for the empty case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set.empty() ? "defaults" : c.set.front());
    EXPECT_TRUE(c.holds(validate(text(c.set))));
  }
}

// The corrections of starlight: their modes, the site the barycentric correction needs, and the
// targets' coordinates, each refused with the message that names it.
TEST_F(ConfigurationTest, corrections_of_starlight) {
  // A complete site, appended after the fixture's text, as the barycentric correction requires.
  const std::string site = "longitude: 5.25\nlatitude: 43.75\naltitude: 650\n";
  // Coordinate keys may be quoted to hold spaces, as 'HD 1'. Dec of exactly -90 is accepted, so
  // the bounds include their ends.
  const Configuration config = validate(
      text() + site + "barycentric: 1\ntelluric_zero: 2\ncoordinates: {vega: [279.2347, 38.7837], 'HD 1': [0, -90]}\n");
  EXPECT_EQ(config.barycentric, StarlightCorrection::applied);
  EXPECT_EQ(config.telluric_zero, StarlightCorrection::reported);
  EXPECT_EQ(config.coordinates.size(), 2u);
  EXPECT_EQ(config.coordinates.at("HD 1")[1], -90.0);
  EXPECT_EQ(validate(text()).barycentric, StarlightCorrection::off);

  const std::string incorrect_vega =
      "CONFIGURATION ERROR: coordinates parameter is incorrect for vega: [RA, Dec] in degrees, RA from 0 to 360 "
      "and Dec from -90 to 90.";
  // Each coordinate fault gets the same message naming the target: RA above 360, Dec below -90,
  // NaN, infinity, a quoted number, a boolean, three items, or a scalar in place of a pair.
  const std::pair<std::string, std::string> cases[] = {
      {"barycentric: yes\n", "CONFIGURATION ERROR: barycentric parameter is not an integer."},
      {"barycentric: 3\n", "CONFIGURATION ERROR: barycentric parameter is incorrect (0, 1 or 2)."},
      {"telluric_zero: 1.0\n", "CONFIGURATION ERROR: telluric_zero parameter is not an integer."},
      {"telluric_zero: -1\n", "CONFIGURATION ERROR: telluric_zero parameter is incorrect (0, 1 or 2)."},
      {"coordinates: [1, 2]\n", "CONFIGURATION ERROR: coordinates parameter is not a mapping of targets to [RA, Dec]."},
      {"coordinates: {vega: [361, 0]}\n", incorrect_vega},
      {"coordinates: {vega: [10, -90.5]}\n", incorrect_vega},
      {"coordinates: {vega: [.nan, 0]}\n", incorrect_vega},
      {"coordinates: {vega: [10, .inf]}\n", incorrect_vega},
      {"coordinates: {vega: ['10', 0]}\n", incorrect_vega},
      {"coordinates: {vega: [true, 0]}\n", incorrect_vega},
      {"coordinates: {vega: [10, 0, 0]}\n", incorrect_vega},
      {"coordinates: {vega: 10}\n", incorrect_vega},
  };
  for (const auto& [keys, message] : cases) {
    SCOPED_TRACE(keys);
    expect_message(text() + site + keys, message);
  }
  // The barycentric correction needs the site: each key, in this order.
  expect_message(text() + "barycentric: 1\nlatitude: 43.75\n",
                 "CONFIGURATION ERROR: longitude parameter is mandatory if barycentric = 1.");
  expect_message(text() + "barycentric: 2\nlongitude: 5.25\n",
                 "CONFIGURATION ERROR: latitude parameter is mandatory if barycentric = 2.");
  expect_message(text() + "barycentric: 1\nlongitude: 5.25\nlatitude: 43.75\n",
                 "CONFIGURATION ERROR: altitude parameter is mandatory if barycentric = 1.");
  // barycentric: 0 needs no site.
  EXPECT_EQ(validate(text() + "barycentric: 0\n").barycentric, StarlightCorrection::off);
}

}  // namespace
}  // namespace corvane
