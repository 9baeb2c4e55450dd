// The atmosphere's O2 bands on starlight, rendered on their own: Voigt lines on a fine wavelength
// grid, exp(−τ), then the instrument's Gaussian line spread at every point of the column table. The
// caller gives the line list (a night takes the reduction's table); the model is the generator's own.

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/synth_frames/frames.hpp"

namespace corvane::synth {

namespace {

constexpr double kLorentzHalf = 0.025;   // Å: pressure width at about 0.8 bar
constexpr double kDopplerHalf = 0.0075;  // Å: O2 at 250 K
constexpr double kO2Step = 0.005;        // Å
constexpr double kO2LineReach = 5.0;     // Å
constexpr double kSpreadReach = 6.0;     // σ of the line spread
constexpr double kTableStep = 1.0 / 16.0;
constexpr double kTableMargin = 16.0;

// The pseudo-Voigt profile of half width f (Thompson, Cox and Hastings), 1 at its centre.
struct Voigt {
  double half = 0.0;
  double eta = 0.0;
  Voigt() {
    const double g = kDopplerHalf;
    const double l = kLorentzHalf;
    half = std::pow(std::pow(g, 5) + 2.69269 * std::pow(g, 4) * l + 2.42843 * std::pow(g, 3) * l * l +
                        4.47163 * g * g * std::pow(l, 3) + 0.07842 * g * std::pow(l, 4) + std::pow(l, 5),
                    0.2);
    const double r = l / half;
    eta = 1.36603 * r - 0.47719 * r * r + 0.11116 * r * r * r;
  }
  [[nodiscard]] double operator()(double d) const {
    const double u = d / half;
    return eta / (1.0 + u * u) + (1.0 - eta) * std::exp(-std::log(2.0) * u * u);
  }
};

// The transmission exp(−τ) over `first` .. `last` on the fine grid.
std::vector<double> fine_transmission(const std::vector<O2Line>& lines, double depth, double first, double last) {
  const auto count = static_cast<std::size_t>((last - first) / kO2Step) + 1;
  std::vector<double> tau(count, 0.0);
  const Voigt voigt;
  for (const O2Line& line : lines) {
    const double low = std::max(first, line.wavelength - kO2LineReach);
    const double high = std::min(last, line.wavelength + kO2LineReach);
    if (low > high) continue;
    for (auto k = static_cast<std::size_t>((low - first) / kO2Step); k < count; ++k) {
      const double wavelength = first + static_cast<double>(k) * kO2Step;
      if (wavelength > high) break;
      tau[k] += depth * line.strength * voigt(wavelength - line.wavelength);
    }
  }
  for (double& value : tau) value = std::exp(-value);
  return tau;
}

}  // namespace

ColumnTable tabulate_o2_transmission(const std::vector<O2Line>& lines, double depth, double sigma,
                                     const Dispersion& dispersion, int columns) {
  const double reach = kO2LineReach + 1.0;
  const double first = lines.front().wavelength - reach;
  const double last = lines.back().wavelength + reach;
  const std::vector<double> fine = fine_transmission(lines, depth, first, last);
  const auto count = static_cast<int>((columns + 2.0 * kTableMargin) / kTableStep) + 1;
  Eigen::ArrayXd values = Eigen::ArrayXd::Ones(count);
  // Between the bands the fine grid is exactly 1: a point whose reach holds no other value keeps 1
  // (the sum and the weights are then the same numbers), so its weights need not be computed.
  std::vector<long> absorbed_before(fine.size() + 1, 0);
  for (std::size_t j = 0; j < fine.size(); ++j) absorbed_before[j + 1] = absorbed_before[j] + (fine[j] != 1.0);
  const auto absorbed_in = [&](long begin, long end) {
    const long low = std::clamp(begin, 0L, static_cast<long>(fine.size()));
    const long high = std::clamp(end + 1, 0L, static_cast<long>(fine.size()));
    return low < high && absorbed_before[static_cast<std::size_t>(high)] > absorbed_before[static_cast<std::size_t>(low)];
  };
  for (int k = 0; k < count; ++k) {
    const double x = -kTableMargin + k * kTableStep;
    const double wavelength = dispersion.wavelength(x);
    const double spread = sigma * std::abs(dispersion.wavelength(x + 0.5) - dispersion.wavelength(x - 0.5));
    const double low = wavelength - kSpreadReach * spread;
    const double high = wavelength + kSpreadReach * spread;
    if (high < first || low > last) continue;
    // The fine grid's points within reach; beyond the grid the sky is clear.
    double sum = 0.0, weights = 0.0;
    const auto begin = static_cast<long>(std::ceil((low - first) / kO2Step));
    const auto end = static_cast<long>(std::floor((high - first) / kO2Step));
    if (!absorbed_in(begin, end)) continue;
    for (long j = begin; j <= end; ++j) {
      const double u = (first + static_cast<double>(j) * kO2Step - wavelength) / spread;
      const double weight = std::exp(-0.5 * u * u);
      const bool inside = j >= 0 && j < static_cast<long>(fine.size());
      sum += weight * (inside ? fine[static_cast<std::size_t>(j)] : 1.0);
      weights += weight;
    }
    values(k) = sum / weights;
  }
  return ColumnTable(-kTableMargin, kTableStep, std::move(values));
}

}  // namespace corvane::synth
