// The target reduction of the benchmark night (3000 x 2000 frames: 10 offsets, 10 darks, 10 flats and
// 10 target frames), against the floor of reading the same 40 frames.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <ostream>
#include <streambuf>

#include "fitsio/fitsio.hpp"
#include "reduction/reduction.hpp"
#include "tools/synth/synth.hpp"

namespace corvane {
namespace {

constexpr int kSeries = 10;           // frames of each kind
constexpr int kFrames = 4 * kSeries;  // frames a target reduction reads

// The benchmark night, written once into the temporary folder and reused by later runs.
const std::string& bench_night() {
  static const std::string folder = [] {
    const auto path = std::filesystem::temp_directory_path() / "corvane-bench-night";
    if (!std::filesystem::exists(path / "star10.fits")) {
      synth::Options options;
      options.scenario = "bench";
      options.out = path.string();
      (void)synth::write_night(synth::plan_night(options));
    }
    return path.string() + "/";
  }();
  return folder;
}

// Console output that goes nowhere: the dots and lines are not what is timed.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

void target_reduction(benchmark::State& state) {
  const std::string& folder = bench_night();
  NullBuffer nothing;
  std::ostream out(&nothing);
  TargetFrames frames;
  frames.path = folder;
  frames.target_name = "star";
  frames.target_count = kSeries;
  frames.dark = {"dark", kSeries};
  frames.offset = {"offset", kSeries};
  frames.flat = {"flat", kSeries};
  frames.hot_pixels = state.range(0);
  for (auto _ : state) benchmark::DoNotOptimize(preprocessing(frames, out));
  state.counters["s_per_frame"] =
      benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(target_reduction)->Arg(0)->Arg(300)->ArgName("hot_pixels")->Unit(benchmark::kSecond);

void read_reduction_frames(benchmark::State& state) {
  const std::string& folder = bench_night();
  for (auto _ : state) {
    for (const char* name : {"offset", "dark", "flat", "star"})
      for (int i = 1; i <= kSeries; ++i)
        benchmark::DoNotOptimize(load_fits_image(folder + name + std::to_string(i), ".fits"));
  }
  state.counters["s_per_frame"] =
      benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(read_reduction_frames)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace corvane
