// Both extractions on a synthetic camera frame: a star on the slit, night sky, photon and read-out
// noise from the synth generators, and one cosmic-ray hit put on the trace by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "extraction/extraction.hpp"
#include "tools/synth_frames/frames.hpp"

namespace corvane {
namespace {

constexpr int kColumns = 300;
constexpr int kRows = 200;
constexpr int kTraceRow = 100;
constexpr int64_t kHeight = 14;  // rows 93 .. 106
constexpr Eigen::Index kHitColumn = 150;
constexpr int32_t kHit = 30000;  // ADU on the trace row

TEST(extract_spec_opt, synthetic_frame_with_a_cosmic_ray_on_the_trace) {
  synth::Geometry geometry;
  geometry.columns = kColumns;
  geometry.rows = kRows;
  geometry.dispersion = synth::night_dispersion(kColumns, false);
  geometry.tilt_degrees = 0.0;  // already rectified: the trace lies on one row
  geometry.slant_degrees = 0.0;
  geometry.pivot_row = kTraceRow;
  synth::Detector detector;
  detector.hot_pixels = 0;
  const synth::Instrument instrument = synth::make_instrument(geometry, detector, 11);
  synth::Exposure exposure;
  exposure.kind = synth::FrameKind::target;
  exposure.exptime = 300.0;
  exposure.traces = {synth::Trace{synth::Star{}, static_cast<double>(kTraceRow)}};
  exposure.sky = true;
  exposure.seed = 5;
  const synth::RenderedFrame frame = synth::render_frame(instrument, exposure);

  // The plane as frame reduction leaves it: the camera's offset pattern taken away.
  ImageI plane(kRows, kColumns);
  for (Eigen::Index r = 0; r < kRows; ++r) {
    for (Eigen::Index c = 0; c < kColumns; ++c) {
      plane(r, c) = static_cast<int32_t>(frame.adu(r, c) - instrument.column_offset[c]);
    }
  }
  plane(kTraceRow, kHitColumn) += kHit;
  const FrameStack raw{plane};
  FrameStack stack = raw;
  subsky_quick(stack, {kTraceRow}, {45, 20, 20, 45});

  const Image standard = extract_spec(stack, {kTraceRow}, kHeight);
  std::ostringstream report;
  const Image optimal =
      extract_spec_opt(stack, raw, {kTraceRow}, kHeight, detector.read_noise, detector.gain, 25, true, report);

  // The noise of a plain sum of the window rows in ADU: read noise and photon noise of every row.
  const auto sum_sigma = [&](Eigen::Index c) {
    double variance = 0.0;
    for (int r = kTraceRow - 7; r < kTraceRow + 7; ++r) {
      variance += std::pow(detector.read_noise / detector.gain, 2) + std::max(0, raw[0](r, c)) / detector.gain;
    }
    return std::sqrt(variance);
  };
  // The optimal estimate is the sum's estimate with less noise: their difference stays within the
  // sum's noise; 5σ over 300 columns of a fixed seed.
  for (Eigen::Index c = 0; c < kColumns; ++c) {
    const double clean_sum = standard(0, c) - (c == kHitColumn ? kHit : 0);
    EXPECT_LT(std::abs(optimal(0, c) - clean_sum), 5.0 * sum_sigma(c)) << "column " << c;
  }
  // The hit stands out of the plain sum by its full size, and is gone from the optimal profile.
  EXPECT_GT(standard(0, kHitColumn) - optimal(0, kHitColumn), kHit - 5.0 * sum_sigma(kHitColumn));
  EXPECT_GT(standard(0, kHitColumn), 3.0 * standard(0, kHitColumn - 1) / 2.0);
  EXPECT_NE(report.str(), "Img#1 -> cosmics ray number = 0\n");
}

}  // namespace
}  // namespace corvane
