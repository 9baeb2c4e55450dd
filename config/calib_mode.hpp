#pragma once
// The calibration modes and the questions the stages of a target ask of them. Only the configuration
// reader knows the numbers `calib_mode` gives them.

namespace corvane {

/// How a target is calibrated in wavelength.
enum class CalibMode {
  lamp_fit,          // lamp frames: lines located, a polynomial fitted (calib_mode 0)
  given_polynomial,  // the polynomial given, no lamp (1)
  lamp_shift,        // lamp frames: the given polynomial moved by the lines' mean shift (2)
  lateral_fit,       // lamp light in the sky bands of every target frame: a polynomial per frame (3)
  lateral_shift,     // lamp light in the sky bands: the given polynomial shifted per frame (4)
  absorption_lines,  // a polynomial measured on the target's absorption lines, then the run ends (-1)
  lamp_measurement,  // the target frames are lamp exposures, measured, then the run ends (-2)
  detector_noise,    // gain and read-out noise from offsets and flats, then the run ends (-3)
};

/// The batch record's lamp frames are reduced into the lamp image.
[[nodiscard]] constexpr bool uses_lamp_frames(CalibMode mode) {
  return mode == CalibMode::lamp_fit || mode == CalibMode::lamp_shift || mode == CalibMode::absorption_lines;
}

/// The lamp's light lies in the two sky bands of the target frames.
[[nodiscard]] constexpr bool lamp_in_sky_bands(CalibMode mode) {
  return mode == CalibMode::lateral_fit || mode == CalibMode::lateral_shift;
}

/// The target frames are lamp exposures, measured as the lamp.
[[nodiscard]] constexpr bool targets_are_lamp_exposures(CalibMode mode) { return mode == CalibMode::lamp_measurement; }

/// The lines measured are the target's own absorption lines, not a lamp's.
[[nodiscard]] constexpr bool measures_target_lines(CalibMode mode) { return mode == CalibMode::absorption_lines; }

/// The target frames are reduced: every mode but the detector's gain and noise, which reads offsets
/// and flats alone.
[[nodiscard]] constexpr bool reduces_targets(CalibMode mode) { return mode != CalibMode::detector_noise; }

/// The lamp's light is in the target frames themselves: in their sky bands, or the frames are lamp
/// exposures.
[[nodiscard]] constexpr bool lamp_in_target_frames(CalibMode mode) {
  return lamp_in_sky_bands(mode) || targets_are_lamp_exposures(mode);
}

/// A lamp image is made and rectified with the target: every mode but the given polynomial's.
[[nodiscard]] constexpr bool uses_lamp(CalibMode mode) { return mode != CalibMode::given_polynomial; }

/// The dispersion polynomial comes from `calib_coef`.
[[nodiscard]] constexpr bool polynomial_given(CalibMode mode) {
  return mode == CalibMode::given_polynomial || mode == CalibMode::lamp_shift || mode == CalibMode::lateral_shift;
}

/// The dispersion polynomial is fitted on located lamp lines.
[[nodiscard]] constexpr bool fits_polynomial(CalibMode mode) {
  return mode == CalibMode::lamp_fit || mode == CalibMode::lateral_fit;
}

/// The given polynomial is moved by a shift measured on lamp lines.
[[nodiscard]] constexpr bool shifts_polynomial(CalibMode mode) {
  return mode == CalibMode::lamp_shift || mode == CalibMode::lateral_shift;
}

/// The mode measures, prints its result and ends the run, writing no product.
[[nodiscard]] constexpr bool measurement_only(CalibMode mode) {
  return mode == CalibMode::absorption_lines || mode == CalibMode::lamp_measurement ||
         mode == CalibMode::detector_noise;
}

/// The configured line columns are refined on the lamp image before the lines are located.
[[nodiscard]] constexpr bool refines_line_columns(CalibMode mode) {
  return mode == CalibMode::lamp_fit || mode == CalibMode::lamp_shift || lamp_in_sky_bands(mode);
}

}  // namespace corvane
