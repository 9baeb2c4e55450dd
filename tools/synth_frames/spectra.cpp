// The analytic scene along the dispersion: neon lamp, night sky, stars and the flat-field lamp, each
// tabulated as a function of the rectified column and averaged over one column width.

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "core/constants.hpp"
#include "tools/synth_frames/frames.hpp"

namespace corvane::synth {

namespace {

constexpr double kFineStep = 1.0 / 16.0;  // table step in columns
constexpr int kHalfBox = 8;               // fine steps in half a column
constexpr double kMargin = 16.0;          // columns tabulated beyond each edge

/// Samples `point` every 1/16 column from −16 to columns + 16 and averages each sample over the
/// column width around it (trapezoid rule), which integrates the scene over a pixel's width.
ColumnTable tabulate(const std::function<double(double)>& point, int columns) {
  const int count = static_cast<int>((columns + 2.0 * kMargin) / kFineStep) + 1;
  Eigen::ArrayXd fine(count);
  for (int k = 0; k < count; ++k) fine(k) = point(-kMargin + k * kFineStep);
  Eigen::ArrayXd averaged = Eigen::ArrayXd::Zero(count - 2 * kHalfBox);
  for (int k = 0; k < averaged.size(); ++k) {
    double sum = 0.5 * (fine(k) + fine(k + 2 * kHalfBox));
    for (int m = 1; m < 2 * kHalfBox; ++m) sum += fine(k + m);
    averaged(k) = sum / (2 * kHalfBox);
  }
  return ColumnTable(-kMargin + kHalfBox * kFineStep, kFineStep, std::move(averaged));
}

/// Planck's law in wavelength, up to a constant factor.
double planck(double wavelength, double temperature) {
  const double x = 1.4387769e8 / (wavelength * temperature);  // hc/(λkT), λ in Å
  return std::pow(wavelength / 5000.0, -5.0) / std::expm1(x);
}

/// The largest value of `point` over the detector's columns.
double peak_over_columns(const std::function<double(double)>& point, int columns) {
  double peak = 0.0;
  for (int i = 0; i < columns; ++i) peak = std::max(peak, point(i));
  return peak;
}

/// Sum of Gaussian lines of peak scale·intensity, `sigma` columns wide, at their columns.
std::function<double(double)> line_sum(const std::vector<EmissionLine>& lines, double scale, double sigma,
                                       const Dispersion& dispersion, int columns) {
  std::vector<std::pair<double, double>> placed;  // column, peak
  for (const auto& line : lines) {
    const double column = dispersion.column_of(line.wavelength);
    if (column > -10.0 * sigma - kMargin && column < columns + 10.0 * sigma + kMargin)
      placed.emplace_back(column, scale * line.intensity);
  }
  return [placed, sigma](double x) {
    double value = 0.0;
    for (const auto& [column, peak] : placed) {
      const double u = (x - column) / sigma;
      if (std::abs(u) < 10.0) value += peak * std::exp(-0.5 * u * u);
    }
    return value;
  };
}

}  // namespace

ColumnTable::ColumnTable(double first, double step, Eigen::ArrayXd values)
    : first_(first), inverse_step_(1.0 / step), values_(std::move(values)) {}

double ColumnTable::at(double x) const {
  const double position = (x - first_) * inverse_step_;
  if (!(position >= 0.0) || position >= static_cast<double>(values_.size() - 1)) return 0.0;
  const auto k = static_cast<Eigen::Index>(position);
  const double fraction = position - static_cast<double>(k);
  return values_(k) + fraction * (values_(k + 1) - values_(k));
}

const std::vector<double>& neon_table() {
  static const std::vector<double> table = {5852.488, 5881.895, 5944.834, 5975.534, 6029.997, 6074.338, 6096.163,
                                            6143.063, 6163.594, 6217.281, 6266.495, 6304.789, 6334.428, 6382.992,
                                            6402.246, 6506.528, 6532.882, 6598.953, 6678.276, 6717.043, 6929.467,
                                            7032.41,  7245.167, 7438.891, 7488.871};
  return table;
}

const std::vector<EmissionLine>& neon_lines() {
  // Table lines stay above 0.3 and the others below 0.13 of the brightest, so that an automatic
  // identification that keeps peaks above 15 % of the largest one sees exactly the table lines.
  static const std::vector<EmissionLine> lines = [] {
    const double table_intensity[25] = {0.55, 0.45, 0.50, 0.30, 0.35, 0.45, 0.50, 0.70, 0.45, 0.45, 0.60, 0.40, 0.65,
                                        0.70, 1.00, 0.75, 0.45, 0.50, 0.60, 0.40, 0.55, 0.80, 0.45, 0.35, 0.40};
    std::vector<EmissionLine> all = {
        {5764.419, 0.05}, {5820.156, 0.08}, {6652.093, 0.06}, {7173.938, 0.10}, {7535.774, 0.12}};
    for (std::size_t r = 0; r < neon_table().size(); ++r) all.push_back({neon_table()[r], table_intensity[r]});
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.wavelength < b.wavelength; });
    return all;
  }();
  return lines;
}

