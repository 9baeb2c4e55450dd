// Reading camera frames and writing float images: the floor of a run's cost.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/frame_size.hpp"
#include "fitsio/fitsio.hpp"
#include "tools/synth/synth.hpp"

namespace corvane {
namespace {

using bench::kColumns;
using bench::kRows;

// This is a corvane-bench folder under the system temporary directory, created if absent; the
// trailing slash lets callers append a file name.
std::string bench_folder() {
  const auto folder = std::filesystem::temp_directory_path() / "corvane-bench";
  std::filesystem::create_directories(folder);
  return folder.string() + "/";
}

void load_camera_frame(benchmark::State& state) {
  const std::string base = bench_folder() + "frame";
  synth::RawFrame frame = synth::RawFrame::Constant(kRows, kColumns, 1000);
  frame.block(900, 0, 10, kColumns) = 30000;
  // The frame is written once before the loop, so only the reading is timed.
  synth::write_camera_frame(base + ".fits", frame, {"2026-12-16T01:00:00", 300.0, "bench", "LIGHT", "bench"});
  for (auto _ : state) benchmark::DoNotOptimize(load_fits_image(base, ".fits"));
  // Two bytes are counted for each 16-bit sample.
  state.SetBytesProcessed(state.iterations() * kRows * kColumns * 2);
}
BENCHMARK(load_camera_frame)->Unit(benchmark::kMillisecond);

void save_float_image(benchmark::State& state) {
  const std::string base = bench_folder() + "master";
  // Eigen's Random fills with values in [-1, 1], so the pixels lie in [-1000, 1000].
  const Image image = Image::Random(kRows, kColumns) * 1000.0;
  Header header;
  header.set("EXPTIME", 300.0);
  for (auto _ : state) save_fits_image(base, image, header, ".fits");
  // Four bytes are counted per float pixel; each iteration writes under the same base name.
  state.SetBytesProcessed(state.iterations() * kRows * kColumns * 4);
}
BENCHMARK(save_float_image)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
