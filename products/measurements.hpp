#pragma once
// What one target's reduction carries from the per-target sequence to the stacking, the
// corrections and the products.

#include <Eigen/Core>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "products/observation_date.hpp"
#include "core/header.hpp"
#include "core/image.hpp"

namespace corvane::app::detail {

/// The lamp lines an identification named and the polynomial fitted to them: the calibration
/// report of auto_calib_mode 1.
struct CalibrationReport {
  std::vector<double> columns;
  std::vector<double> wavelengths;  // laboratory, Å
  std::vector<double> polynomial;
  double dispersion = 0.0;  // Å per column
  Eigen::ArrayXd profile;   // the lamp profile the lines were found in (empty: none to show)
};

/// The measurements of the per-target sequence that the log, the header and the console report.
struct TargetMeasurements {
  std::string first_frame_file;  // for messages about its header
  Header first_header;           // base header of the 2-D product, source of DATE-OBS
  std::vector<Header> frame_headers;  // every target frame's, in frame order: their times
  ObservationDate date;          // its DATE-OBS, read once: the product names come from it
  double total_exposure = 0.0;
  std::string exposure_text;  // "{N} x {exposure of the first frame} s"
  int64_t trace_row = 0;
  bool trace_row_measured = true;
  double tilt = 0.0;
  bool tilt_measured = true;
  double slant = 0.0;
  bool slant_measured = true;
  std::string coefficient_list;  // the dispersion polynomial as printed, highest power first
  std::vector<double> coefficients;
  double residue = 0.0;
  std::string fit_warning;  // the warnings of the dispersion fit (large residuals, extrapolated ends), or empty
  std::optional<CalibrationReport> calibration_report;  // with auto_calib_mode 1 in the fitting modes
  double mean_fwhm = 0.0;
  double dispersion = 0.0;
  double middle_wavelength = 0.0;
  double resolving_power = 0.0;
  double mean_shift = 0.0;
  ImageI sum_2d;  // the 2-D sum of the aligned, sky-subtracted planes
};

/// The stacked spectrum on its grid, with the one header the corrections update in place.
struct StackedSpectrum {
  Eigen::ArrayXd samples;
  Eigen::ArrayXd grid;
  Header header;
  std::string telluric_lines;              // the corrections of starlight as printed, for the log
  std::string barycentric_lines;
  std::optional<double> applied_velocity;  // km/s: the barycentric correction applied (BSS_VHEL)
};

}  // namespace corvane::app::detail
