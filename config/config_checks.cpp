/*
 * Checks the configuration's lists and values after they are read and before take_lists turns them
 * into typed values. run_cross_checks tests the referenced files, sky, xlimit, the wavelength
 * intervals and the clean lists against one another. check_list_items tests finiteness, item types
 * and the coded choices, then calls check_ranges and check_starlight_corrections. Each check stops
 * the run at the first failure with a message naming the parameter. take_lists indexes these lists
 * and casts their numbers to integers relying on these checks, so sizes and bounds here must stay
 * in step with it.
 */
#include "config/detail/config_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/constants.hpp"
#include "core/files.hpp"
#include "core/run_stop.hpp"

namespace corvane::config::detail {
namespace {

// True for an empty list, so callers test the size separately wherever it matters.
bool all_numbers(const ConfigList& items) {
  return std::all_of(items.begin(), items.end(), [](const Scalar& item) { return item.is_number(); });
}

// Whole numbers of the range the stages compute rows and columns in: beyond it no frame exists,
// and the conversion to an integer would not be defined.
constexpr double kLargestWholeNumber = 1e9;


// 2048 passes; 2.5 fails as not whole and 2e9 fails as beyond 1e9. An empty list passes.
bool all_whole(const ConfigList& items) {
  return std::all_of(items.begin(), items.end(), [](const Scalar& item) {
    return item.is_whole_number() && std::abs(item.as_number()) <= kLargestWholeNumber;
  });
}

// Every number of a list is finite.
void check_finite(const std::optional<ConfigList>& items, const std::string& name) {
  // Absent lists pass. Text items are left to the type checks that come later.
  if (!items) return;
  for (const Scalar& item : *items) {
    if (item.is_number() && !std::isfinite(item.as_number())) {
      stop("CONFIGURATION ERROR: " + name + " parameter is not a finite number.");
    }
  }
}

// Callers index a list right after calling this on a bad size, so this call must not return.
void incorrect(const std::string& name) { stop("CONFIGURATION ERROR: " + name + " parameter is incorrect."); }

// An interval [w1, w2] of two numbers with w1 < w2.
void check_interval(const ConfigList& items, const std::string& name) {
  // [4000, 7000] passes. [7000, 4000], [5000, 5000] and a list of three items stop.
  if (items.size() != 2 || !all_numbers(items) || !(items[0].as_number() < items[1].as_number())) incorrect(name);
}

// Values that become whole numbers of rows, columns or header cards, and the site's coordinates:
// within the range where they mean something, so that no conversion overflows.
void check_ranges(const Configuration& config) {
  // Absent values pass. A present NaN fails, since no comparison with it is true.
  const auto beyond = [](const std::optional<double>& value, double low, double high) {
    return value && !(*value >= low && *value <= high);
  };
  if (beyond(config.latitude, -90.0, 90.0)) incorrect("latitude");
  if (beyond(config.longitude, -360.0, 360.0)) incorrect("longitude");
  if (beyond(config.altitude, -1e6, 1e6)) incorrect("altitude");
  if (beyond(config.expand, 1.0, 65535.0)) incorrect("expand");
  if (beyond(config.power_res, -1e12, 1e12)) incorrect("power_res");
  // Only the upper bound of poly_order is here; its lower bound of 1 is in check_list_items.
  if (config.poly_order && *config.poly_order > 100) incorrect("poly_order");
  // posy.value_or(0) lets an absent posy pass the bound.
  const std::pair<int64_t, const char*> whole_values[] = {{config.bin_size, "bin_size"},
                                                          {config.search_wide, "search_wide"},
                                                          {config.kernel_size, "kernel_size"},
                                                          {config.posy.value_or(0), "posy"}};
  for (const auto& [value, name] : whole_values) {
    if (value < -kLargestWholeNumber || value > kLargestWholeNumber) incorrect(name);
  }
  // A band of no rows extracts a spectrum of zeros, and the lamp profile with it; the extraction of the
  // target's profiles sums 2 × int(bin_size / 2) rows.
  const int64_t fewest_rows = measurement_only(config.calib_mode) ? 1 : 2;
  if (config.bin_size < fewest_rows) {
    stop(fmt::format("CONFIGURATION ERROR: bin_size parameter is incorrect: the extraction needs at least {} row{}.",
                     fewest_rows, fewest_rows == 1 ? "" : "s"));
  }
  // At the speed of light the shifted wavelengths leave every spectrum (λ − v/c·λ reaches 0 or 2λ).
  if (config.spectral_shift_vel && !(std::abs(*config.spectral_shift_vel) < kSpeedOfLight)) {
    stop(
        "CONFIGURATION ERROR: spectral_shift_vel parameter is incorrect: a velocity must lie below the speed of light "
        "(299792.458 km/s).");
  }
}

// The corrections of starlight: their modes, and the site that the barycentric correction needs.
void check_starlight_corrections(const Configuration& config, const ConfiguredLists& lists) {
  // Only 0, 1 and 2 pass. take_lists indexes a three-item table with these values, so this check
  // must run before it.
  if (lists.barycentric < 0 || lists.barycentric > 2) {
    stop("CONFIGURATION ERROR: barycentric parameter is incorrect (0, 1 or 2).");
  }
  if (lists.telluric_zero < 0 || lists.telluric_zero > 2) {
    stop("CONFIGURATION ERROR: telluric_zero parameter is incorrect (0, 1 or 2).");
  }
  // Only the barycentric correction needs the site; telluric_zero alone asks for none of it.
  if (lists.barycentric == 0) return;
  const std::pair<bool, const char*> site[] = {{config.longitude.has_value(), "longitude"},
                                               {config.latitude.has_value(), "latitude"},
                                               {config.altitude.has_value(), "altitude"}};
  // The first missing value, in the order longitude, latitude, altitude, is the one named.
  for (const auto& [given, name] : site) {
    if (!given) {
      stop(
          fmt::format("CONFIGURATION ERROR: {} parameter is mandatory if barycentric = {}.", name, lists.barycentric));
    }
  }
}

}  // namespace

void run_cross_checks(const Configuration& config, const ConfiguredLists& lists) {
  const std::string& folder = config.working_folder;
  // An empty instrumental_response means none is used; a given name, like the reference profile's,
  // must exist with the FITS extension.
  if (!config.instrumental_response.empty()) file_exist(folder + config.instrumental_response + config.fits_ext);
  if (config.ref_profile_name) file_exist(folder + *config.ref_profile_name + config.fits_ext);
  // The size is tested first because the checks below read xlimit[0] and xlimit[1].
  if (lists.xlimit && lists.xlimit->size() != 2) incorrect("xlimit");
  const ConfigList& sky = lists.sky;
  if (sky.size() != 4 || !all_whole(sky)) incorrect("sky");
  // The first pair is given high then low and the second low then high: [10, 5, 20, 30] passes
  // because 5 < 10 and 20 < 30.
  if (!(sky[1].as_number() < sky[0].as_number()) || !(sky[2].as_number() < sky[3].as_number())) incorrect("sky");
  if (lists.xlimit) {
    const ConfigList& xlimit = *lists.xlimit;
    // [100, 1900] passes; [1900, 100] or a non-whole bound stops.
    if (!all_whole(xlimit) || !(xlimit[0].as_number() < xlimit[1].as_number())) incorrect("xlimit");
  }
  if (lists.norm_wave) check_interval(*lists.norm_wave, "norm_wave");
  if (lists.crop_wave) check_interval(*lists.crop_wave, "crop_wave");
  if (lists.norm_wave && lists.crop_wave) {
    const ConfigList& norm = *lists.norm_wave;
    const ConfigList& crop = *lists.crop_wave;
    // Both lists already passed check_interval. With crop [4000, 7000], norm [5000, 5500] passes
    // and norm [3900, 5500] stops.
    if (!(crop[0].as_number() <= norm[0].as_number() && norm[1].as_number() <= crop[1].as_number())) {
      stop("CONFIGURATION ERROR: norm parameter is incorrect relative to crop_wave parameter values.");
    }
  }
  if (lists.clean_wave && !lists.clean_wide) stop("CONFIGURATION ERROR: clean_wide parameter is mandatory.");
  if (lists.clean_wide && !lists.clean_wave) stop("CONFIGURATION ERROR: clean_wave parameter is mandatory.");
  // By the two checks above, both lists are present here; three wavelengths to clean need three
  // widths.
  if (lists.clean_wave && lists.clean_wave->size() != lists.clean_wide->size()) {
    stop("CONFIGURATION ERROR: size of clean_wave and clean_wide parameters are not the same.");
  }
}

void check_list_items(const Configuration& config, const ConfiguredLists& lists) {
  const std::pair<const std::optional<ConfigList>*, const char*> all_lists[] = {
      {&lists.auto_calib, "auto_calib"}, {&lists.wavelength, "wavelength"},   {&lists.line_pos, "line_pos"},
      {&lists.calib_coef, "calib_coef"}, {&lists.wavelength2, "wavelength2"}, {&lists.line_pos2, "line_pos2"},
      {&lists.clean_wave, "clean_wave"}, {&lists.clean_wide, "clean_wide"},   {&lists.norm_wave, "norm_wave"},
      {&lists.crop_wave, "crop_wave"}};
  // Finiteness is checked on all ten lists first, so a .nan item stops with "not a finite number"
  // before any type check.
  for (const auto& [list, name] : all_lists) check_finite(*list, name);
  // extract_mode was read as any integer and used to require noise and gain; only here are values
  // other than 0 and 1 refused.
  if (lists.extract_mode != 0 && lists.extract_mode != 1) incorrect("extract_mode");
  // The adaptive median needs an odd window with a centre and neighbours.
  if (config.kernel_size < 0 && (config.kernel_size % 2 == 0 || config.kernel_size > -3)) incorrect("kernel_size");
  if (lists.auto_calib) check_interval(*lists.auto_calib, "auto_calib");
  if (lists.auto_calib_mode != 0 && lists.auto_calib_mode != 1) incorrect("auto_calib_mode");
  const std::pair<const std::optional<ConfigList>*, const char*> number_lists[] = {
      {&lists.wavelength, "wavelength"}, {&lists.line_pos, "line_pos"},     {&lists.calib_coef, "calib_coef"},
      {&lists.clean_wave, "clean_wave"}, {&lists.clean_wide, "clean_wide"}, {&lists.wavelength2, "wavelength2"},
      {&lists.line_pos2, "line_pos2"}};
  for (const auto& [list, name] : number_lists) {
    // A text item in any of these lists stops the run with that list's name.
    if (*list && !all_numbers(**list)) incorrect(name);
  }
  // A dispersion polynomial needs at least a first-power coefficient.
  if (lists.calib_coef && lists.calib_coef->size() < 2) incorrect("calib_coef");
  // Together with the cap in check_ranges, this keeps poly_order between 1 and 100.
  if (config.poly_order && *config.poly_order < 1) incorrect("poly_order");
  // take_lists casts the four area values to integers without further checks.
  if (lists.area && (lists.area->size() != 4 || !all_whole(*lists.area))) incorrect("area");
  if (config.bin_factor) {
    const double factor = *config.bin_factor;
    // 2 passes; 1.5, 0 and 1e9 stop.
    if (!(factor >= 1 && factor < 1e9 && factor == std::trunc(factor))) incorrect("bin_factor");
  }
  // response_window is the odd window made from response_blur and stays absent when the blur was
  // not whole; either case, or a window below 5, stops naming response_blur. A blur of 4 gives 5
  // and passes, while 3 stops.
  if (config.ref_profile_name && (!config.response_window || *config.response_window < 5)) incorrect("response_blur");
  // The ranges come after the type checks, so they only see values of the right kind.
  check_ranges(config);
  check_starlight_corrections(config, lists);
}

}  // namespace corvane::config::detail
