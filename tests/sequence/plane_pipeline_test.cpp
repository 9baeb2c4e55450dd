// The driver of the planes' walk: the console and the stop are those of the stages taken one after
// the other over the whole stack, though each plane goes through every stage before the next.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "sequence/detail/plane_pipeline.hpp"
#include "core/run_stop.hpp"

namespace corvane {
namespace {

using app::detail::PlaneStage;
using app::detail::PlaneStages;

// A stage named by a letter that prints "{letter}{plane}" for each plane it takes and stops or holds
// a plane back where told.
class ScriptedStage final : public PlaneStage {
 public:
  explicit ScriptedStage(char letter) : letter_(letter) {}
  int stop_at = -1;         // throws on this plane
  int hold_back_from = -1;  // returns false from this plane on, and throws at finish
  bool stop_in_begin = false;
  std::vector<std::size_t> seen;

  void begin(std::ostream& out) override {
    out << letter_ << "< ";
    if (stop_in_begin) stop(std::string("ERROR: ") + letter_ + " begin");
  }
  bool apply(ImageI&, std::size_t n, std::ostream& out) override {
    seen.push_back(n);
    if (static_cast<int>(n) == stop_at) stop(std::string("ERROR: ") + letter_ + std::to_string(n));
    if (hold_back_from >= 0 && static_cast<int>(n) >= hold_back_from) return false;
    out << letter_ << n << ' ';
    return true;
  }
  void finish(std::ostream& out) override {
    if (hold_back_from >= 0) stop(std::string("ERROR: ") + letter_ + " held");
    out << letter_ << "> ";
  }

 private:
  char letter_;
};

struct Walk {
  std::string console;
  std::string stop;                          // empty: none
  std::vector<std::vector<std::size_t>> seen;  // the planes each stage took
};

// Three planes through stages a, b, c, each set up by `script`.
Walk walk(const std::function<void(ScriptedStage&, ScriptedStage&, ScriptedStage&)>& script) {
  FrameStack stack;
  for (int n = 0; n < 3; ++n) stack.push_back(ImageI::Zero(2, 2));
  PlaneStages stages;
  for (const char letter : {'a', 'b', 'c'}) stages.push_back(std::make_unique<ScriptedStage>(letter));
  auto& a = static_cast<ScriptedStage&>(*stages[0]);
  auto& b = static_cast<ScriptedStage&>(*stages[1]);
  auto& c = static_cast<ScriptedStage&>(*stages[2]);
  script(a, b, c);
  Walk result;
  std::ostringstream out;
  try {
    app::detail::run_plane_stages(stack, stages, out);
  } catch (const RunStop& stop) {
    result.stop = stop.what();
  }
  result.console = out.str();
  for (auto& stage : stages) result.seen.push_back(static_cast<ScriptedStage&>(*stage).seen);
  return result;
}

TEST(plane_walk, prints_each_stage_whole_in_stage_order) {
  const Walk w = walk([](ScriptedStage&, ScriptedStage&, ScriptedStage&) {});
  EXPECT_EQ(w.console, "a< a0 a1 a2 a> b< b0 b1 b2 b> c< c0 c1 c2 c> ");
  EXPECT_EQ(w.stop, "");
}

TEST(plane_walk, gives_the_stop_that_the_stages_one_after_the_other_give) {
  struct Case {
    const char* what;
    std::function<void(ScriptedStage&, ScriptedStage&, ScriptedStage&)> script;
    const char* console;
    const char* stop;
  };
  const Case cases[] = {
      {"a later stage stops after every line of the earlier ones",
       [](ScriptedStage&, ScriptedStage& b, ScriptedStage&) { b.stop_at = 1; }, "a< a0 a1 a2 a> b< b0 ", "ERROR: b1"},
      {"an earlier stage's stop wins, though it comes on a later plane",
       [](ScriptedStage& a, ScriptedStage& b, ScriptedStage&) {
         a.stop_at = 2;
         b.stop_at = 0;
       },
       "a< a0 a1 ", "ERROR: a2"},
      {"a stop before the first plane waits for the stages before it",
       [](ScriptedStage&, ScriptedStage&, ScriptedStage& c) { c.stop_in_begin = true; },
       "a< a0 a1 a2 a> b< b0 b1 b2 b> c< ", "ERROR: c begin"},
      {"a stage that holds a plane back stops at its end",
       [](ScriptedStage&, ScriptedStage& b, ScriptedStage&) { b.hold_back_from = 1; }, "a< a0 a1 a2 a> b< b0 ",
       "ERROR: b held"},
  };
  for (const Case& c : cases) {
    const Walk w = walk(c.script);
    EXPECT_EQ(w.console, c.console) << c.what;
    EXPECT_EQ(w.stop, c.stop) << c.what;
  }
}

TEST(plane_walk, sends_no_plane_past_a_stage_that_stopped_or_held_it_back) {
  const Walk held = walk([](ScriptedStage&, ScriptedStage& b, ScriptedStage&) { b.hold_back_from = 1; });
  // The stage that held plane 1 back still checks plane 2; the stage after it saw plane 0 only.
  EXPECT_EQ(held.seen[1], (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(held.seen[2], (std::vector<std::size_t>{0}));
  const Walk stopped = walk([](ScriptedStage&, ScriptedStage& b, ScriptedStage&) { b.stop_at = 1; });
  EXPECT_EQ(stopped.seen[1], (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(stopped.seen[2], (std::vector<std::size_t>{0}));
}

}  // namespace
}  // namespace corvane
