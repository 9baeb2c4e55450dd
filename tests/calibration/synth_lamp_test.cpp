// Whole calibration chain on a neon lamp profile rendered by the synthetic night generators:
// automatic identification, line location, dispersion fit, resampling, against the known truth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "calibration/calibration.hpp"
#include "tools/synth_frames/frames.hpp"

namespace corvane {
namespace {

constexpr int kColumns = 1000;
constexpr double kLineSigma = 1.3;  // the synthetic instrument's line spread, columns

// The lamp summed over a band of rows: 40000 e− at the brightest line's peak over a level of 300,
// with Poisson-like noise from a fixed seed.
Profile lamp_profile(const synth::Dispersion& dispersion) {
  const synth::ColumnTable lamp =
      synth::tabulate_emission(synth::neon_lines(), 40000.0, kLineSigma, dispersion, kColumns);
  std::mt19937 draw(20240611);
  std::normal_distribution<double> unit(0.0, 1.0);
  Profile profile(kColumns);
  for (int x = 0; x < kColumns; ++x) {
    const double expected = 300.0 + lamp.at(x);
    profile[x] = std::round(expected + std::sqrt(expected) * unit(draw));
  }
  return profile;
}

// The table lines whose columns lie on the detector with w1 ≤ λ ≤ w2.
std::vector<double> table_lines_in(const synth::Dispersion& dispersion, double w1, double w2) {
  std::vector<double> lines;
  for (const double wavelength : synth::neon_table()) {
    const double column = dispersion.column_of(wavelength);
    if (wavelength >= w1 && wavelength <= w2 && column > 0.0 && column < kColumns - 1.0) lines.push_back(wavelength);
  }
  return lines;
}

TEST(synth_lamp, identification_names_every_table_line_of_the_window) {
  const synth::Dispersion dispersion = synth::night_dispersion(kColumns, false);
  const Profile profile = lamp_profile(dispersion);
  for (const auto& [w1, w2] : {std::pair{3000.0, 10000.0}, std::pair{6000.0, 7000.0}, std::pair{5900.0, 6350.0}}) {
    SCOPED_TRACE(::testing::Message() << w1 << " .. " << w2);
    const AutoCalibLines lines = auto_calib_lines(profile, w1, w2, 0.0);
    EXPECT_EQ(lines.wavelengths, table_lines_in(dispersion, w1, w2));
    // Each named line sits on its truth column (the peak sample is within one column of it).
    for (std::size_t k = 0; k < lines.positions.size(); ++k)
      EXPECT_LE(std::abs(static_cast<double>(lines.positions[k]) - dispersion.column_of(lines.wavelengths[k])), 1.0)
          << lines.wavelengths[k];
  }
}

TEST(synth_lamp, fitted_dispersion_reproduces_the_truth) {
  const synth::Dispersion dispersion = synth::night_dispersion(kColumns, false);
  const Profile profile = lamp_profile(dispersion);
  const AutoCalibLines lines = auto_calib_lines(profile, 3000.0, 10000.0, 0.0);
  ASSERT_EQ(lines.wavelengths.size(), 25u);

  // Width 10: the closest table lines are 11 columns apart, so no neighbour enters a window.
  const std::vector<double> approximate(lines.positions.begin(), lines.positions.end());
  const LinePositions measured = get_line_pos(profile, approximate, 10);
  for (const double fwhm : measured.fwhms)
    EXPECT_NEAR(fwhm, 2.35482 * kLineSigma, 0.35);  // pixel averaging widens a little

  const PolyFit fit = fit_poly(measured.positions, lines.wavelengths, 2);
  const double column_width = fit_poly(measured.positions, lines.wavelengths, 1).coefficients[0];
  EXPECT_NEAR(column_width, 1702.0 / 999.0, 0.02);
  double sum = 0.0;
  for (const double wavelength : lines.wavelengths) {
    const double error = poly_value(fit.coefficients, dispersion.column_of(wavelength)) - wavelength;
    sum += error * error;
  }
  const double rms = std::sqrt(sum / static_cast<double>(lines.wavelengths.size()));
  EXPECT_LT(rms, 0.1 * column_width);  // a tenth of a column, in ångströms
  EXPECT_GT(fit.residue, 0.0);         // 25 noisy lines: a true least-squares residue

  // The resampled lamp puts each line back at its laboratory wavelength on the grid.
  const CalibratedSpectrum spectrum = calib_spec_one(profile, fit.coefficients, 2.0);
  ASSERT_EQ(spectrum.wavelengths.size(), 2 * kColumns);
  const double step = spectrum.wavelengths[1] - spectrum.wavelengths[0];
  const std::vector<double> found =
      get_line_pos2(spectrum.values, spectrum.wavelengths, {6143.063, 6506.528, 7032.41}, step, 20.0);
  EXPECT_NEAR(found[0], 6143.063, 0.1 * column_width);
  EXPECT_NEAR(found[1], 6506.528, 0.1 * column_width);
  EXPECT_NEAR(found[2], 7032.41, 0.1 * column_width);
}

}  // namespace
}  // namespace corvane
