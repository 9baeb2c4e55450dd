#pragma once
// Checks that relate configuration values to one another, run after every key has been read.

#include "app/configuration.hpp"

namespace corvane {

/// The list keys as the configuration file holds them, while they are checked: the stages read the
/// typed values the validation makes of them.
struct ConfiguredLists {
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

/// The reference lines of auto_calib_mode 1 from auto_calib_lamp or auto_calib_list (neon when
/// neither is given). Either key without auto_calib_mode 1, both keys, an unknown species, a list
/// file that cannot be read or holds a line that is not a wavelength and an optional strength, or
/// fewer than 4 lines inside the auto_calib window stop with "CONFIGURATION ERROR: " naming the key.
[[nodiscard]] std::vector<ReferenceLine> lamp_reference(const Configuration& config, const ConfiguredLists& lists);

/// A lamp line's `wavelength` (Å) moved from the medium `from` to `to` (air_to_vacuum, vacuum_to_air)
/// and rounded to 1e-4 Å; unchanged when the two are the same.
[[nodiscard]] double line_in_medium(double wavelength, WavelengthMedium from, WavelengthMedium to);

/// The reference `lines` with their wavelengths moved as line_in_medium moves them.
[[nodiscard]] std::vector<ReferenceLine> lines_in_medium(std::vector<ReferenceLine> lines, WavelengthMedium from,
                                                         WavelengthMedium to);

}  // namespace corvane
