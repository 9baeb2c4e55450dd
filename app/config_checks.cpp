/*
 * Validates configuration values against one another, and the items of the list keys, once every
 * key has been read. run_cross_checks relates files, intervals and paired keys. check_list_items
 * then checks modes, item types and counts. Both end in stop() with a "CONFIGURATION ERROR:"
 * message, so the first failing check decides which message the user sees. The small helpers test
 * every item of a list, and an empty list passes them.
 */
#include "app/config_checks.hpp"

#include <algorithm>
#include <cmath>

#include "core/files.hpp"
#include "core/run_stop.hpp"

namespace corvane {
namespace {

bool all_numbers(const ConfigList& items) {
  return std::all_of(items.begin(), items.end(), [](const Scalar& item) { return item.is_number(); });
}

bool all_whole(const ConfigList& items) {
  return std::all_of(items.begin(), items.end(), [](const Scalar& item) { return item.is_whole_number(); });
}

void incorrect(const std::string& name) { stop("CONFIGURATION ERROR: " + name + " parameter is incorrect."); }

// An interval [w1, w2] of two numbers with w1 < w2.
void check_interval(const ConfigList& items, const std::string& name) {
  // The size test comes first, so both items exist before they are compared. Equal bounds fail, as
  // does a reversed pair such as [6500, 6400].
  if (items.size() != 2 || !all_numbers(items) || !(items[0].as_number() < items[1].as_number())) incorrect(name);
}

}  // namespace

void run_cross_checks(const Configuration& config, const ConfiguredLists& lists) {
  const std::string& folder = config.working_folder;
  if (!config.instrumental_response.empty()) file_exist(folder + config.instrumental_response + config.fits_ext);
  if (config.ref_profile_name) file_exist(folder + *config.ref_profile_name + config.fits_ext);
  // Only xlimit's count is tested here, before sky. Its items and order are checked after the sky
  // checks.
  if (lists.xlimit && lists.xlimit->size() != 2) incorrect("xlimit");
  const ConfigList& sky = lists.sky;
  if (sky.size() != 4 || !all_whole(sky)) incorrect("sky");
  // The order differs between the two halves. sky[1] must be below sky[0], and sky[2] below
  // sky[3]: [10, 5, 5, 10] passes, while [5, 10, 5, 10] fails.
  if (!(sky[1].as_number() < sky[0].as_number()) || !(sky[2].as_number() < sky[3].as_number())) incorrect("sky");
  if (lists.xlimit) {
    const ConfigList& xlimit = *lists.xlimit;
    if (!all_whole(xlimit) || !(xlimit[0].as_number() < xlimit[1].as_number())) incorrect("xlimit");
  }
  if (lists.norm_wave) check_interval(*lists.norm_wave, "norm_wave");
  if (lists.crop_wave) check_interval(*lists.crop_wave, "crop_wave");
  if (lists.norm_wave && lists.crop_wave) {
    const ConfigList& norm = *lists.norm_wave;
    const ConfigList& crop = *lists.crop_wave;
    // Both bounds are inclusive. With crop_wave [4000, 7000], norm_wave [5000, 6000] passes and
    // [3900, 6000] stops.
    if (!(crop[0].as_number() <= norm[0].as_number() && norm[1].as_number() <= crop[1].as_number())) {
      stop("CONFIGURATION ERROR: norm parameter is incorrect relative to crop_wave parameter values.");
    }
  }
  if (lists.clean_wave && !lists.clean_wide) stop("CONFIGURATION ERROR: clean_wide parameter is mandatory.");
  if (lists.clean_wide && !lists.clean_wave) stop("CONFIGURATION ERROR: clean_wave parameter is mandatory.");
  // clean_wide is dereferenced here only after the check above has stopped when clean_wave came
  // without it.
  if (lists.clean_wave && lists.clean_wave->size() != lists.clean_wide->size()) {
    stop("CONFIGURATION ERROR: size of clean_wave and clean_wide parameters are not the same.");
  }
}

void check_list_items(const Configuration& config, const ConfiguredLists& lists) {
  if (config.extract_mode != 0 && config.extract_mode != 1) incorrect("extract_mode");
  // The adaptive median needs an odd window with a centre and neighbours.
  if (config.kernel_size < 0 && (config.kernel_size % 2 == 0 || config.kernel_size > -3)) incorrect("kernel_size");
  if (lists.auto_calib) check_interval(*lists.auto_calib, "auto_calib");
  if (config.auto_calib_mode != 0 && config.auto_calib_mode != 1) incorrect("auto_calib_mode");
  // Each entry pairs a list with its key name, so one loop checks them all. A key that was not
  // given is skipped.
  const std::pair<const std::optional<ConfigList>*, const char*> number_lists[] = {
      {&lists.wavelength, "wavelength"}, {&lists.line_pos, "line_pos"},     {&lists.calib_coef, "calib_coef"},
      {&lists.clean_wave, "clean_wave"}, {&lists.clean_wide, "clean_wide"}, {&lists.wavelength2, "wavelength2"},
      {&lists.line_pos2, "line_pos2"}};
  for (const auto& [list, name] : number_lists) {
    if (*list && !all_numbers(**list)) incorrect(name);
  }
  // A dispersion polynomial needs at least a first-power coefficient.
  if (lists.calib_coef && lists.calib_coef->size() < 2) incorrect("calib_coef");
  if (config.poly_order && *config.poly_order < 1) incorrect("poly_order");
  if (lists.area && (lists.area->size() != 4 || !all_whole(*lists.area))) incorrect("area");
  if (config.bin_factor) {
    const double factor = *config.bin_factor;
    // The bin factor must be a whole number from 1 to below 1e9: 2.0 passes and 2.5 fails. A NaN
    // fails because every comparison with it is false.
    if (!(factor >= 1 && factor < 1e9 && factor == std::trunc(factor))) incorrect("bin_factor");
  }
  // A reference profile needs a response window of at least 5, and the error is reported under the
  // name response_blur.
  if (config.ref_profile_name && (!config.response_window || *config.response_window < 5)) incorrect("response_blur");
}

}  // namespace corvane
