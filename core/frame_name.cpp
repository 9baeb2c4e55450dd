/*
 * Turns a series base and a frame number into a file name, either by zero-padding the number into
 * the base's first '#' run or by appending it, or by picking from a list of names; number_runs
 * counts the separate '#' runs.
 */
#include "core/frame_name.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace corvane {

std::string frame_name(const std::string& base, int64_t number) {
  const std::size_t first = base.find('#');
  if (first == std::string::npos) return fmt::format("{}{}", base, number);
  // Only the first run takes the number: the batch check refuses a base of several.
  const std::size_t end = std::min(base.find_first_not_of('#', first), base.size());
  return fmt::format("{}{:0{}}{}", base.substr(0, first), number, end - first, base.substr(end));
}

std::string frame_name(const std::string& base, const std::vector<std::string>& listed, int64_t number) {
  if (listed.empty()) return frame_name(base, number);
  // at() throws std::out_of_range for any number outside 1..listed.size(), including 0.
  return listed.at(static_cast<std::size_t>(number - 1));
}

int number_runs(const std::string& name) {
  int runs = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // A '#' counts only when it starts a run, so "a##b#" gives 2.
    if (name[i] == '#' && (i == 0 || name[i - 1] != '#')) ++runs;
  }
  return runs;
}

}  // namespace corvane
