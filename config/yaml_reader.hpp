#pragma once
// YAML text to nodes, with our own scalar typing: plain scalars resolve by the YAML 1.2 core
// schema (null, boolean, integer, real, text); quoted scalars are always text.

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

enum class ScalarKind { null, boolean, integer, real, text, other };

/// One resolved YAML value. `other` is a sequence or mapping where a scalar was expected.
struct Scalar {
  ScalarKind kind = ScalarKind::null;
  bool boolean = false;
  int64_t integer = 0;
  double real = 0.0;
  std::string text;  // the scalar as written (for text: its value)

  /// True for integers and booleans: they pass the integer test (true as 1, false as 0).
  [[nodiscard]] bool is_integer() const { return kind == ScalarKind::integer || kind == ScalarKind::boolean; }
  /// True for integers, booleans and reals: they pass the number test.
  [[nodiscard]] bool is_number() const { return is_integer() || kind == ScalarKind::real; }
  /// A number that has no fractional part.
  [[nodiscard]] bool is_whole_number() const;
  [[nodiscard]] int64_t as_integer() const { return kind == ScalarKind::boolean ? (boolean ? 1 : 0) : integer; }
  /// The value of any number as a double.
  [[nodiscard]] double as_number() const;
};

/// The typed value of a node; a sequence, mapping or undefined node gives kind `other`.
[[nodiscard]] Scalar resolve_scalar(const YAML::Node& node);

/// The most nodes that the aliases of a document may add once expanded: far beyond what any
/// configuration or batch file holds, far below what would exhaust the time or memory of a run.
inline constexpr std::size_t kMaxExpandedNodes = 1'000'000;

/// Parses YAML text. Returns the root node, or the parser's short description of the problem
/// in `problem`: a syntax error, a key repeated within one mapping, an alias inside the node it
/// names, or aliases that add more than kMaxExpandedNodes nodes. Work is bounded by the size of
/// the text and kMaxExpandedNodes, whatever the aliases.
[[nodiscard]] std::optional<YAML::Node> parse_yaml(const std::string& text, std::string& problem);

}  // namespace corvane
