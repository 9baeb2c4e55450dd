// Dispersion and the raw-to-rectified mapping of the synthetic spectrograph.

#include <cmath>
#include <numbers>

#include "tools/synth_frames/frames.hpp"

namespace corvane::synth {

namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

}  // namespace

double Dispersion::wavelength(double column) const {
  double value = 0.0;
  for (const double c : coefficients) value = value * column + c;
  return value;
}

double Dispersion::column_of(double wavelength_value) const {
  // Derivative coefficients for Newton steps (highest power first, like the polynomial).
  const std::size_t degree = coefficients.size() - 1;
  auto slope = [&](double x) {
    double value = 0.0;
    for (std::size_t k = 0; k < degree; ++k) value = value * x + coefficients[k] * static_cast<double>(degree - k);
    return value;
  };
  double x = (wavelength_value - wavelength(0.0)) / slope(0.0);
  for (int step = 0; step < 60; ++step) {
    const double change = (wavelength(x) - wavelength_value) / slope(x);
    x -= change;
    if (std::abs(change) < 1e-12) break;
  }
  return x;
}

Dispersion night_dispersion(int columns, bool decreasing) {
  // 5790 .. 7510 Å whatever the width, 18 Å of it from the quadratic term: every neon table line,
  // He I 5876, Na D and Hα fall on the detector, 7535.8 Å just beyond the last column.
  const double last = columns - 1;
  const double curvature = 18.0 / (last * last);
  const double slope = (1720.0 - 18.0) / last;
  const double start = 5790.0;
  if (!decreasing) return Dispersion{{curvature, slope, start}};
  // λ(last − x) expanded in powers of x.
  return Dispersion{{curvature, -slope - 2.0 * curvature * last, start + slope * last + curvature * last * last}};
}

Dispersion small_dispersion(int columns, double first, double step, bool decreasing) {
  const double last = columns - 1;
  const double span = step * last;
  const double curvature = 0.01 * span / (last * last);
  const double slope = (span - 0.01 * span) / last;
  if (!decreasing) return Dispersion{{curvature, slope, first}};
  return Dispersion{{curvature, -slope - 2.0 * curvature * last, first + slope * last + curvature * last * last}};
}

double smile_shift(double distance, double radius) {
  if (radius == 0.0) return 0.0;
  const double d2 = distance * distance;
  return d2 / (2.0 * radius) + d2 * d2 / (8.0 * radius * radius * radius) +
         5.0 * d2 * d2 * d2 / (16.0 * std::pow(radius, 5));
}

Point rectify(const Geometry& geometry, double row, double column) {
  const double rectified_row = row + (column - geometry.columns / 2.0) * radians(geometry.tilt_degrees);
  const double distance = rectified_row - geometry.pivot_row;
  return {rectified_row,
          column + distance * radians(geometry.slant_degrees) + smile_shift(distance, geometry.smile_radius)};
}

double raw_column(const Geometry& geometry, double rectified_column, double row) {
  double column = rectified_column;
  for (int step = 0; step < 100; ++step) {
    const double next = column + rectified_column - rectify(geometry, row, column).column;
    const bool done = std::abs(next - column) < 1e-12;
    column = next;
    if (done) break;
  }
  return column;
}

}  // namespace corvane::synth
