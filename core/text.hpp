#pragma once
// Small text helpers shared by the stages.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace corvane {

/// `text` with its ASCII letters in lower case (names compared without regard to letter case).
[[nodiscard]] inline std::string to_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

/// `text` without the blanks at its end (a FITS text value is padded with them).
[[nodiscard]] inline std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace corvane
