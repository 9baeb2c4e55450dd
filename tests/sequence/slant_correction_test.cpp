// The automatic slant of auto_calib_mode 1: measured on strong identified lines clear of their
// neighbours, the median of three, and a stop naming the lines when they disagree or the median is
// beyond any spectrograph's.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <sstream>

#include "products/check_trail.hpp"
#include "sequence/detail/calibration.hpp"
#include "sequence/detail/target.hpp"
#include "sequence/sequence.hpp"
#include "core/format.hpp"
#include "geometry/geometry.hpp"
#include "support/synthetic_lamps.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

// The synthetic frames are 200 rows high and every line pivots on row 100. The tests pass that row
// as the trace row and measure between rows 55 and 145, 45 rows to either side.
constexpr int kRows = 200;
constexpr int kPivot = 100;

// The lamp frame of a case as the camera reads it, offset removed: 200 rows, no tilt, the lines
// slanted by `slant` degrees about the middle row, with photon and read noise.
ImageI lamp_image(const testing::LampCase& c, const testing::RenderedLamp& lamp, uint64_t seed, double slant) {
  // The geometry holds the dispersion fixed to the rendered lamp's and sets no tilt, so the
  // measured angle can only come from the slant.
  synth::Geometry geometry;
  geometry.columns = c.columns;
  geometry.rows = kRows;
  geometry.dispersion = lamp.dispersion;
  geometry.tilt_degrees = 0.0;
  geometry.slant_degrees = slant;
  geometry.pivot_row = kPivot;
  synth::Detector detector;
  // No hot pixels are drawn, so no isolated spike can pull a line's centre on any row.
  detector.hot_pixels = 0;
  // The instrument and the exposure share one seed, so a case renders the same frame on every run.
  const synth::Instrument instrument = synth::make_instrument(geometry, detector, seed);
  synth::Exposure exposure;
  exposure.kind = synth::FrameKind::lamp;
  exposure.exptime = 10.0;
  exposure.seed = seed;
  exposure.lamp.kind = synth::LampLight::Kind::whole_slit;
  exposure.lamp.peak = 5700.0;
  exposure.lamp.lines = lamp.lamp.lines;
  // The contaminant lines are rendered together with the lamp's own lines, so the identification
  // sees every line the rendered lamp carries.
  exposure.lamp.lines.insert(exposure.lamp.lines.end(), lamp.lamp.contaminants.begin(), lamp.lamp.contaminants.end());
  const synth::RenderedFrame frame = synth::render_frame(instrument, exposure);
  ImageI image(kRows, c.columns);
  // The rounded per-column offset is subtracted from each read value, which leaves integer samples
  // to fit the ImageI frame.
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < c.columns; ++column)
      image(row, column) = frame.adu(row, column) - static_cast<int32_t>(std::lround(instrument.column_offset(column)));
  }
  return image;
}

// The identification searches the rendered lamp's own wavelength window with its species'
// reference lines, under auto_calib_mode 1.
Configuration identification(const testing::LampCase& c, const testing::RenderedLamp& lamp) {
  Configuration config;
  config.auto_calib = std::array<double, 2>{lamp.w1, lamp.w2};
  config.auto_calib_mode = AutoCalibMode::any_dispersion;
  config.reference_lines = lamp_reference_lines(c.species);
  config.search_wide = testing::kLampSearchWide;
  config.poly_degree = 2;
  config.bin_size = 14;
  config.sky = SkyZone{45, 20, 20, 45};
  return config;
}

// The suite is parameterised over every lamp case, so each species is checked on its own rendered
// frame.
class species_lamp_slant : public ::testing::TestWithParam<testing::LampCase> {};

TEST_P(species_lamp_slant, is_measured_within_a_tenth_of_a_degree) {
  const testing::LampCase& c = GetParam();
  // A decreasing dispersion is given a negative slant, so both signs of the angle are exercised.
  const double truth = c.decreasing ? -1.2 : 1.5;
  const testing::RenderedLamp lamp = testing::render_lamp(c, 1);
  ImageI image = lamp_image(c, lamp, 1, truth);
  app::detail::TargetMeasurements m;
  m.trace_row = kPivot;
  std::ostringstream out;
  // The same frame is passed in both image places of measure_slant.
  app::detail::measure_slant(identification(c, lamp), image, image, m, app::detail::CheckTrail{}, out);
  EXPECT_NEAR(m.slant, truth, 0.1);
  // The console's second line reports the measured slant with three decimals.
  EXPECT_EQ(testing::lines_of(out.str()).at(1), "Computed slant angle = " + fixed(m.slant, 3));
}

// Each instance takes its case's name, so a failure names the species.
INSTANTIATE_TEST_SUITE_P(slant_correction, species_lamp_slant, ::testing::ValuesIn(testing::lamp_cases()),
                         [](const ::testing::TestParamInfo<testing::LampCase>& info) { return info.param.name; });

