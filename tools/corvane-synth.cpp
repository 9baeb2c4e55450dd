// corvane-synth: writes a synthetic observing night with its ground truth.

#include <fmt/format.h>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "core/run_stop.hpp"
#include "tools/synth/synth.hpp"

// Parsing comes first. --help and --list return before planning, so they need no --out and write
// nothing. plan_night validates the options before write_night touches the disk.
int main(int argc, char** argv) {
  using namespace corvane::synth;
  try {
    // The program name in argv[0] is skipped.
    const Options options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
      std::cout << usage_text();
      return 0;
    }
    if (options.list) {
      for (const auto& scenario : scenarios())
        std::cout << fmt::format("{:<12} {}\n", scenario.name, scenario.description);
      return 0;
    }
    const NightPlan plan = plan_night(options);
    write_night(plan);
    std::cout << fmt::format("Synthetic night '{}' ({} frames) written to {}\n", options.scenario, plan.frames.size(),
                             plan.folder);
    return 0;
  } catch (const corvane::RunStop& stop) {
    // Only the first line of a stop is printed; a stop with no lines gets a generic message. Both
    // paths exit with status 1.
    std::cerr << (stop.lines.empty() ? std::string("ERROR: stopped.") : stop.lines.front()) << '\n';
    return 1;
  } catch (const std::exception& error) {
    // Any other exception gets the ERROR prefix too, so every failure ends in one stderr line.
    std::cerr << "ERROR: " << error.what() << '\n';
    return 1;
  }
}
