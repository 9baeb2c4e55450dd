// Rendered frames against the truth they were made from: trace rows and tilt, lamp lines under
// slant and smile (signs as the reduction defines them), noise model, hot pixels and cosmic rays.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "calibration/calibration.hpp"
#include "synth_files.hpp"
#include "tools/synth/synth.hpp"

namespace corvane::synth {
namespace {

using testing::centroid;

constexpr double kRadian = std::numbers::pi / 180.0;

Geometry test_geometry(double smile_radius) {
  Geometry geometry;
  geometry.columns = 600;
  geometry.rows = 320;
  geometry.dispersion = night_dispersion(geometry.columns, false);
  geometry.pivot_row = 160.0;
  geometry.smile_radius = smile_radius;
  return geometry;
}

Exposure exposure_of(FrameKind kind, double exptime, uint64_t seed) {
  Exposure exposure;
  exposure.kind = kind;
  exposure.exptime = exptime;
  exposure.seed = seed;
  return exposure;
}

Image as_image(const RawFrame& frame) { return frame.cast<double>(); }

TEST(render_frame, trace_lies_on_its_truth_row_and_tilts_down_toward_high_columns) {
  const Geometry geometry = test_geometry(0.0);
  const Instrument instrument = make_instrument(geometry, Detector{}, 3);
  Exposure target = exposure_of(FrameKind::target, 300.0, 11);
  target.sky = true;
  const double trace_row = 161.15;
  target.traces = {Trace{Star{}, trace_row}};
  const Image image = as_image(render_frame(instrument, target, 0.2).adu);

  // The brightest row at the centre column is the whole-row truth.
  Eigen::Index peak = 0;
  image.col(geometry.columns / 2).maxCoeff(&peak);
  EXPECT_EQ(peak, 161);

  // Trace centroids follow row = truth − (column − columns/2)·tilt. Tolerance 0.03 row: the photon
  // noise of ~10⁵ e− spread over σ = 2.5 rows moves a centroid by about 0.01 row.
  const double tilt = geometry.tilt_degrees * kRadian;
  std::vector<double> rows;
  for (const int column : {40, 300, 560}) {
    SCOPED_TRACE(column);
    const double expected = trace_row - (column - geometry.columns / 2.0) * tilt;
    const int centre = static_cast<int>(std::lround(expected));
    const Eigen::ArrayXd profile = image.col(column);
    rows.push_back(centroid(profile, centre - 8, centre + 8, 3));
    EXPECT_NEAR(rows.back(), expected, 0.03);
  }
  EXPECT_GT(rows.front(), rows.back()) << "a positive tilt puts the trace higher at low columns";
}

TEST(render_frame, lamp_line_follows_slant_and_smile_signs) {
  // Without tilt the rows keep their distance to the pivot row along the line, so the slant and
  // smile displacements separate exactly; the coupled case is checked on a written night.
  const double radius = 1500.0;
  Geometry geometry = test_geometry(radius);
  geometry.tilt_degrees = 0.0;
  const Instrument instrument = make_instrument(geometry, Detector{}, 3);
  Exposure lamp = exposure_of(FrameKind::lamp, 10.0, 12);
  lamp.lamp.kind = LampLight::Kind::whole_slit;
  lamp.lamp.peak = 5700.0;
  const Image image = as_image(render_frame(instrument, lamp, 0.2).adu);

  // Expected raw column of the rectified column c at raw row j, from the mapping's definition.
  const double c = geometry.dispersion.column_of(7032.41);
  const double tilt = geometry.tilt_degrees * kRadian;
  const double slant = geometry.slant_degrees * kRadian;
  const double p = geometry.pivot_row;
  auto smile = [&](double d) {
    return d * d / (2 * radius) + std::pow(d, 4) / (8 * std::pow(radius, 3)) +
           5 * std::pow(d, 6) / (16 * std::pow(radius, 5));
  };
  auto expected_column = [&](double j) {
    double i = c;
    for (int step = 0; step < 20; ++step) {
      const double d = j + (i - geometry.columns / 2.0) * tilt - p;
      i = c - d * slant - smile(d);
    }
    return i;
  };
  // Tolerance 0.03 column: a ~37000 ADU line of σ 1.3 columns with 1 % pixel response scatter.
  const int low = 40, middle = 160, high = 280;
  double measured[3];
  const int rows[3] = {low, middle, high};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(rows[k]);
    const int centre = static_cast<int>(std::lround(expected_column(rows[k])));
    const Eigen::ArrayXd profile = image.row(rows[k]).transpose();
    measured[k] = centroid(profile, centre - 6, centre + 6, 3);
    EXPECT_NEAR(measured[k], expected_column(rows[k]), 0.03);
  }
  // Slant > 0: the line lies at a higher column at the lower row. Smile R > 0: away from the pivot
  // row the raw line lies at lower columns, the reduction then moves those rows to higher columns.
  EXPECT_NEAR(measured[0] - measured[2], (high - low) * slant, 0.05);
  EXPECT_NEAR((measured[0] + measured[2]) / 2.0 - measured[1], -smile(120.0), 0.05);
}

TEST(render_frame, offsets_and_flats_give_back_gain_and_read_noise) {
  // Photon transfer on two offsets and two flats, over a central zone of 200 × 100 pixels.
  const Geometry geometry = test_geometry(0.0);
  const Instrument instrument = make_instrument(geometry, Detector{}, 5);
  Exposure flat = exposure_of(FrameKind::flat, 5.0, 0);
  flat.flat_peak = 8400.0;
  auto zone = [](const Image& image) { return Image(image.block(110, 200, 100, 200)); };
  auto render = [&](Exposure exposure, uint64_t seed) {
    exposure.seed = seed;
    return zone(as_image(render_frame(instrument, exposure).adu));
  };
  const Image b1 = render(exposure_of(FrameKind::offset, 0.0, 0), 21),
              b2 = render(exposure_of(FrameKind::offset, 0.0, 0), 22);
  const Image f1 = render(flat, 23), f2 = render(flat, 24);
  auto variance = [](const Image& a) { return (a - a.mean()).square().mean(); };
  const double sigma_b2 = variance(b1 - b2), sigma_f2 = variance(f1 - f2);
  const double gain = ((f1.mean() + f2.mean()) - (b1.mean() + b2.mean())) / (sigma_f2 - sigma_b2);
  const double read_noise = gain * std::sqrt(sigma_b2) / std::numbers::sqrt2;
  // 20000 samples estimate a variance to 1 %: 3 % holds them with room.
  EXPECT_NEAR(gain, instrument.detector.gain, 0.03 * instrument.detector.gain);
  EXPECT_NEAR(read_noise, instrument.detector.read_noise, 0.03 * instrument.detector.read_noise);
  EXPECT_GT(f1.mean(), 20000.0);
  EXPECT_LT(f1.maxCoeff(), 30000.0);
}

TEST(render_frame, noiseless_frames_show_hot_pixels_and_cosmic_rays_of_the_truth) {
  const Geometry geometry = test_geometry(0.0);
  const Instrument instrument = make_instrument(geometry, Detector{}, 9);
  const double gain = instrument.detector.gain;
  const Image dark = as_image(render_frame(instrument, exposure_of(FrameKind::dark, 300.0, 31), 0.0).adu);
  ASSERT_EQ(instrument.hot_pixels.size(), 40u);
  for (const auto& hot : instrument.hot_pixels)
    EXPECT_NEAR(dark(hot.row, hot.column), instrument.column_offset(hot.column) + hot.current * 300.0 / gain, 0.5);
  EXPECT_NEAR(dark(0, 0), instrument.column_offset(0) + 0.02 * 300.0 / gain, 0.5);

  Exposure target = exposure_of(FrameKind::target, 300.0, 32);
  target.sky = true;
  target.traces = {Trace{Star{}, 160.0}};
  const Image clean = as_image(render_frame(instrument, target, 0.0).adu);
  target.cosmic_rays = 6;
  const RenderedFrame hit = render_frame(instrument, target, 0.0);
  ASSERT_EQ(hit.cosmic_rays.size(), 6u);
  // The hit adds its electrons to the clean frame: within 1 ADU for the two roundings.
  const Image difference = as_image(hit.adu) - clean;
  for (const auto& ray : hit.cosmic_rays)
    EXPECT_NEAR(difference(ray.row, ray.column), ray.electrons / gain, 1.0) << ray.row << ", " << ray.column;
  EXPECT_LT(clean.maxCoeff(), 65535.0) << "a star frame saturates nowhere";
}

// A slit of 200 rows lights rows 60 .. 259 of 320 about the pivot row 160 (no tilt): beyond its ends
// a noiseless flat, lamp or target frame holds the offset and the dark current alone.
TEST(render_frame, no_light_falls_past_the_slit_ends) {
  Geometry geometry = test_geometry(0.0);
  geometry.tilt_degrees = 0.0;
  geometry.slit_rows = 200.0;
  Detector detector;
  detector.hot_pixels = 0;
  const Instrument instrument = make_instrument(geometry, detector, 3);
  Exposure flat = exposure_of(FrameKind::flat, 5.0, 0);
  flat.flat_peak = 8400.0;
  Exposure lamp = exposure_of(FrameKind::lamp, 10.0, 0);
  lamp.lamp.kind = LampLight::Kind::whole_slit;
  lamp.lamp.peak = 5700.0;
  Exposure target = exposure_of(FrameKind::target, 300.0, 0);
  target.sky = true;
  target.traces = {Trace{Star{}, 160.0}};
  for (const Exposure& exposure : {flat, lamp, target}) {
    const Image frame = as_image(render_frame(instrument, exposure, 0.0).adu);
    for (const int row : {0, 59, 260, 319}) {
      SCOPED_TRACE(row);
      const Eigen::ArrayXd dark = instrument.dark_current.row(row).transpose() * exposure.exptime / detector.gain;
      const Eigen::ArrayXd expected = (instrument.column_offset + dark + 0.5).floor();
      EXPECT_TRUE((frame.row(row).transpose() == expected).all());
    }
    EXPECT_GT(frame.row(60).maxCoeff(), frame.row(59).maxCoeff() + 50.0);
    EXPECT_GT(frame.row(259).maxCoeff(), frame.row(260).maxCoeff() + 50.0);
  }
}

TEST(species_lamp, lines_vary_about_their_listed_strengths_and_unlisted_peaks_stand_apart) {
  const std::vector<std::string> species = {"Ar", "Ne"};
  const std::vector<ReferenceLine> listed = lamp_reference_lines(species);
  const SpeciesLamp lamp = species_lamp(species, 7, 5000.0, 8000.0, 20.0, 3);
  // About one line in ten is missing; every other one keeps its listed strength within 0.3 .. 3 times
  // one common scale, the brightest within the window at 1.
  EXPECT_GT(lamp.lines.size(), 0.8 * static_cast<double>(listed.size()));
  EXPECT_LT(lamp.lines.size(), listed.size());
  double brightest = 0.0;
  std::vector<double> ratios;
  for (const EmissionLine& line : lamp.lines) {
    const auto same = std::find_if(listed.begin(), listed.end(),
                                   [&](const ReferenceLine& l) { return l.wavelength == line.wavelength; });
    ASSERT_NE(same, listed.end());
    ratios.push_back(line.intensity / same->strength);
    if (line.wavelength >= 5000.0 && line.wavelength <= 8000.0) brightest = std::max(brightest, line.intensity);
  }
  EXPECT_DOUBLE_EQ(brightest, 1.0);
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  EXPECT_LE(*high / *low, 10.0);
  EXPECT_GT(*high / *low, 3.0);
  ASSERT_EQ(lamp.contaminants.size(), 3u);
  for (const EmissionLine& peak : lamp.contaminants) {
    EXPECT_TRUE(peak.wavelength >= 5000.0 && peak.wavelength <= 8000.0);
    EXPECT_TRUE(peak.intensity >= 0.05 && peak.intensity <= 0.3);
    EXPECT_TRUE(std::none_of(listed.begin(), listed.end(),
                             [&](const ReferenceLine& l) { return std::abs(l.wavelength - peak.wavelength) < 20.0; }));
  }
}

}  // namespace
}  // namespace corvane::synth
