#include "sequence/detail/plane_pipeline.hpp"

#include <optional>
#include <ostream>
#include <sstream>

#include "core/run_stop.hpp"

namespace corvane::app::detail {

namespace {

// What the driver keeps of one stage while the planes go through: its lines and its stop.
struct StageRecord {
  std::ostringstream lines;
  std::optional<RunStop> stop;
};

}  // namespace

void run_plane_stages(FrameStack& stack, const PlaneStages& stages, std::ostream& out) {
  const std::size_t count = stages.size();
  std::vector<StageRecord> records(count);
  // The first stage's lines need no holding: nothing comes before them.
  const auto console = [&](std::size_t k) -> std::ostream& { return k == 0 ? out : records[k].lines; };
  const auto held = [&](std::size_t k, auto&& work) {
    try {
      return work();
    } catch (const RunStop& stop) {
      records[k].stop = stop;
      return false;
    }
  };

  // Stages from `reach` on see no further plane: a stage before them stopped or held its plane back.
  std::size_t reach = count;
  for (std::size_t k = 0; k < count; ++k) {
    if (!held(k, [&] {
          stages[k]->begin(console(k));
          return true;
        })) {
      reach = k;
      break;
    }
  }
  for (std::size_t n = 0; n < stack.size() && reach > 0; ++n) {
    ImageI& plane = stack.for_last_use(n);
    for (std::size_t k = 0; k < reach; ++k) {
      if (held(k, [&] { return stages[k]->apply(plane, n, console(k)); })) continue;
      // A stage that stopped sees no further plane; one that held the plane back checks the next.
      reach = records[k].stop ? k : k + 1;
      break;
    }
  }
  stack.clear();

  for (std::size_t k = 0; k < count; ++k) {
    if (!records[k].stop) {
      (void)held(k, [&] {
        stages[k]->finish(console(k));
        return true;
      });
    }
    if (k > 0) out << records[k].lines.str();
    if (records[k].stop) throw *records[k].stop;
  }
}

}  // namespace corvane::app::detail
