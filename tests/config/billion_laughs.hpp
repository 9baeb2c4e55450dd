#pragma once
// YAML texts whose aliases multiply at every level.

#include <fmt/format.h>

#include <string>

namespace corvane::testing {

/// `levels` anchored lists below a scalar, each of `width` aliases of the one below: the whole
/// stands for width^levels scalars in a text of a few hundred characters.
inline std::string nested_aliases(int levels, int width) {
  std::string text = "l0: &l0 lol\n";
  for (int level = 1; level <= levels; ++level) {
    text += fmt::format("l{0}: &l{0} [", level);
    for (int i = 0; i < width; ++i) text += fmt::format("{}*l{}", i == 0 ? "" : ", ", level - 1);
    text += "]\n";
  }
  return text;
}

}  // namespace corvane::testing
