#pragma once
// Number forms of the console and of the logs.

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

/// Fixed-point text with `decimals` decimals ("{:.3f}"); 0 decimals prints no point.
[[nodiscard]] std::string fixed(double value, int decimals);

/// Shortest text that reads back to the same double, with at least one decimal
/// (2.0, 0.5) and a two-digit exponent below 1e-4 (2.5e-05).
[[nodiscard]] std::string shortest(double value);

/// A whole number in plain decimal.
[[nodiscard]] std::string shortest(int64_t value);

/// Items joined with ", " on one line.
[[nodiscard]] std::string join_list(const std::vector<std::string>& items);

/// The numbers on one line in their shortest forms, joined by ", ".
[[nodiscard]] std::string shortest_list(const std::vector<double>& values);

}  // namespace corvane
