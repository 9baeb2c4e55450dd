#pragma once
// Writers of the products that are not FITS files: the plots and the grey image.

#include <Eigen/Core>
#include <string>
#include <vector>

#include "core/image.hpp"

namespace corvane::app::detail {

/// Writes a line plot of `values` against `wavelengths` as the PNG file `file`, with the title and
/// the axis labels "Wavelength" and "Intensity". A plotting failure stops the run naming the file.
void save_spectrum_plot(const std::string& file, const Eigen::ArrayXd& wavelengths, const Eigen::ArrayXd& values,
                        const std::string& title);

/// Writes the calibration plot `file` (PNG): `profile` against its sample index, titled
/// "Calibration", with a red-edged point at (column, height) of each found line carrying its label
/// rotated by 90 degrees, 10 points above it. A plotting failure stops the run naming the file.
void save_calibration_plot(const std::string& file, const Eigen::ArrayXd& profile, const std::vector<double>& columns,
                           const std::vector<double>& heights, const std::vector<std::string>& labels);

/// Writes the residuals (Å) of a dispersion fit against the line columns as a PNG plot `file`: one
/// point per line and the zero line. A plotting failure stops the run naming the file.
void save_residual_plot(const std::string& file, const std::vector<double>& columns,
                        const std::vector<double>& residuals, const std::string& title);

/// Writes the identification plot `file` (PNG): above, `profile` against its column with each
/// identified line (`columns`) marked and labelled (`labels`, rotated by 90 degrees) above it; below,
/// on the same columns, the residuals (Å) of the dispersion fit at the lines, about the zero line.
/// Nothing to plot or a plotting failure stops the run naming the file.
void save_identification_plot(const std::string& file, const Eigen::ArrayXd& profile,
                              const std::vector<double>& columns, const std::vector<std::string>& labels,
                              const std::vector<double>& residuals, const std::string& title);

/// Writes `image` as an 8-bit grey PNG: each sample rounded to the nearest integer, clipped to
/// 0 .. 255, one channel. A failed write stops the run naming the file.
void save_grey_png(const std::string& file, const Image& image);

}  // namespace corvane::app::detail
