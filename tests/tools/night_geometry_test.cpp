// Trace rows, tilt and slant measured on a synthetic night rendered in memory by the night
// generator, against the truth it was made with: the geometry stage holds the night's plan (its
// frames, limits and lamp line) to its truth. The frames are reduced here by subtracting the
// expected dark frame of the same exposure time (offset pattern and dark current, hot pixels
// included); the flat-field is not applied, its 1 % pixel response does not move a centre.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "geometry/geometry.hpp"
#include "tools/synth/synth.hpp"

namespace corvane {
namespace {

ImageI reduced(const synth::Instrument& instrument, const synth::Exposure& exposure) {
  synth::Exposure dark;
  dark.kind = synth::FrameKind::dark;
  dark.exptime = exposure.exptime;
  const synth::RawFrame raw = synth::render_frame(instrument, exposure).adu;
  const synth::RawFrame level = synth::render_frame(instrument, dark, 0.0).adu;
  return raw.cast<int32_t>() - level.cast<int32_t>();
}

FrameStack series(const synth::NightPlan& plan, const std::string& base, int count) {
  FrameStack stack;
  for (int n = 1; n <= count; ++n)
    for (const auto& frame : plan.frames)
      if (frame.base == base + std::to_string(n)) stack.push_back(reduced(plan.instrument, frame.exposure));
  return stack;
}

TEST(synth_night, tilt_trace_rows_and_slant_match_the_truth) {
  synth::Options options;
  options.scenario = "mode0";
  options.out = "unused";
  options.seed = 3;
  const synth::NightPlan plan = synth::plan_night(options);
  const synth::RecordPlan& record = plan.records.front();
  const synth::Geometry& truth = plan.instrument.geometry;
  const auto& xlimit = *plan.config.xlimit;
  const auto& sky = plan.config.sky;

  const FrameStack stack = series(plan, record.target_base, record.target_count);
  ASSERT_EQ(static_cast<int>(stack.size()), record.target_count);
  const TiltResult tilt = compute_tilt_angle(stack, xlimit[0], xlimit[1], sky[1], sky[2]);
  EXPECT_NEAR(tilt.angle, truth.tilt_degrees, 0.02);
  EXPECT_EQ(tilt.mean_trace_row, record.mean_trace_row);

  // The truth rows are rectified rows with a fraction; the brightest whole row is the nearest one
  // (no truth row lies within 0.05 of a half, so noise cannot make two rows tie here).
  FrameStack straight = stack;
  std::ostringstream out;
  correct_tilt(straight, tilt.angle, out);
  const TraceRows rows = find_posy(straight, xlimit[0], xlimit[1]);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(record.target_count));
  for (std::size_t n = 0; n < rows.size(); ++n) EXPECT_EQ(rows[n], std::lround(record.trace_rows[n])) << "plane " << n;

  const FrameStack lamps = series(plan, record.lamp_base, record.lamp_count);
  ASSERT_FALSE(lamps.empty());
  ImageI lamp = lamps.front();
  for (std::size_t n = 1; n < lamps.size(); ++n) lamp += lamps[n];
  correct_tilt_one(lamp, tilt.angle);
  const int posx = static_cast<int>(plan.config.line_pos.front());
  const double slant = compute_slant(lamp, posx, tilt.mean_trace_row - sky[0], tilt.mean_trace_row + sky[3]);
  EXPECT_NEAR(slant, truth.slant_degrees, 0.05);
}

}  // namespace
}  // namespace corvane