// Noise-free lines of Gaussian profile (σ 1.3 columns) on a level of 100, each at its column on the
// middle row and slanted by its own angle.
ImageI slanted_lines(const std::vector<std::pair<int, double>>& lines) {
  // The frame is 400 columns wide, so lines at columns 100, 200 and 300 lie far apart and clear of
  // the edges.
  ImageI image(kRows, 400);
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < 400; ++column) {
      double value = 100.0;
      for (const auto& [centre, degrees] : lines) {
        // A line's column moves by (kPivot − row)·tan(angle). At 1° and row 55 (p1) that is
        // 45·0.01746 ≈ 0.79 column to the right of its pivot column.
        const double at = centre + (kPivot - row) * std::tan(degrees * M_PI / 180.0);
        const double u = (column - at) / 1.3;
        value += 20000.0 * std::exp(-0.5 * u * u);
      }
      // The cast to int32 truncates, so the level of 100 and each peak of about 20100 lose their
      // fractions.
      image(row, column) = static_cast<int32_t>(value);
    }
  }
  return image;
}

TEST(slant_correction, lines_that_disagree_or_a_slant_beyond_ten_degrees_stop_the_run_naming_them) {
  // The slant is measured between rows 55 and 145.
  const int p1 = kPivot - 45;
  const int p2 = kPivot + 45;
  struct Case {
    const char* name;
    std::vector<double> degrees;
    const char* message;  // {0}: the angles at their columns
  };
  const Case cases[] = {
      {"disagreeing",
       {1.0, 1.2, 1.6},
       "ERROR: the lamp lines disagree on the slant by more than 0.5 degrees: {0}; give the slant angle with the "
       "slant key."},
      {"beyond_ten_degrees",
       {12.0, 12.1, 12.2},
       "ERROR: the slant measured on the lamp lines, {1} degrees, exceeds 10 degrees: {0}; give the slant angle with "
       "the slant key."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each SlantLine holds a column, a wavelength and a half window, in that order. The
    // wavelengths only label the lines in the message.
    const std::vector<app::detail::SlantLine> lines = {{100, 6402.246, 25}, {200, 7032.413, 25}, {300, 5852.488, 25}};
    const ImageI image = slanted_lines({{100, c.degrees[0]}, {200, c.degrees[1]}, {300, c.degrees[2]}});
    std::vector<double> angles;
    // Each angle is measured on its own with compute_slant, so the expected message carries the
    // same three-decimal values that median_slant prints.
    for (const auto& line : lines) angles.push_back(compute_slant(image, line.column, p1, p2, line.half_window));
    // The third angle must land within 0.05° of the angle it was drawn with, which shows the
    // rendered slant is the one measured.
    EXPECT_NEAR(angles[2], c.degrees[2], 0.05);
    const std::string named = fmt::format(
        "{} at column 100 (6402.246 A), {} at column 200 (7032.413 A), {} at column "
        "300 (5852.488 A)",
        fixed(angles[0], 3), fixed(angles[1], 3), fixed(angles[2], 3));
    // In the first case the angles span 1.0 to 1.6, 0.6° apart, which is over 0.5. In the second
    // they agree, but their median, the middle angle near 12.1, exceeds 10. That median fills {1}.
    testing::expect_stop([&] { (void)app::detail::median_slant(image, lines, p1, p2); },
                         {fmt::format(fmt::runtime(c.message), named, fixed(angles[1], 3))});
  }
  // Lines that agree within the bound give their median.
  const ImageI agreeing = slanted_lines({{100, 1.0}, {200, 1.3}, {300, 1.1}});
  // The angles 1.0, 1.3 and 1.1 span 0.3°, within the bound, and their median is 1.1. The
  // wavelengths given here play no part in the result.
  EXPECT_NEAR(app::detail::median_slant(agreeing, {{100, 1.0, 25}, {200, 2.0, 25}, {300, 3.0, 25}}, p1, p2), 1.1, 0.02);
  // An empty line list stops rather than giving a slant.
  testing::expect_stop([&] { (void)app::detail::median_slant(agreeing, {}, p1, p2); },
                       {"ERROR: no identified lamp line stands clear of its neighbours to measure the slant on: give "
                        "the slant angle with the slant key."});
}

TEST(slant_correction, the_three_strongest_lines_clear_of_their_neighbours_are_measured) {
  AutoCalibLines found;
  // The prominences fall from first to last, so the kept lines come out in the order given.
  found.positions = {50, 120, 200, 310, 420, 530};
  found.prominences = {9000, 8000, 7000, 6000, 5000, 4000};
  found.wavelengths = {5000, 5100, 5200, 5300, 5400, 5500};
  // The clearance of 4.9 shuts out the first line, although it is the strongest. Of the rest, the
  // three most prominent are kept, so the line at 530 with 6.0 is never reached.
  found.clearances = {4.9, 80.0, 7.6, 30.0, 12.0, 6.0};
  const std::vector<app::detail::SlantLine> lines = app::detail::slant_lines(found);
  ASSERT_EQ(lines.size(), 3u);
  // The first is too crowded; the windows are the clearances, at most 50 columns.
  EXPECT_EQ(lines[0].column, 120);
  // A clearance of 80 is capped at a half window of 50.
  EXPECT_EQ(lines[0].half_window, 50);
  EXPECT_EQ(lines[1].column, 200);
  // A clearance of 7.6 gives a half window of 7, cut down to a whole column.
  EXPECT_EQ(lines[1].half_window, 7);
  EXPECT_EQ(lines[2].column, 310);
  // The kept line carries its own identified wavelength.
  EXPECT_EQ(lines[2].wavelength, 5300.0);
}

}  // namespace
}  // namespace corvane
