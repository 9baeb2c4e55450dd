// Lamps of the common species on small and large spectrographs, rising and falling along the
// columns, named by the identification from the built-in lists: most of the resolvable lines, none
// wrong, a dispersion polynomial that reproduces the truth; and how a neighbour's strength decides
// whether a line is kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "calibration/calibration.hpp"
#include "support/synthetic_lamps.hpp"
#include "tools/synth_lamps/lamps.hpp"

namespace corvane {
namespace {

using testing::kLampSearchWide;
using testing::LampCase;

// A good identification of a lamp profile whose truth is `truth`: every named line within a
// column of its true place, at least 80 % of the `resolvable` lines named, and the polynomial fitted
// on the named lines' measured centres within a tenth of a column of the truth.
void expect_good_identification(const AutoCalibLines& found, const Profile& /*profile*/, const synth::Dispersion& truth,
                                const std::vector<double>& resolvable, int columns, double step) {
  for (std::size_t k = 0; k < found.centres.size(); ++k) {
    EXPECT_LE(std::abs(found.centres[k] - truth.column_of(found.wavelengths[k])), 1.0)
        << found.wavelengths[k] << " named at column " << found.centres[k];
  }
  const auto named = std::count_if(resolvable.begin(), resolvable.end(), [&](double w) {
    return std::find(found.wavelengths.begin(), found.wavelengths.end(), w) != found.wavelengths.end();
  });
  EXPECT_GE(static_cast<double>(named), 0.8 * static_cast<double>(resolvable.size()))
      << named << " of " << resolvable.size() << " resolvable lines named";
  const PolyFit fit = fit_poly(found.centres, found.wavelengths, 2);
  // Over the columns the named lines span: a lamp whose lines all lie in the red says nothing of
  // the blue end.
  const auto [first, last] = std::minmax_element(found.centres.begin(), found.centres.end());
  EXPECT_LT(testing::rms_in_columns(fit.coefficients, truth, static_cast<int>(std::ceil(*first)),
                                    std::min(columns - 1, static_cast<int>(*last)), step),
            0.1);
}

class species_lamps : public ::testing::TestWithParam<LampCase> {};

TEST_P(species_lamps, identified_without_a_wrong_line_and_fitted_within_a_tenth_of_a_column) {
  const LampCase& c = GetParam();
  const std::vector<ReferenceLine> reference = lamp_reference_lines(c.species);
  for (const uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const testing::RenderedLamp lamp = testing::render_lamp(c, seed);
    const AutoCalibLines found =
        identify_lamp_lines(lamp.profile, reference, lamp.w1, lamp.w2, 0.0, 2);
    ASSERT_FALSE(found.empty());
    expect_good_identification(found, lamp.profile, lamp.dispersion, testing::resolvable_lines(lamp, c), c.columns,
                               c.step);
  }
}

INSTANTIATE_TEST_SUITE_P(identify_lamp_lines, species_lamps, ::testing::ValuesIn(testing::lamp_cases()),
                         [](const ::testing::TestParamInfo<LampCase>& info) { return info.param.name; });

// The neon lamp of the small scenario (every neon line 0.5 to 2 times its strength, one in ten
// missing) from 0.5 to 5 Å per column.
constexpr double kNeonSpreadSigma = 1.2;  // columns: FWHM about 2.8 columns once averaged over a column

struct NeonCase {
  const char* name;
  int columns;
  double first;  // Å at the blue end
  double step;   // Å per column
  bool decreasing;
};

void PrintTo(const NeonCase& c, std::ostream* out) { *out << c.name; }

struct RenderedNeon {
  synth::Dispersion dispersion;
  std::vector<synth::EmissionLine> lines;
  Profile profile;
  double w1 = 0.0;
  double w2 = 0.0;
};

// The lamp summed over a band of rows: 30000 e− at the brightest line's peak over a level of 200,
// with Poisson-like noise; one line in ten missing, the others 0.5 to 2 times their usual strength.
RenderedNeon render_neon(const NeonCase& c, uint64_t seed) {
  RenderedNeon lamp;
  lamp.dispersion = synth::small_dispersion(c.columns, c.first, c.step, c.decreasing);
  lamp.lines = synth::reference_lamp_lines(seed, 0.1);
  const synth::ColumnTable table =
      synth::tabulate_emission(lamp.lines, 30000.0, kNeonSpreadSigma, lamp.dispersion, c.columns);
  lamp.profile = testing::noisy_profile(table, c.columns, seed);
  lamp.w1 = std::min(lamp.dispersion.wavelength(0), lamp.dispersion.wavelength(c.columns - 1));
  lamp.w2 = std::max(lamp.dispersion.wavelength(0), lamp.dispersion.wavelength(c.columns - 1));
  return lamp;
}

// The lines a careful observer could name and measure: in the window and away from the ends, bright
// enough, not within a line width of another reference line, no bright neighbour within the
// isolation distance.
std::vector<double> resolvable_neon_lines(const RenderedNeon& lamp, int columns) {
  const double fwhm_columns = 2.8;
  std::vector<double> present;
  for (const synth::EmissionLine& line : lamp.lines) {
    const double column = lamp.dispersion.column_of(line.wavelength);
    if (column < kLampSearchWide || column > columns - 1 - kLampSearchWide || line.intensity < 0.05) continue;
    const double step = std::abs(lamp.dispersion.wavelength(column + 0.5) - lamp.dispersion.wavelength(column - 0.5));
    bool alone = true;
    for (const ReferenceLine& other : neon_reference_lines()) {
      if (other.wavelength != line.wavelength &&
          std::abs(other.wavelength - line.wavelength) / step < 1.5 * fwhm_columns)
        alone = false;
    }
    for (const synth::EmissionLine& other : lamp.lines) {
      if (other.wavelength != line.wavelength && other.intensity >= 0.05 * line.intensity &&
          std::abs(other.wavelength - line.wavelength) / step < kLampSearchWide / 2.0 + 1.5 * fwhm_columns + 1.0)
        alone = false;
    }
    if (alone) present.push_back(line.wavelength);
  }
  return present;
}

const NeonCase kNeonCases[] = {
    {"rising_0_5", 1000, 6000.0, 0.5, false}, {"falling_0_5", 1000, 6000.0, 0.5, true},
    {"rising_1", 1000, 5600.0, 1.0, false},   {"falling_1", 1000, 5600.0, 1.0, true},
    {"rising_2", 1000, 5500.0, 2.0, false},   {"falling_2", 1000, 5500.0, 2.0, true},
    {"rising_3", 1000, 5400.0, 3.0, false},   {"falling_3", 1000, 5400.0, 3.0, true},
    {"rising_4_3", 765, 5300.0, 4.3, false},  {"falling_4_3", 765, 5300.0, 4.3, true},
    {"rising_5", 765, 5200.0, 5.0, false},    {"falling_5", 765, 5200.0, 5.0, true},
};

class neon_lamps : public ::testing::TestWithParam<NeonCase> {};

TEST_P(neon_lamps, identified_without_a_wrong_line_and_fitted_within_a_tenth_of_a_column) {
  const NeonCase& c = GetParam();
  for (const uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const RenderedNeon lamp = render_neon(c, seed);
    const AutoCalibLines found =
        identify_lamp_lines(lamp.profile, neon_reference_lines(), lamp.w1, lamp.w2, 0.0, 2);
    ASSERT_FALSE(found.empty());
    expect_good_identification(found, lamp.profile, lamp.dispersion, resolvable_neon_lines(lamp, c.columns), c.columns,
                               c.step);
  }
}

INSTANTIATE_TEST_SUITE_P(identify_lamp_lines, neon_lamps, ::testing::ValuesIn(kNeonCases),
                         [](const ::testing::TestParamInfo<NeonCase>& info) { return std::string(info.param.name); });

// A neon lamp at 1 Å per column with one extra reference line beside 6402.246 Å (FWHM 2.8 columns),
// noise free: a neighbour within a line width is fitted jointly with the line, which keeps its own
// centre; one too close to tell apart leaves it unnamed unless the list makes it too faint to move it.
struct NeighbourCase {
  const char* name;
  double offset;    // Å from 6402.246
  double strength;  // of the extra line, relative to 6402.246
  bool emitted;     // the extra line is in the lamp as well
  bool named;       // 6402.246 Å is named (at its own centre)
};

const NeighbourCase kNeighbourCases[] = {
    {"half_as_strong_two_columns_away", 2.0, 0.5, true, true},
    {"as_strong_two_columns_away", -2.0, 1.0, true, true},
    {"listed_but_dark", 2.0, 0.5, false, true},
    {"a_tenth_at_half_a_column", 0.5, 0.1, true, false},
    {"too_faint_to_matter_at_half_a_column", 0.5, 0.01, true, true},
    {"beyond_a_line_width", 6.0, 1.0, true, true},
};

TEST(identify_lamp_lines, a_reference_neighbour_is_fitted_jointly_unless_too_close_to_separate) {
  const synth::Dispersion dispersion = synth::small_dispersion(1000, 6000.0, 1.0, false);
  double strength_6402 = 0.0;
  for (const ReferenceLine& line : neon_reference_lines())
    if (line.wavelength == 6402.246) strength_6402 = line.strength;
  ASSERT_GT(strength_6402, 0.0);
  for (const NeighbourCase& c : kNeighbourCases) {
    SCOPED_TRACE(c.name);
    std::vector<ReferenceLine> reference = neon_reference_lines();
    const ReferenceLine extra{6402.246 + c.offset, c.strength * strength_6402, 1};
    reference.insert(
        std::upper_bound(reference.begin(), reference.end(), extra,
                         [](const ReferenceLine& a, const ReferenceLine& b) { return a.wavelength < b.wavelength; }),
        extra);
    std::vector<synth::EmissionLine> emitted;
    for (const ReferenceLine& line : neon_reference_lines()) emitted.push_back({line.wavelength, line.strength});
    if (c.emitted) emitted.push_back({extra.wavelength, extra.strength});
    const synth::ColumnTable table =
        synth::tabulate_emission(emitted, 30000.0 / strength_6402, 1.2, dispersion, 1000);
    Profile profile(1000);
    for (int x = 0; x < 1000; ++x) profile[x] = std::round(200.0 + table.at(x));

    const AutoCalibLines found = identify_lamp_lines(profile, reference, 6000.0, 7000.0, 0.0, 2);
    ASSERT_FALSE(found.empty());
    // Of a blend of two lines as strong, either may be the one named; each named at its own centre.
    std::size_t named = 0;
    for (std::size_t k = 0; k < found.wavelengths.size(); ++k) {
      if (found.wavelengths[k] != 6402.246 && found.wavelengths[k] != extra.wavelength) continue;
      EXPECT_NEAR(found.centres[k], dispersion.column_of(found.wavelengths[k]), 0.1) << found.wavelengths[k];
      if (found.wavelengths[k] == 6402.246 || c.strength >= 1.0) ++named;
    }
    EXPECT_EQ(named > 0, c.named);
  }
}

// A neon lamp of a small spectrograph: 4.3 Å per column, FWHM 2.5 columns, most lines with a
// listed neighbour within a few columns. Most lines over 5000 .. 7100 Å are named, among them the
// bright 5852.49 Å seven columns from 5881.90 Å.
TEST(identify_lamp_lines, neon_at_4_3_angstroms_per_column_names_its_crowded_lines) {
  const synth::Dispersion dispersion = synth::small_dispersion(765, 4900.0, 4.3, false);
  for (const uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const synth::ColumnTable table =
        synth::tabulate_emission(synth::reference_lamp_lines(seed, 0.0), 30000.0, 2.5 / 2.35482, dispersion, 765);
    const Profile profile = testing::noisy_profile(table, 765, seed);
    const AutoCalibLines found = identify_lamp_lines(profile, neon_reference_lines(), 5000.0, 7100.0, 0.0, 2);
    EXPECT_GE(found.wavelengths.size(), 16u);
    EXPECT_NE(std::find(found.wavelengths.begin(), found.wavelengths.end(), 5852.4878), found.wavelengths.end());
    for (std::size_t k = 0; k < found.centres.size(); ++k)
      EXPECT_NEAR(found.centres[k], dispersion.column_of(found.wavelengths[k]), 0.3) << found.wavelengths[k];
  }
}

TEST(identify_lamp_lines, a_profile_without_lamp_lines_names_nothing) {
  std::mt19937 draw(7);
  std::normal_distribution<double> unit(0.0, 1.0);
  Profile noise(800);
  for (Eigen::Index x = 0; x < noise.size(); ++x) noise[x] = std::round(500.0 + 20.0 * unit(draw));
  const std::vector<ReferenceLine> all = lamp_reference_lines(lamp_species());
  EXPECT_TRUE(identify_lamp_lines(noise, all, 3000.0, 10000.0, 0.0, 2).empty());
  // Peaks at random columns follow the dispersion of no lamp, however dense its list.
  Profile random_peaks = noise;
  std::uniform_real_distribution<double> where(20.0, 780.0);
  for (int k = 0; k < 25; ++k) {
    const double centre = where(draw);
    for (Eigen::Index x = 0; x < random_peaks.size(); ++x) {
      const double u = (static_cast<double>(x) - centre) / 1.2;
      random_peaks[x] += 5000.0 * std::exp(-0.5 * u * u);
    }
  }
  EXPECT_TRUE(
      identify_lamp_lines(random_peaks, neon_reference_lines(), 5000.0, 10000.0, 0.0, 2).empty());
  EXPECT_TRUE(identify_lamp_lines(random_peaks, all, 3000.0, 10000.0, 0.0, 2).empty());
}

// The slant's line when no search names one: the strongest peak that is one line standing clear of
// its neighbours; a spike, a blend or a line crowded by a neighbour is passed over.
TEST(strongest_clean_peak, is_the_strongest_single_line_clear_of_its_neighbours) {
  struct Case {
    const char* name;
    double spike;      // height of a one-column spike at column 100 (0: none)
    double blend;      // height of a second line 2.5 columns beside the strongest (0: none)
    double neighbour;  // height of a line 5 columns beside the strongest (0: none)
    Eigen::Index column;
  };
  const Case cases[] = {{"clean", 0.0, 0.0, 0.0, 200},
                        {"a_taller_spike_is_no_line", 50000.0, 0.0, 0.0, 200},
                        {"a_blend_is_passed_over", 0.0, 9000.0, 0.0, 300},
                        {"a_crowded_line_is_passed_over", 0.0, 0.0, 3000.0, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile = Profile::Constant(400, 100.0);
    const auto line = [&](double centre, double height) {
      for (Eigen::Index x = 0; x < profile.size(); ++x) {
        const double u = (static_cast<double>(x) - centre) / 1.2;
        profile[x] += height * std::exp(-0.5 * u * u);
      }
    };
    line(200.0, 10000.0);
    line(300.0, 6000.0);
    line(60.0, 3000.0);
    if (c.spike > 0.0) profile[100] += c.spike;
    if (c.blend > 0.0) line(202.5, c.blend);
    if (c.neighbour > 0.0) line(205.0, c.neighbour);
    const std::optional<CleanPeak> peak = strongest_clean_peak(profile, 5.0);
    ASSERT_TRUE(peak.has_value());
    EXPECT_EQ(peak->column, c.column);
    EXPECT_GE(peak->clearance, 5.0);
  }
  EXPECT_FALSE(strongest_clean_peak(Profile::Constant(400, 100.0), 5.0).has_value());
}

}  // namespace
}  // namespace corvane
