#pragma once
// The choices that the configuration gives by number, each named, with the questions the stages ask
// of them. Only the configuration reader knows the numbers; the calibration modes have their own
// header (calib_mode.hpp).

namespace corvane {

/// How the target's profiles are extracted (`extract_mode`).
enum class ExtractMode {
  standard,  // a band of rows summed about each plane's trace row (0)
  optimal,   // weighted by the plane's own profile and noise, with cosmic rays rejected (1)
};

/// How the lamp lines of an automatic calibration are named (`auto_calib_mode`).
enum class AutoCalibMode {
  gap_ratio,       // the built-in search of the neon lines' gap ratios (0)
  any_dispersion,  // the identification at any dispersion, either direction, from the reference lines (1)
};

/// Where the master flat divides the light (`flat_mode`).
enum class FlatMode {
  divide_frames,   // every target frame is divided by the master flat (0)
  divide_profile,  // the stacked spectrum is divided by the flat's profile (1)
  neither,         // any other value: the target's light is not divided by the flat
};

/// Whether the sky is subtracted (`sky_remove`).
enum class SkyRemove {
  subtract,  // (1)
  keep,      // any other value: no sky subtraction
};

/// How the sky under the trace is estimated (`sky_mode`).
enum class SkyMode {
  band_medians,     // the median of each column's two sky bands (any value but 1)
  fitted_profiles,  // a profile fitted to each column's two sky bands (1)
};

/// Whether the master flat is divided by its own spectral shape first (`flat_normalization`).
enum class FlatNormalization {
  none,            // (0)
  spectral_shape,  // (1)
};

/// Whether a target leaves the trail of its stages' results (`check_mode`).
enum class CheckMode {
  off,    // any value but 1
  trail,  // (1)
};

/// The extension of every FITS file read and written (`file_extension`).
enum class FileExtension {
  fits,  // ".fits" (0)
  fit,   // ".fit" (any other value)
};

/// A correction of starlight (`barycentric`, `telluric_zero`).
enum class StarlightCorrection {
  off,       // (0)
  applied,   // measured and applied to the spectrum (1)
  reported,  // measured and only reported (2)
};

/// The correction is measured and reported, whether or not it is applied.
[[nodiscard]] constexpr bool measures(StarlightCorrection correction) {
  return correction != StarlightCorrection::off;
}

/// The measured correction moves the spectrum.
[[nodiscard]] constexpr bool applies(StarlightCorrection correction) {
  return correction == StarlightCorrection::applied;
}

}  // namespace corvane
