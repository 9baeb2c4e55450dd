#pragma once
// Small text helpers shared by the stages.

#include <algorithm>
#include <cctype>
#include <string>

namespace corvane {

/// `text` with its ASCII letters in lower case (names compared without regard to letter case).
[[nodiscard]] inline std::string to_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace corvane
