// Sky subtraction and extraction of a large night's target stack: 10 rectified planes of
// 3000 columns × 2000 rows with a star, night sky, noise and cosmic rays from the synth generators.
#include <benchmark/benchmark.h>

#include <sstream>
#include <vector>

#include "bench/frame_size.hpp"
#include "extraction/extraction.hpp"
#include "tools/synth/synth.hpp"

namespace corvane {
namespace {

using bench::kColumns;
using bench::kRows;
constexpr int kPlanes = 10;
constexpr int kTraceRow = 1000;
constexpr int64_t kHeight = 14;
const std::array<double, 4> kSky{45, 20, 20, 45};

// These are the shared inputs of the benchmarks below: the raw planes, the same planes after the
// quick sky subtraction, the trace row given for each plane, and the detector whose read noise and
// gain feed the optimal extraction.
struct Night {
  FrameStack raw;
  FrameStack sky_subtracted;
  TraceRows trace_rows;
  synth::Detector detector;
};

const Night& night() {
  // It is built once on the first call, so the costly rendering is outside every timing and each
  // benchmark sees the same frames.
  static const Night made = [] {
    Night n;
    synth::Geometry geometry;
    geometry.columns = kColumns;
    geometry.rows = kRows;
    geometry.dispersion = synth::night_dispersion(kColumns, false);
    geometry.tilt_degrees = 0.0;
    geometry.slant_degrees = 0.0;
    geometry.pivot_row = kTraceRow;
    const synth::Instrument instrument = synth::make_instrument(geometry, n.detector, 1);
    for (int p = 0; p < kPlanes; ++p) {
      synth::Exposure exposure;
      exposure.kind = synth::FrameKind::target;
      exposure.exptime = 300.0;
      // The star moves 0.3 rows per plane, so plane 9 has it at row 1002.7.
      exposure.traces = {synth::Trace{synth::Star{}, kTraceRow + 0.3 * p}};
      exposure.sky = true;
      exposure.cosmic_rays = 20;
      exposure.seed = 100 + static_cast<uint64_t>(p);
      const synth::RenderedFrame frame = synth::render_frame(instrument, exposure);
      ImageI plane(kRows, kColumns);
      for (Eigen::Index r = 0; r < kRows; ++r)
        for (Eigen::Index c = 0; c < kColumns; ++c)
          plane(r, c) = static_cast<int32_t>(frame.adu(r, c) - instrument.column_offset[c]);
      n.raw.push_back(std::move(plane));
      // The given trace row cycles 999, 1000, 1001 with p % 3, so it differs from the star's
      // rendered row by up to 3.7 rows (plane 9: 999 against 1002.7).
      n.trace_rows.push_back(kTraceRow + (p % 3) - 1);
    }
    n.sky_subtracted = n.raw;
    // The subtraction is done once here, so the two extraction benchmarks time extraction only.
    subsky_quick(n.sky_subtracted, n.trace_rows, kSky);
    return n;
  }();
  return made;
}

void set_pixels(benchmark::State& state) {
  // Items are pixels: 10 planes of kRows × kColumns per iteration.
  state.SetItemsProcessed(state.iterations() * int64_t{kPlanes} * kRows * kColumns);
}

template <FrameStack& (*Subtract)(FrameStack&, const TraceRows&, const std::array<double, 4>&)>
void sky_subtraction(benchmark::State& state) {
  const Night& n = night();
  FrameStack stack;
  for (auto _ : state) {
    state.PauseTiming();
    // Subtract works on the stack in place and returns it, so each iteration restores the raw
    // planes first, outside the timing.
    stack = n.raw;
    state.ResumeTiming();
    benchmark::DoNotOptimize(Subtract(stack, n.trace_rows, kSky).front().data());
  }
  set_pixels(state);
}
BENCHMARK_TEMPLATE(sky_subtraction, subsky_quick)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(sky_subtraction, subsky)->Unit(benchmark::kMillisecond);

void standard_extraction(benchmark::State& state) {
  const Night& n = night();
  for (auto _ : state) benchmark::DoNotOptimize(extract_spec(n.sky_subtracted, n.trace_rows, kHeight));
  set_pixels(state);
}
BENCHMARK(standard_extraction)->Unit(benchmark::kMillisecond);

void optimal_extraction(benchmark::State& state) {
  const Night& n = night();
  std::ostringstream out;
  for (auto _ : state) {
    // extraction_bands is called inside the loop and so is timed together with the extraction; out
    // receives whatever text the extraction writes.
    benchmark::DoNotOptimize(extract_spec_opt(n.sky_subtracted, extraction_bands(n.raw, n.trace_rows, kHeight),
                                              n.trace_rows, kHeight, n.detector.read_noise, n.detector.gain, 25, true,
                                              out));
  }
  set_pixels(state);
}
BENCHMARK(optimal_extraction)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
