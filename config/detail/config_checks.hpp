#pragma once
// Checks that relate configuration values to one another, run after every key has been read.

#include "config/configuration.hpp"

namespace corvane::config::detail {

/// The list keys and the coded choices as the configuration file holds them, while they are
/// checked: the stages read the typed values the validation makes of them.
struct ConfiguredLists {
  int64_t extract_mode = 0;
  int64_t auto_calib_mode = 0;
  int64_t barycentric = 0;
  int64_t telluric_zero = 0;
  std::optional<ConfigList> auto_calib;
  std::optional<ConfigList> auto_calib_lamp;   // species names
  std::optional<std::string> auto_calib_list;  // a file of the working folder
  std::optional<ConfigList> wavelength;
  std::optional<ConfigList> line_pos;
  std::optional<ConfigList> calib_coef;
  std::optional<ConfigList> wavelength2;
  std::optional<ConfigList> line_pos2;
  std::optional<ConfigList> area;
  ConfigList sky;
  std::optional<ConfigList> xlimit;
  std::optional<ConfigList> clean_wave;
  std::optional<ConfigList> clean_wide;
  std::optional<ConfigList> norm_wave;
  std::optional<ConfigList> crop_wave;
};

/// The cross-checks of the configuration, in their fixed order; the first failure stops the run.
void run_cross_checks(const Configuration& config, const ConfiguredLists& lists);

/// Checks that the items of the lists, the modes and the windows hold what the stages need
/// (numbers, whole numbers, counts); run after the cross-checks. Stops with "CONFIGURATION ERROR: ...".
void check_list_items(const Configuration& config, const ConfiguredLists& lists);

/// The reference lines of the identification at any dispersion from auto_calib_lamp or auto_calib_list (neon when
/// neither is given). Either key without auto_calib_mode 1, both keys, an unknown species, a list
/// file that cannot be read or holds a line that is not a wavelength and an optional strength, or
/// fewer than 4 lines inside the auto_calib window stop with "CONFIGURATION ERROR: " naming the key.
[[nodiscard]] std::vector<ReferenceLine> lamp_reference(const Configuration& config, const ConfiguredLists& lists);

}  // namespace corvane::config::detail
