#include "core/frame_pattern.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace corvane {
namespace {

// The class of a '[' at `at` in `pattern`: whether `c` belongs to it, and where the class ends (just
// past its ']'); nullopt when the class has no ']', so that the '[' stands for itself.
struct ClassMatch {
  bool matched = false;
  std::size_t end = 0;
};

std::optional<ClassMatch> match_class(const std::string& pattern, std::size_t at, char c) {
  std::size_t i = at + 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool matched = false;
  // A ']' right after the opening (or its '!') belongs to the class.
  for (bool first = true; i < pattern.size(); first = false) {
    if (pattern[i] == ']' && !first) return ClassMatch{matched != negated, i + 1};
    const char low = pattern[i];
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      matched = matched || (low <= c && c <= pattern[i + 2]);
      i += 3;
    } else {
      matched = matched || low == c;
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace

bool is_frame_pattern(const std::string& name) { return name.find_first_of("*?[") != std::string::npos; }

bool is_frame_list(const std::string& name) { return !name.empty() && name.front() == '@'; }

bool matches_pattern(const std::string& text, const std::string& pattern) {
  // Greedy matching with one point to come back to: the last '*' and the text position it stood at.
  std::size_t t = 0;
  std::size_t p = 0;
  std::optional<std::size_t> star;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      star_text = t;
      continue;
    }
    if (p < pattern.size()) {
      if (pattern[p] == '?') {
        ++p;
        ++t;
        continue;
      }
      if (pattern[p] == '[') {
        if (const auto found = match_class(pattern, p, text[t])) {
          if (found->matched) {
            p = found->end;
            ++t;
            continue;
          }
        } else if (text[t] == '[') {
          ++p;
          ++t;
          continue;
        }
      } else if (pattern[p] == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (!star) return false;
    p = *star;
    t = ++star_text;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool stays_inside_folder(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t begin = 0;
  while (begin <= name.size()) {
    const std::size_t end = std::min(name.find('/', begin), name.size());
    if (name.compare(begin, end - begin, "..") == 0 && end - begin == 2) return false;
    begin = end + 1;
  }
  return true;
}

}  // namespace corvane
