// Camera frames: the fixed patterns of the detector and the rendering of one exposure, pixel by
// pixel, from the scene through the geometry, the response and the noise to 16-bit samples.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/synth_frames/random.hpp"
#include "tools/synth_frames/frames.hpp"

namespace corvane::synth {

namespace {

using detail::Random;

/// Fraction of a Gaussian star profile (sigma rows, centred at 0) that falls in the row [u − ½, u + ½].
double profile_fraction(double u, double sigma) {
  const double scale = 1.0 / (std::numbers::sqrt2 * sigma);
  return 0.5 * (std::erf((u + 0.5) * scale) - std::erf((u - 0.5) * scale));
}

/// Fraction of the pixel row [y − ½, y + ½] inside [begin, end).
double overlap(double y, double begin, double end) {
  return std::max(0.0, std::min(y + 0.5, end) - std::max(y - 0.5, begin));
}

/// A cosmic-ray deposit at a flat pixel index.
struct Deposit {
  Eigen::Index index;
  double electrons;
};

/// A few sharp hits: one bright pixel each, sometimes with a weaker neighbour to its right or below.
std::vector<Deposit> cosmic_deposits(Random& random, int count, int rows, int columns, std::vector<CosmicRay>& hits) {
  std::vector<Deposit> deposits;
  for (int k = 0; k < count; ++k) {
    const int row = 1 + random.below(rows - 2);
    const int column = 1 + random.below(columns - 2);
    const double electrons = std::round(4000.0 + 26000.0 * random.uniform());
    hits.push_back({row, column, electrons});
    deposits.push_back({static_cast<Eigen::Index>(row) * columns + column, electrons});
    const double spill = random.uniform();
    if (spill < 0.5) {
      const Eigen::Index next = spill < 0.25 ? 1 : columns;
      deposits.push_back({deposits.back().index + next, std::round(electrons * (0.3 + spill))});
    }
  }
  std::sort(deposits.begin(), deposits.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  return deposits;
}

}  // namespace

Instrument make_instrument(const Geometry& geometry, const Detector& detector, uint64_t seed) {
  Random random(detail::stream_seed(seed, "instrument"));
  Instrument instrument;
  instrument.geometry = geometry;
  instrument.detector = detector;
  const int rows = geometry.rows;
  const int columns = geometry.columns;
  instrument.column_offset.resize(columns);
  for (int i = 0; i < columns; ++i)
    instrument.column_offset(i) =
        detector.offset_level + 2.5 * std::sin(2.0 * std::numbers::pi * i / 37.3 + 0.7) + 1.2 * random.normal();
  instrument.response.resize(rows, columns);
  for (Eigen::Index k = 0; k < instrument.response.size(); ++k)
    instrument.response.data()[k] = 1.0 + detector.prnu * random.normal();
  instrument.dark_current = Image::Constant(rows, columns, detector.dark_current);
  while (static_cast<int>(instrument.hot_pixels.size()) < detector.hot_pixels) {
    const double current = std::round(20000.0 * std::pow(10.0, random.uniform())) / 1000.0;  // 20 .. 200 e−/s
    const HotPixel hot{random.below(rows), random.below(columns), current};
    if (instrument.dark_current(hot.row, hot.column) != detector.dark_current) continue;  // already hot
    instrument.dark_current(hot.row, hot.column) = hot.current;
    instrument.hot_pixels.push_back(hot);
  }
  return instrument;
}

RenderedFrame render_frame(const Instrument& instrument, const Exposure& exposure, double noise_scale) {
  const Geometry& geometry = instrument.geometry;
  const Detector& detector = instrument.detector;
  const int rows = geometry.rows;
  const int columns = geometry.columns;
  const double sigma = instrument.line_sigma;

  ColumnTable sky, lamp, flat;
  if (exposure.sky) sky = tabulate_sky(sigma, geometry.dispersion, columns);
  if (exposure.lamp.kind != LampLight::Kind::none)
    lamp = tabulate_emission(exposure.lamp.lines.empty() ? neon_lines() : exposure.lamp.lines, exposure.lamp.peak,
                             sigma, geometry.dispersion, columns);
  if (exposure.flat_peak > 0.0)
    flat = tabulate_flat_lamp(exposure.flat_peak, geometry.dispersion, columns, exposure.flat_temperature);
  std::vector<ColumnTable> stars;
  for (const auto& trace : exposure.traces)
    stars.push_back(tabulate_star(trace.star, sigma, geometry.dispersion, columns));

  Random random(exposure.seed);
  RenderedFrame frame;
  const auto deposits = cosmic_deposits(random, exposure.cosmic_rays, rows, columns, frame.cosmic_rays);
  auto next_deposit = deposits.begin();

  const double tilt = geometry.tilt_degrees * std::numbers::pi / 180.0;
  const double slant = geometry.slant_degrees * std::numbers::pi / 180.0;
  const double t = exposure.exptime;
  const LampLight& light = exposure.lamp;
  // Electrons per second at rectified (y, x), added in the order sky, flat, lamp, stars.
  const auto lit_scene = [&](double x, double y, double slit) {
    double scene = 0.0;
    if (!sky.empty()) scene += sky.at(x) * slit;
    if (!flat.empty()) scene += flat.at(x) * slit;
    if (!lamp.empty()) {
      const double cover = light.kind == LampLight::Kind::whole_slit ? 1.0
                                                                     : overlap(y, light.low_begin, light.low_end) +
                                                                           overlap(y, light.high_begin, light.high_end);
      if (cover > 0.0) scene += lamp.at(x) * cover * slit;
    }
    for (std::size_t s = 0; s < stars.size(); ++s) {
      const auto& trace = exposure.traces[s];
      const double u = y - trace.row;
      if (std::abs(u) < 10.0 * trace.star.profile_sigma)
        scene += stars[s].at(x - trace.offset) * profile_fraction(u, trace.star.profile_sigma);
    }
    return scene;
  };
  frame.adu.resize(rows, columns);
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) {
      // Rectified coordinates of this pixel (see rectify()).
      const double y = j + (i - columns / 2.0) * tilt;
      const double d = y - geometry.pivot_row;
      // Flexure moves the whole scene along the dispersion: this pixel sees what lay f columns lower.
      const double x = i + d * slant + smile_shift(d, geometry.smile_radius) - exposure.flexure;
      const double slit = slit_illumination(y, rows);
      // Past the slit's ends no light reaches the detector, whatever the frame records: the slit
      // covers the rectified rows pivot − slit/2 up to (not including) pivot + slit/2.
      const bool lit = !(geometry.slit_rows > 0.0) || (d >= -geometry.slit_rows / 2.0 && d < geometry.slit_rows / 2.0);
      const double scene = lit ? lit_scene(x, y, slit) : 0.0;  // electrons per second
      double electrons = (scene * instrument.response(j, i) + instrument.dark_current(j, i)) * t;
      const Eigen::Index index = static_cast<Eigen::Index>(j) * columns + i;
      while (next_deposit != deposits.end() && next_deposit->index == index) electrons += (next_deposit++)->electrons;
      double counted = electrons;
      if (noise_scale > 0.0) {
        counted = electrons + noise_scale * (random.poisson(electrons) - electrons);
        counted += noise_scale * detector.read_noise * random.normal();
      }
      const double adu = std::floor(instrument.column_offset(i) + counted / detector.gain + 0.5);
      frame.adu(j, i) = static_cast<uint16_t>(std::clamp(adu, 0.0, 65535.0));
    }
  }
  return frame;
}

}  // namespace corvane::synth
