// The geometric corrections and the trace measurements on one target plane of the benchmark night
// (3000 × 2000), rendered in memory with its noise and reduced by the expected dark frame.
#include <benchmark/benchmark.h>

#include "geometry/geometry.hpp"
#include "tools/synth/synth.hpp"

namespace corvane {
namespace {

// Keeps the plan beside its rendered plane, so each benchmark reads its geometry parameters from
// the same night that produced the pixels.
struct TargetPlane {
  synth::NightPlan plan;
  ImageI plane;
};

const TargetPlane& target_plane() {
  // Built once, on the first call, by the lambda; every benchmark afterwards shares this one const
  // plane.
  static const TargetPlane night = [] {
    synth::Options options;
    options.scenario = "bench";
    options.out = "unused";
    TargetPlane made{synth::plan_night(options), {}};
    const synth::RecordPlan& record = made.plan.records.front();
    for (const auto& frame : made.plan.frames) {
      // Only the frame named after the first record's target base with "1" appended is rendered;
      // the other frames of the plan are skipped.
      if (frame.base != record.target_base + "1") continue;
      synth::Exposure dark;
      dark.kind = synth::FrameKind::dark;
      dark.exptime = frame.exposure.exptime;
      const auto& instrument = made.plan.instrument;
      // Both renders are cast to int32_t before subtracting, so pixels where the dark exceeds the
      // exposure stay negative rather than wrapping; the dark copies the frame's exposure time.
      made.plane = synth::render_frame(instrument, frame.exposure).adu.cast<int32_t>() -
                   synth::render_frame(instrument, dark, 0.0).adu.cast<int32_t>();
    }
    return made;
  }();
  return night;
}

// Reports throughput in pixels, since items are iterations times the plane's pixel count.
void set_plane_pixels(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * target_plane().plane.size()); }

// Each correction rewrites the plane in place; repeating it on its own output costs the same.
void correct_tilt_plane(benchmark::State& state) {
  // A private copy: the shared plane stays unaltered for the benchmarks that only measure it.
  ImageI plane = target_plane().plane;
  const double angle = target_plane().plan.instrument.geometry.tilt_degrees;
  for (auto _ : state) benchmark::DoNotOptimize(correct_tilt_one(plane, angle).data());
  set_plane_pixels(state);
}
BENCHMARK(correct_tilt_plane)->Unit(benchmark::kMillisecond);

void correct_slant_plane(benchmark::State& state) {
  ImageI plane = target_plane().plane;
  const auto& geometry = target_plane().plan.instrument.geometry;
  for (auto _ : state)
    benchmark::DoNotOptimize(correct_slant_one(plane, geometry.slant_degrees, geometry.pivot_row).data());
  set_plane_pixels(state);
}
BENCHMARK(correct_slant_plane)->Unit(benchmark::kMillisecond);

void correct_smile_plane(benchmark::State& state) {
  ImageI plane = target_plane().plane;
  const double pivot = target_plane().plan.instrument.geometry.pivot_row;
  for (auto _ : state) benchmark::DoNotOptimize(correct_smile_one(plane, pivot, -5000.0).data());
  set_plane_pixels(state);
}
BENCHMARK(correct_smile_plane)->Unit(benchmark::kMillisecond);

void compute_tilt_plane(benchmark::State& state) {
  const TargetPlane& night = target_plane();
  // The bench plan must carry an xlimit, because the optional is dereferenced here unchecked.
  const auto& xlimit = *night.plan.config.xlimit;
  const auto& sky = night.plan.config.sky;
  for (auto _ : state) benchmark::DoNotOptimize(compute_tilt(night.plane, xlimit[0], xlimit[1], sky[1], sky[2]));
  set_plane_pixels(state);
}
BENCHMARK(compute_tilt_plane)->Unit(benchmark::kMillisecond);

void find_posy_plane(benchmark::State& state) {
  const TargetPlane& night = target_plane();
  const auto& xlimit = *night.plan.config.xlimit;
  // The search gets a stack of one plane, so its cost is that of a single frame.
  const FrameStack stack = {night.plane};
  for (auto _ : state) benchmark::DoNotOptimize(find_posy(stack, xlimit[0], xlimit[1]));
  set_plane_pixels(state);
}
BENCHMARK(find_posy_plane)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
