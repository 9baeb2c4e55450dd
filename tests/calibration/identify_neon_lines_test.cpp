// Neon lamps of small and large spectrographs, rising and falling along the columns, named by the
// identification that needs no gap-ratio table order: most of the resolvable lines, none wrong,
// and a dispersion polynomial that reproduces the truth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "calibration/calibration.hpp"
#include "tools/synth/synth.hpp"

namespace corvane {
namespace {

constexpr double kSpreadSigma = 1.2;  // columns: FWHM about 2.8 columns once averaged over a column
constexpr int kSearchWide = 8;

struct LampCase {
  const char* name;
  int columns;
  double first;  // Å at the blue end
  double step;   // Å per column
  bool decreasing;
};

void PrintTo(const LampCase& c, std::ostream* out) { *out << c.name; }

struct RenderedLamp {
  synth::Dispersion dispersion;
  std::vector<synth::EmissionLine> lines;
  Profile profile;
  double w1 = 0.0;
  double w2 = 0.0;
};

// The lamp summed over a band of rows: 30000 e− at the brightest line's peak over a level of 200,
// with Poisson-like noise; one line in ten missing, the others 0.5 to 2 times their usual strength.
RenderedLamp render(const LampCase& c, uint64_t seed) {
  RenderedLamp lamp;
  lamp.dispersion = synth::small_dispersion(c.columns, c.first, c.step, c.decreasing);
  lamp.lines = synth::reference_lamp_lines(seed, 0.1);
  const synth::ColumnTable table =
      synth::tabulate_emission(lamp.lines, 30000.0, kSpreadSigma, lamp.dispersion, c.columns);
  std::mt19937 draw(static_cast<unsigned>(seed));
  std::normal_distribution<double> unit(0.0, 1.0);
  lamp.profile.resize(c.columns);
  for (int x = 0; x < c.columns; ++x) {
    const double expected = 200.0 + table.at(x);
    lamp.profile[x] = std::round(expected + std::sqrt(expected) * unit(draw));
  }
  lamp.w1 = std::min(lamp.dispersion.wavelength(0), lamp.dispersion.wavelength(c.columns - 1));
  lamp.w2 = std::max(lamp.dispersion.wavelength(0), lamp.dispersion.wavelength(c.columns - 1));
  return lamp;
}

// The lines a careful observer could name and measure: in the window and away from the ends, bright
// enough, not within a line width of another reference line, no bright neighbour within the
// isolation distance.
std::vector<double> resolvable_lines(const RenderedLamp& lamp, int columns) {
  const double fwhm_columns = 2.8;
  std::vector<double> present;
  for (const synth::EmissionLine& line : lamp.lines) {
    const double column = lamp.dispersion.column_of(line.wavelength);
    if (column < kSearchWide || column > columns - 1 - kSearchWide || line.intensity < 0.05) continue;
    const double step = std::abs(lamp.dispersion.wavelength(column + 0.5) - lamp.dispersion.wavelength(column - 0.5));
    bool alone = true;
    for (const ReferenceLine& other : neon_reference_lines()) {
      if (other.wavelength != line.wavelength &&
          std::abs(other.wavelength - line.wavelength) / step < 1.5 * fwhm_columns)
        alone = false;
    }
    for (const synth::EmissionLine& other : lamp.lines) {
      if (other.wavelength != line.wavelength && other.intensity >= 0.05 * line.intensity &&
          std::abs(other.wavelength - line.wavelength) / step < kSearchWide / 2.0 + 1.5 * fwhm_columns + 1.0)
        alone = false;
    }
    if (alone) present.push_back(line.wavelength);
  }
  return present;
}

const LampCase kLampCases[] = {
    {"rising_0_5", 1000, 6000.0, 0.5, false}, {"falling_0_5", 1000, 6000.0, 0.5, true},
    {"rising_1", 1000, 5600.0, 1.0, false},   {"falling_1", 1000, 5600.0, 1.0, true},
    {"rising_2", 1000, 5500.0, 2.0, false},   {"falling_2", 1000, 5500.0, 2.0, true},
    {"rising_3", 1000, 5400.0, 3.0, false},   {"falling_3", 1000, 5400.0, 3.0, true},
    {"rising_4_3", 765, 5300.0, 4.3, false},  {"falling_4_3", 765, 5300.0, 4.3, true},
    {"rising_5", 765, 5200.0, 5.0, false},    {"falling_5", 765, 5200.0, 5.0, true},
};

class neon_lamps : public ::testing::TestWithParam<LampCase> {};

TEST_P(neon_lamps, identified_without_a_wrong_line_and_fitted_within_a_tenth_of_a_column) {
  const LampCase& c = GetParam();
  for (const uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const RenderedLamp lamp = render(c, seed);
    const AutoCalibLines found = identify_neon_lines(lamp.profile, lamp.w1, lamp.w2, 0.0, 2, kSearchWide);
    ASSERT_FALSE(found.empty());
    for (std::size_t k = 0; k < found.positions.size(); ++k) {
      EXPECT_LE(std::abs(static_cast<double>(found.positions[k]) - lamp.dispersion.column_of(found.wavelengths[k])),
                1.0)
          << found.wavelengths[k] << " named at column " << found.positions[k];
    }
    const std::vector<double> present = resolvable_lines(lamp, c.columns);
    const auto named = std::count_if(present.begin(), present.end(), [&](double w) {
      return std::find(found.wavelengths.begin(), found.wavelengths.end(), w) != found.wavelengths.end();
    });
    EXPECT_GE(static_cast<double>(named), 0.8 * static_cast<double>(present.size()))
        << named << " of " << present.size() << " resolvable lines named";

    // The centres measured on the named lines give back the truth's polynomial.
    const std::vector<double> columns(found.positions.begin(), found.positions.end());
    const LinePositions measured = get_line_pos(lamp.profile, columns, kSearchWide);
    const PolyFit fit = fit_poly(measured.positions, found.wavelengths, 2);
    double sum = 0.0;
    for (int x = 0; x < c.columns; ++x) {
      const double error = (poly_value(fit.coefficients, x) - lamp.dispersion.wavelength(x)) / c.step;
      sum += error * error;
    }
    EXPECT_LT(std::sqrt(sum / c.columns), 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(identify_neon_lines, neon_lamps, ::testing::ValuesIn(kLampCases),
                         [](const ::testing::TestParamInfo<LampCase>& info) { return std::string(info.param.name); });

TEST(identify_neon_lines, a_profile_without_lamp_lines_names_nothing) {
  std::mt19937 draw(7);
  std::normal_distribution<double> unit(0.0, 1.0);
  Profile noise(800);
  for (Eigen::Index x = 0; x < noise.size(); ++x) noise[x] = std::round(500.0 + 20.0 * unit(draw));
  EXPECT_TRUE(identify_neon_lines(noise, 5000.0, 10000.0, 0.0, 2, kSearchWide).empty());
  // Peaks at random columns do not follow any neon dispersion.
  Profile random_peaks = noise;
  std::uniform_real_distribution<double> where(20.0, 780.0);
  for (int k = 0; k < 25; ++k) {
    const double centre = where(draw);
    for (Eigen::Index x = 0; x < random_peaks.size(); ++x) {
      const double u = (static_cast<double>(x) - centre) / 1.2;
      random_peaks[x] += 5000.0 * std::exp(-0.5 * u * u);
    }
  }
  EXPECT_TRUE(identify_neon_lines(random_peaks, 5000.0, 10000.0, 0.0, 2, kSearchWide).empty());
}

}  // namespace
}  // namespace corvane
