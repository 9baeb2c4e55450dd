// Finishing operations that keep the spectrum's grid: smoothing, normalisation, Planck weighting,
// and the expansion of a spectrum into an image.
#include <fmt/format.h>

#include <cassert>
#include <cmath>
#include <limits>
#include <vector>

#include "core/gaussian_filter.hpp"
#include "core/run_stop.hpp"
#include "spectrum/detail/grid.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane {

namespace {

// Black-body constants with λ in µm: c1 only scales (the weighting divides by the maximum), c2 in µm·K.
constexpr double kPlanckC1 = 37398.76;
constexpr double kPlanckC2 = 14387.69;
constexpr double kAngstromsPerMicrometre = 10000.0;

// The largest value, NaN samples ignored; −∞ when there is none.
double largest(const Eigen::ArrayXd& values) {
  double top = -std::numeric_limits<double>::infinity();
  for (const double value : values)
    if (value > top) top = value;
  return top;
}

}  // namespace

Eigen::ArrayXd profile_filtering(const Eigen::ArrayXd& data, double sigma_filter) {
  Eigen::ArrayXd smoothed(data.size());
  std::vector<double> padded;
  gaussian_line(data.data(), smoothed.data(), data.size(), gaussian_kernel(sigma_filter), padded);
  return smoothed;
}

Eigen::ArrayXd spec_norm(const Eigen::ArrayXd& profile, const Eigen::ArrayXd& wavelength, double wave1, double wave2) {
  assert(profile.size() == wavelength.size());
  const auto no_sample = [&] {
    stop(fmt::format("ERROR: The normalisation interval {} .. {} A holds no sample of the spectrum.", wave1, wave2));
  };
  if (wavelength.size() == 0) no_sample();
  const Eigen::Index first = nearest_sample(wavelength, wave1);
  const Eigen::Index end = nearest_sample(wavelength, wave2);  // not averaged
  if (end <= first) no_sample();
  const double level = profile.segment(first, end - first).mean();
  // A zero mean would turn every sample into an infinity or a NaN.
  if (level == 0.0)
    stop(fmt::format("ERROR: The mean of the spectrum over the normalisation interval {} .. {} A is 0.", wave1, wave2));
  return profile / level;
}

Eigen::ArrayXd mult_planck(const Eigen::ArrayXd& profile, const Eigen::ArrayXd& wavelength, double temperature) {
  assert(profile.size() == wavelength.size());
  Eigen::ArrayXd planck(wavelength.size());
  for (Eigen::Index i = 0; i < wavelength.size(); ++i) {
    const double micrometres = wavelength[i] / kAngstromsPerMicrometre;
    planck[i] = kPlanckC1 / std::pow(micrometres, 5) * 1.0 / (std::exp(kPlanckC2 / (micrometres * temperature)) - 1.0);
  }
  const double top = largest(planck);
  // A temperature of 0 or below, or one so low that every B underflows, leaves no positive maximum
  // to divide by.
  if (!(std::isfinite(top) && top > 0.0))
    stop(fmt::format("ERROR: The Planck function at {} K has no positive value over the spectrum's wavelengths.",
                     temperature));
  return profile * (planck / top);
}

Image expand_profile(const Eigen::ArrayXd& profile, Eigen::Index size_y, double max_val) {
  if (size_y < 0) stop(fmt::format("ERROR: Cannot expand a spectrum into {} rows.", size_y));
  if (profile.size() == 0) stop("ERROR: Cannot expand an empty spectrum.");
  const double top = largest(profile);
  if (!(top > 0.0)) stop(fmt::format("ERROR: Cannot expand a spectrum whose largest value is {}.", top));
  const double factor = max_val / top;
  const Eigen::Index columns = profile.size();
  Image image(size_y, columns);
  for (Eigen::Index row = 0; row < size_y; ++row) image.row(row) = (profile * factor).transpose();
  // A frame two samples wide is blank; it covers the whole image when either side is 4 or less.
  const auto framed = [](Eigen::Index i, Eigen::Index size) { return i < 2 || i >= size - 2; };
  for (Eigen::Index row = 0; row < size_y; ++row) {
    if (framed(row, size_y)) {
      image.row(row).setZero();
      continue;
    }
    for (Eigen::Index column = 0; column < columns; ++column)
      if (framed(column, columns)) image(row, column) = 0.0;
  }
  return image;
}

}  // namespace corvane
