// Shifting a master flat along the dispersion, as the target reduction does with a flat shift.
#include <benchmark/benchmark.h>

#include "reduction/reduction.hpp"

namespace corvane {
namespace {

void shifted_flat(benchmark::State& state) {
  const Image flat = Image::Random(2000, 3000) * 100.0 + 20000.0;
  const double sigma = static_cast<double>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(compute_shifted_flat_memory(flat, 2.5, sigma));
}
BENCHMARK(shifted_flat)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
