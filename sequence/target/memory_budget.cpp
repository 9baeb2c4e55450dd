// How many target planes a night holds in memory: as many as memory_limit leaves room for once the
// stages' own images are counted; the others wait in a temporary file of the working folder.
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "sequence/sequence.hpp"
#include "sequence/detail/calibration.hpp"
#include "sequence/detail/target.hpp"
#include "core/format.hpp"
#include "core/frame_name.hpp"
#include "core/run_stop.hpp"
#include "fitsio/fitsio.hpp"

namespace corvane::app::detail {

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;

// The default limit: a quarter of the machine's memory, at most this much. Planes past it cost one
// copy through the system's file cache per stage, a few milliseconds each.
constexpr double kDefaultCeiling = 400.0 * kMegabyte;

double machine_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return kDefaultCeiling * 4.0;
  return static_cast<double>(pages) * static_cast<double>(page);
}

// What a night takes besides its held target planes, for frames of `pixels` samples, by bytes a pixel
// (measured on whole nights, with a margin): the program itself; while the masters are made, the
// frames of the longest median series (16-bit) with the median in reals and the masters so far;
// then the masters (offset and dark in single precision, the flat in double), the frame being read,
// the buffer of the planes in the file, the lamp image, the sums, and what the filters and the
// diagnostic files of check mode take besides.
struct StagesMemory {
  double masters = 0.0;
  double targets = 0.0;
};

constexpr double kProgram = 16.0 * kMegabyte;

StagesMemory stages_memory(const Configuration& config, const BatchRecord& record, double pixels) {
  const auto series = static_cast<double>(std::max({record.offset.count, record.dark.count, int64_t{0}}));
  double targets = 32.0;
  if (config.raw_hot_pixels()) targets += 8.0;    // the whole frame in reals
  if (config.sigma_gauss > 0.0) targets += 8.0;   // the filter's passes
  if (config.median_filtering()) targets += 4.0;  // the median filter's copy of a band
  if (config.check_trail()) targets += 8.0;       // the images of the diagnostic files
  return {kProgram + (22.0 + 2.0 * series) * pixels, kProgram + targets * pixels};
}

}  // namespace

std::size_t held_planes(const Configuration& config, const BatchRecord& record) {
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  const std::optional<std::array<int64_t, 2>> size =
      image_size(config.working_folder + frame_name(record.target_name, record.target_frames, 1), config.fits_ext,
                 config.frame_layout);
  if (!size) return kAll;  // the reduction names the file that cannot be read
  const double pixels = static_cast<double>((*size)[0]) * static_cast<double>((*size)[1]);
  if (!(pixels > 0.0)) return kAll;  // an empty frame stops the reduction, which names it
  const double plane = 4.0 * pixels;
  const StagesMemory stages = stages_memory(config, record, pixels);
  const double least = std::max(stages.masters, stages.targets + plane);
  const double limit = config.memory_limit ? *config.memory_limit * kMegabyte
                                           : std::min(machine_memory() / 4.0, kDefaultCeiling);
  if (least > limit) {
    // The default gives way to what the night needs at least: memory then stays at that.
    if (!config.memory_limit) return 1;
    stop(fmt::format("CONFIGURATION ERROR: memory_limit parameter is incorrect: frames of {} x {} pixels need "
                     "at least {} MB.",
                     (*size)[1], (*size)[0], static_cast<int64_t>(std::ceil(least / kMegabyte))));
  }
  // A limit beyond any night holds every plane.
  const double planes = std::floor((limit - stages.targets) / plane);
  return planes < 1e15 ? static_cast<std::size_t>(planes) : kAll;
}

}  // namespace corvane::app::detail
