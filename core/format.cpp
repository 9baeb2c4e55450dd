#include "core/format.hpp"

#include <fmt/format.h>

namespace corvane {

std::string fixed(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

std::string shortest(double value) {
  // fmt's "{}" gives the shortest round-trip digits and switches to exponent form below 1e-4
  // with at least two exponent digits; a whole value still needs its ".0".
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // 'n': inf, nan
  return text;
}

std::string shortest(int64_t value) { return fmt::format("{}", value); }

std::string join_list(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, ", ")); }

std::string shortest_list(const std::vector<double>& values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (double value : values) texts.push_back(shortest(value));
  return join_list(texts);
}

}  // namespace corvane
