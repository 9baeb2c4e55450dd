#pragma once
// Small spectra on linear grids for the spectrum tests.

#include <Eigen/Core>
#include <cstdint>
#include <random>

#include "core/header.hpp"

namespace corvane::spectrum_test {

/// The wavelengths first + step × i, i = 0 .. n − 1, computed as the operations compute them.
inline Eigen::ArrayXd grid(double first, double step, Eigen::Index n) {
  Eigen::ArrayXd waves(n);
  for (Eigen::Index i = 0; i < n; ++i) waves[i] = first + step * static_cast<double>(i);
  return waves;
}

/// A spectrum header of n samples with exactly this CRVAL1 and CDELT1.
inline Header grid_header(double first, double step, Eigen::Index n) {
  Header header;
  header.append({"SIMPLE", std::string("T"), {}});
  header.append({"BITPIX", int64_t{-32}, {}});
  header.append({"NAXIS1", static_cast<int64_t>(n), {}});
  header.append({"CRVAL1", first, {}});
  header.append({"CDELT1", step, {}});
  return header;
}

/// n values drawn uniformly from [low, high) with a fixed seed.
inline Eigen::ArrayXd random_values(Eigen::Index n, double low = 1.0, double high = 100.0, unsigned seed = 7) {
  std::mt19937 draw(seed);
  std::uniform_real_distribution<double> uniform(low, high);
  Eigen::ArrayXd values(n);
  for (Eigen::Index i = 0; i < n; ++i) values[i] = uniform(draw);
  return values;
}

}  // namespace corvane::spectrum_test
