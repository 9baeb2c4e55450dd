// Resampling of profiles from the column axis onto a linear wavelength grid through the dispersion
// polynomial.

#include <fmt/format.h>

#include <cassert>
#include <cmath>
#include <vector>

#include "calibration/calibration.hpp"
#include "core/format.hpp"
#include "core/interpolate.hpp"
#include "core/run_stop.hpp"

namespace corvane {

namespace {

/// λ(x) at the columns x = 0 .. columns − 1.
Eigen::ArrayXd column_wavelengths(const std::vector<double>& coefficient, Eigen::Index columns) {
  Eigen::ArrayXd wavelengths(columns);
  for (Eigen::Index x = 0; x < columns; ++x) wavelengths[x] = poly_value(coefficient, static_cast<double>(x));
  return wavelengths;
}

/// Stops unless the column wavelengths rise or fall strictly: a wavelength that repeats (or a
/// polynomial that turns back) would give two profile values for one wavelength.
void check_monotonic(const Eigen::ArrayXd& wavelengths) {
  const Eigen::Index columns = wavelengths.size();
  if (columns < 2) return;
  const bool rising = wavelengths[1] > wavelengths[0];
  for (Eigen::Index x = 1; x < columns; ++x) {
    const bool ordered = rising ? wavelengths[x] > wavelengths[x - 1] : wavelengths[x] < wavelengths[x - 1];
    if (!ordered) {
      stop(
          fmt::format("ERROR: resampling, the dispersion polynomial is not monotonic over columns 0 .. {}: the "
                      "wavelength {} A at column {} does not follow {} A at column {}.",
                      columns - 1, shortest(wavelengths[x]), x, shortest(wavelengths[x - 1]), x - 1));
    }
  }
}

/// The column wavelengths of a profile of `columns` columns, checked for a resampling grid.
Eigen::ArrayXd grid_column_wavelengths(const std::vector<double>& coefficient, Eigen::Index columns) {
  if (columns == 0) stop("ERROR: resampling, the profile has no column.");
  Eigen::ArrayXd wavelengths = column_wavelengths(coefficient, columns);
  if (wavelengths[0] == wavelengths[columns - 1]) {
    stop(
        fmt::format("ERROR: resampling, the dispersion polynomial gives {} A at columns 0 and {}: the wavelength "
                    "grid has no step.",
                    shortest(wavelengths[0]), columns - 1));
  }
  check_monotonic(wavelengths);
  return wavelengths;
}

/// The grid from λ1 = λ(0), λ2 = λ(N − 1): step (λ2 − λ1)/N/s, K = ⌈(λ2 − λ1)/step⌉ samples
/// λ1 + i × step. The division for K is done as written, so its rounding may make K = N·s + 1.
Eigen::ArrayXd resampling_grid(const Eigen::ArrayXd& wavelengths, double sampling_factor) {
  assert(sampling_factor > 0.0);
  const auto columns = static_cast<double>(wavelengths.size());
  const double first = wavelengths[0];
  const double span = wavelengths[wavelengths.size() - 1] - first;
  const double step = span / columns / sampling_factor;
  const auto count = static_cast<Eigen::Index>(std::ceil(span / step));
  Eigen::ArrayXd grid(count);
  for (Eigen::Index i = 0; i < count; ++i) grid[i] = first + static_cast<double>(i) * step;
  return grid;
}

}  // namespace

Eigen::ArrayXd get_calib_spec_size(const Profile& star_sp, const std::vector<double>& coefficient,
                                   double sampling_factor) {
  return resampling_grid(grid_column_wavelengths(coefficient, star_sp.size()), sampling_factor);
}

CalibratedSpectrum calib_spec_one(const Profile& value, const std::vector<double>& coefficient,
                                  double sampling_factor) {
  const Eigen::ArrayXd wavelengths = grid_column_wavelengths(coefficient, value.size());
  CalibratedSpectrum spectrum;
  spectrum.wavelengths = resampling_grid(wavelengths, sampling_factor);
  // The pairs (λ(x), value[x]) are sorted by wavelength (stably) inside the interpolation, so a
  // falling dispersion is read the same way as a rising one.
  spectrum.values = interpolate_zero_fill(wavelengths, value, spectrum.wavelengths);
  return spectrum;
}

Eigen::ArrayXd calib_spec_one2(const Profile& value, const std::vector<double>& coefficient,
                               const Eigen::ArrayXd& wavelength_table) {
  const Eigen::ArrayXd wavelengths = column_wavelengths(coefficient, value.size());
  check_monotonic(wavelengths);
  return interpolate_zero_fill(wavelengths, value, wavelength_table);
}

CalibratedSet calib_spec(const Image& star_sp, const std::vector<double>& coefficient, double sampling_factor) {
  const Eigen::ArrayXd wavelengths = grid_column_wavelengths(coefficient, star_sp.cols());
  CalibratedSet set;
  set.wavelengths = resampling_grid(wavelengths, sampling_factor);
  set.values.resize(set.wavelengths.size(), star_sp.rows());
  for (Eigen::Index n = 0; n < star_sp.rows(); ++n) {
    const Profile profile = star_sp.row(n).transpose();
    set.values.col(n) = interpolate_zero_fill(wavelengths, profile, set.wavelengths);
  }
  return set;
}

}  // namespace corvane
