#pragma once
// The diagnostic trail of check mode: with check_mode 1 every stage of a target leaves its result in
// the working folder (first plane of a stack, a profile, a spectrum) and a marker line on the
// console; with any other value every call here does nothing.

#include <Eigen/Core>
#include <iosfwd>
#include <string>
#include <vector>

#include "config/configuration.hpp"
#include "calibration/calibration.hpp"
#include "core/header.hpp"
#include "core/image.hpp"

namespace corvane::app::detail {

struct CheckTrail {
  bool on = false;
  std::string folder;    // the working folder, ending with the separator
  std::string fits_ext;  // ".fits" or ".fit"
  std::ostream* out = nullptr;
  std::vector<double> crop;  // crop_wave when given: the bounds the calibrated spectra are cropped to

  /// "$$$$$ -> {step}" (or with `dollars` dollar signs).
  void marker(const std::string& step, int dollars = 5) const;
  /// One console line.
  void line(const std::string& text) const;
  /// An image written as {folder}{name}{ext} with `base` as base header.
  void image(const std::string& name, const ImageI& image, const Header& base) const;
  /// A profile before calibration, under the uncalibrated template (the axis counts columns).
  void profile(const std::string& name, const Eigen::ArrayXd& samples) const;
  /// A calibrated spectrum under the calibrated template of its grid.
  void spectrum(const std::string& name, const Eigen::ArrayXd& samples, const Eigen::ArrayXd& grid) const;
  /// A spectrum under its own header.
  void spectrum(const std::string& name, const Eigen::ArrayXd& samples, const Header& header) const;
  /// A calibrated spectrum on its grid, cropped to crop_wave when that is given.
  void cropped_spectrum(const std::string& name, const Eigen::ArrayXd& samples, const Eigen::ArrayXd& grid) const;
  /// The lamp lines once located: the "_step12" marker, the wavelengths as printed, the centres
  /// (when given), and with an identification (`found` not empty) the plot _step12.png of `profile`
  /// with the found lines.
  void found_lines(const std::string& wavelength_list, const std::vector<double>* centres,
                   const Eigen::ArrayXd& profile, const AutoCalibLines& found) const;
  /// The plot _step12.png of `profile` with the identified lines; nothing when none was identified.
  void plot_found_lines(const Eigen::ArrayXd& profile, const AutoCalibLines& found) const;
  /// The resampled spectrum of every frame ([grid sample, frame]) as @pro1 .. @pro{F}, cropped to
  /// crop_wave when given, after the "_step15" marker and the announcement of their names.
  void resampled_frames(const Image& resampled, const Eigen::ArrayXd& grid) const;
};

/// The trail of a run: on when check_mode is 1.
[[nodiscard]] CheckTrail check_trail(const Configuration& config, std::ostream& out);

/// The 2-D sum with its marker rows, for the trace row t of the first plane: rows int(t − d1),
/// int(t − d2), int(t + d3), int(t + d4) at 16383 (the sky band edges), then rows int(t − bin_size/2)
/// and int(t + bin_size/2) at 65535 (the extraction band). Rows outside the image are left out.
[[nodiscard]] ImageI with_marker_rows(const ImageI& sum, int64_t trace_row, const SkyZone& sky, int64_t bin_size);

}  // namespace corvane::app::detail
