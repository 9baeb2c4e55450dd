// The per-pixel filters of a night on frames of the bench size (3000 × 2000): the median of a series
// of camera frames, the square and adaptive medians, the Gaussian filter, and the resampling of the
// profiles onto the wavelength grid. Each reports pixels (or samples) per second.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/frame_size.hpp"
#include "calibration/calibration.hpp"
#include "reduction/frame_series.hpp"
#include "reduction/reduction.hpp"

namespace corvane::bench::filters {
namespace {

using bench::kColumns;
using bench::kRows;

constexpr int kSeries = 10;

// A camera frame of noise about an offset level, stored as 16-bit samples with BZERO 32768.
FrameSamples camera_frame(std::mt19937& random) {
  std::normal_distribution<double> noise(1000.0, 30.0);
  FrameSamples frame;
  frame.rows = kRows;
  frame.columns = kColumns;
  frame.zero = 32768.0;
  frame.stored.resize(static_cast<std::size_t>(kRows) * kColumns);
  for (auto& sample : frame.stored) sample = static_cast<int16_t>(noise(random) - 32768.0);
  return frame;
}

// A target plane: noise over a sky level, with a trace along the rows' middle.
const ImageI& target_plane() {
  static const ImageI plane = [] {
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 20.0);
    ImageI made(kRows, kColumns);
    for (Eigen::Index row = 0; row < kRows; ++row) {
      const double trace = 5000.0 * std::exp(-0.5 * std::pow((row - kRows / 2) / 3.0, 2));
      for (Eigen::Index column = 0; column < kColumns; ++column)
        made(row, column) = static_cast<int32_t>(200.0 + trace + noise(random));
    }
    return made;
  }();
  return plane;
}

void set_pixels(benchmark::State& state, int64_t planes) {
  state.SetItemsProcessed(state.iterations() * planes * kRows * kColumns);
}

void series_median(benchmark::State& state) {
  std::mt19937 random(3);
  FrameSeries series;
  for (int f = 0; f < kSeries; ++f) series.next() = camera_frame(random);
  for (auto _ : state) benchmark::DoNotOptimize(series.median().data());
  set_pixels(state, 1);
}
BENCHMARK(series_median)->Unit(benchmark::kMillisecond);

// Times `filter` on a fresh one-plane stack of the target plane each iteration (the copy untimed).
template <class Filter>
void on_fresh_plane(benchmark::State& state, Filter&& filter) {
  for (auto _ : state) {
    state.PauseTiming();
    FrameStack stack{target_plane()};
    state.ResumeTiming();
    benchmark::DoNotOptimize(filter(stack).front().data());
  }
}

// The plain median of size 5 on a band of 200 rows, as the lamp filtering does around the trace.
void square_median(benchmark::State& state) {
  on_fresh_plane(state, [](FrameStack& stack) -> FrameStack& {
    return call_img_median_filtering2(stack, 5, kRows / 2 - 100, kRows / 2 + 100);
  });
  state.SetItemsProcessed(state.iterations() * 200 * kColumns);
}
BENCHMARK(square_median)->Unit(benchmark::kMillisecond);

void adaptive_median(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(opt_median_filtering(target_plane(), 5, 0, kRows).data());
  set_pixels(state, 1);
}
BENCHMARK(adaptive_median)->Unit(benchmark::kMillisecond);

void gaussian_filter(benchmark::State& state) {
  on_fresh_plane(state, [](FrameStack& stack) -> FrameStack& { return img_gaussian_filtering(stack, 1.5); });
  set_pixels(state, 1);
}
BENCHMARK(gaussian_filter)->Unit(benchmark::kMillisecond);

// Ten profiles of the bench width resampled onto the wavelength grid of a quadratic dispersion.
void resampling(benchmark::State& state) {
  Image profiles(kSeries, kColumns);
  for (Eigen::Index k = 0; k < profiles.size(); ++k) profiles.data()[k] = static_cast<double>(k % 977);
  const std::vector<double> coefficients{2.0e-6, 0.5675, 5790.0};
  for (auto _ : state) benchmark::DoNotOptimize(calib_spec(profiles, coefficients, 2.0).values.data());
  state.SetItemsProcessed(state.iterations() * kSeries * kColumns);
}
BENCHMARK(resampling)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::bench::filters