const std::vector<EmissionLine>& sky_lines() {
  // [O I] 5577 and 6300/6364, Na D from street lighting, OH bands in the red.
  static const std::vector<EmissionLine> lines = {{5577.338, 8.0}, {5889.950, 2.0}, {5895.924, 1.5}, {6300.304, 5.0},
                                                  {6363.776, 1.7}, {6863.955, 1.5}, {7316.282, 2.0}, {7340.885, 1.8}};
  return lines;
}

std::vector<AbsorptionLine> stellar_lines(double depth_scale) {
  std::vector<AbsorptionLine> lines = {
      {"He I 5876", 5875.618, 0.30, 2.0}, {"Na D2", 5889.950, 0.45, 0.8},      {"Na D1", 5895.924, 0.40, 0.8},
      {"O I 6158", 6158.180, 0.15, 2.0},  {"Si II 6347", 6347.110, 0.20, 1.8}, {"Si II 6371", 6371.370, 0.15, 1.8},
      {"H alpha", 6562.800, 0.55, 7.0},   {"He I 6678", 6678.150, 0.25, 2.0},  {"He I 7065", 7065.190, 0.20, 2.0}};
  for (auto& line : lines) line.depth = std::min(0.9, line.depth * depth_scale);
  return lines;
}

ColumnTable tabulate_emission(const std::vector<EmissionLine>& lines, double scale, double sigma,
                              const Dispersion& dispersion, int columns) {
  return tabulate(line_sum(lines, scale, sigma, dispersion, columns), columns);
}

namespace {

// The O2 bands are the same on every frame of a night (they lie in the observer's frame, whatever
// the star's velocity) and cost far more than the rest of a frame: the last table is kept.
ColumnTable o2_transmission_of(const Star& star, double sigma, const Dispersion& dispersion, int columns) {
  struct Kept {
    std::vector<O2Line> lines;
    double depth = 0.0, sigma = 0.0;
    std::vector<double> coefficients;
    int columns = 0;
    ColumnTable table;
  };
  thread_local Kept kept;
  const auto same_lines = [&] {
    return std::equal(kept.lines.begin(), kept.lines.end(), star.o2_lines.begin(), star.o2_lines.end(),
                      [](const O2Line& a, const O2Line& b) {
                        return a.wavelength == b.wavelength && a.strength == b.strength;
                      });
  };
  if (kept.table.empty() || kept.depth != star.o2_depth || kept.sigma != sigma || kept.columns != columns ||
      kept.coefficients != dispersion.coefficients || !same_lines()) {
    kept = {star.o2_lines, star.o2_depth, sigma, dispersion.coefficients, columns,
            tabulate_o2_transmission(star.o2_lines, star.o2_depth, sigma, dispersion, columns)};
  }
  return kept.table;
}

}  // namespace

ColumnTable tabulate_star(const Star& star, double sigma, const Dispersion& dispersion, int columns) {
  const auto continuum = [&](double x) { return planck(dispersion.wavelength(x), star.temperature); };
  const double scale = star.flux / peak_over_columns(continuum, columns);
  auto lines = stellar_lines(star.depth_scale);
  if (star.velocity != 0.0) {
    for (auto& line : lines) line.wavelength *= 1.0 + star.velocity / kSpeedOfLight;
  }
  ColumnTable o2;
  if (star.o2_depth > 0.0 && !star.o2_lines.empty()) o2 = o2_transmission_of(star, sigma, dispersion, columns);
  const auto point = [&](double x) {
    const double wavelength = dispersion.wavelength(x);
    const double step = std::abs(dispersion.wavelength(x + 0.5) - dispersion.wavelength(x - 0.5));
    double value = scale * continuum(x);
    for (const auto& line : lines) {
      // An intrinsic Gaussian line convolved with the Gaussian line spread keeps its equivalent width.
      const double total = std::hypot(line.sigma, sigma * step);
      const double u = (wavelength - line.wavelength) / total;
      if (std::abs(u) < 10.0) value *= 1.0 - line.depth * (line.sigma / total) * std::exp(-0.5 * u * u);
    }
    return o2.empty() ? value : value * o2.at(x);
  };
  return tabulate(point, columns);
}

ColumnTable tabulate_sky(double sigma, const Dispersion& dispersion, int columns) {
  const auto lines = line_sum(sky_lines(), 1.0, sigma, dispersion, columns);
  const auto point = [&](double x) {
    const double wavelength = dispersion.wavelength(x);
    return 0.5 * (1.0 + 0.2 * (wavelength - 6500.0) / 1000.0) + lines(x);
  };
  return tabulate(point, columns);
}

ColumnTable tabulate_flat_lamp(double peak, const Dispersion& dispersion, int columns, double temperature) {
  const auto continuum = [&](double x) { return planck(dispersion.wavelength(x), temperature); };
  const double scale = peak / peak_over_columns(continuum, columns);
  return tabulate([&](double x) { return scale * continuum(x); }, columns);
}

double slit_illumination(double row, int rows) {
  const double u = (row - rows / 2.0) / (rows / 2.0);
  return 1.0 - 0.06 * u * u;
}

}  // namespace corvane::synth
