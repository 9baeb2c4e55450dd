/*
 * Turns YAML text into a node tree and gives each scalar a typed reading. parse_yaml loads the
 * text and turns a load failure into a message with a one-based line and column. It then walks the
 * tree for a mapping key written twice. resolve_scalar reads one node: quoted content stays text,
 * untagged plain content is matched against the patterns in a fixed order, and a standard tag
 * keeps the plain reading only when it has the tag's type.
 */
#include "app/yaml_reader.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>
#include <set>

namespace corvane {
namespace {

// The patterns are tried with regex_match, so each must cover the whole value; the empty
// alternative makes an empty plain value read as null.
const std::regex kNull("~|null|Null|NULL|");
const std::regex kTrue("true|True|TRUE");
const std::regex kFalse("false|False|FALSE");
const std::regex kDecimal("[-+]?[0-9]+");
const std::regex kOctal("0o[0-7]+");
const std::regex kHex("0x[0-9a-fA-F]+");
// This also matches plain integers such as 42, so resolve_plain must test the integer patterns
// before this one.
const std::regex kReal("[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?");
const std::regex kInfinity("[-+]?(\\.inf|\\.Inf|\\.INF)");
const std::regex kNan("\\.nan|\\.NaN|\\.NAN");

Scalar text_scalar(const std::string& value) { return {ScalarKind::text, false, 0, 0.0, value}; }

// A whole number outside the 64-bit range is still a number: it is kept as a real.
Scalar integer_scalar(const std::string& value, int base) {
  // strtoll does not accept the 0o or 0x prefix, so it is cut off for octal and hex; 0x1F becomes
  // 1F in base 16, giving 31.
  const std::string digits = base == 10 ? value : value.substr(2);
  errno = 0;
  const long long parsed = std::strtoll(digits.c_str(), nullptr, base);
  // For example, 9223372036854775808 is one past the largest long long, so strtoll sets ERANGE and
  // the value becomes the real 9.223372036854776e18.
  if (errno == ERANGE) return {ScalarKind::real, false, 0, std::strtod(value.c_str(), nullptr), value};
  return {ScalarKind::integer, false, parsed, 0.0, value};
}

Scalar resolve_plain(const std::string& value) {
  if (std::regex_match(value, kNull)) return {ScalarKind::null, false, 0, 0.0, value};
  if (std::regex_match(value, kTrue)) return {ScalarKind::boolean, true, 0, 0.0, value};
  if (std::regex_match(value, kFalse)) return {ScalarKind::boolean, false, 0, 0.0, value};
  // The order settles overlaps: +12 is the integer 12, while 1e3 and 1.5 fall through to the real
  // pattern and give 1000.0 and 1.5.
  if (std::regex_match(value, kDecimal)) return integer_scalar(value, 10);
  if (std::regex_match(value, kOctal)) return integer_scalar(value, 8);
  if (std::regex_match(value, kHex)) return integer_scalar(value, 16);
  if (std::regex_match(value, kReal)) return {ScalarKind::real, false, 0, std::strtod(value.c_str(), nullptr), value};
  if (std::regex_match(value, kInfinity)) {
    const double inf = std::numeric_limits<double>::infinity();
    return {ScalarKind::real, false, 0, value[0] == '-' ? -inf : inf, value};
  }
  if (std::regex_match(value, kNan)) return {ScalarKind::real, false, 0, std::numeric_limits<double>::quiet_NaN(), value};
  return text_scalar(value);
}

// Explicit standard tags resolve to their type; anything else unknown reads as text.
Scalar resolve_tagged(const std::string& tag, const std::string& value) {
  const Scalar plain = resolve_plain(value);
  if (tag == "tag:yaml.org,2002:str") return text_scalar(value);
  // A tag that disagrees with the content falls to text: !!int 3.5 reads as text because 3.5
  // resolves to a real, while !!float 3 gives the real 3.0.
  if (tag == "tag:yaml.org,2002:int" && plain.kind == ScalarKind::integer) return plain;
  if (tag == "tag:yaml.org,2002:float" && plain.is_number()) {
    return {ScalarKind::real, false, 0, plain.as_number(), value};
  }
  if (tag == "tag:yaml.org,2002:bool" && plain.kind == ScalarKind::boolean) return plain;
  if (tag == "tag:yaml.org,2002:null" && plain.kind == ScalarKind::null) return plain;
  return text_scalar(value);
}

std::string key_text(const YAML::Node& key) {
  if (key.IsScalar()) return key.Scalar();
  // A sequence or mapping used as a key is compared through its dumped text, so two equal complex
  // keys still count as a repeat.
  return YAML::Dump(key);
}

// The reader keeps the last of two equal keys silently; a repeated key is an error for us.
std::optional<std::string> find_repeated_key(const YAML::Node& node, int depth) {
  // Past 200 levels the walk stops and reports nothing, which bounds the recursion on deeply
  // nested input.
  if (depth > 200) return std::nullopt;
  if (node.IsSequence()) {
    for (const auto& item : node)
      if (auto found = find_repeated_key(item, depth + 1)) return found;
  }
  if (!node.IsMap()) return std::nullopt;
  std::set<std::string> seen;
  for (const auto& entry : node) {
    const std::string key = key_text(entry.first);
    if (!seen.insert(key).second) {
      const YAML::Mark mark = entry.first.Mark();
      // Marks are zero-based, hence the +1 on line and column.
      return fmt::format("error at line {}, column {}: duplicate key \"{}\"", mark.line + 1, mark.column + 1, key);
    }
    if (auto found = find_repeated_key(entry.second, depth + 1)) return found;
  }
  return std::nullopt;
}

}  // namespace

bool Scalar::is_whole_number() const {
  if (is_integer()) return true;
  // Infinities and NaN are never whole; 3.0 is whole, 3.5 is not.
  return kind == ScalarKind::real && std::isfinite(real) && real == std::trunc(real);
}

double Scalar::as_number() const {
  if (kind == ScalarKind::real) return real;
  return static_cast<double>(as_integer());
}

Scalar resolve_scalar(const YAML::Node& node) {
  if (!node.IsDefined() || node.IsNull()) {
    // An empty value or a written null.
    return {ScalarKind::null, false, 0, 0.0, ""};
  }
  if (!node.IsScalar()) return {ScalarKind::other, false, 0, 0.0, ""};
  const std::string& tag = node.Tag();
  if (tag == "!") return text_scalar(node.Scalar());  // quoted: always text
  // An empty or ? tag means no tag was written, so the content alone decides the type.
  if (tag.empty() || tag == "?") return resolve_plain(node.Scalar());
  return resolve_tagged(tag, node.Scalar());
}

std::optional<YAML::Node> parse_yaml(const std::string& text, std::string& problem) {
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& error) {
    problem = error.mark.is_null()
                  ? error.msg
                  : fmt::format("error at line {}, column {}: {}", error.mark.line + 1, error.mark.column + 1, error.msg);
    return std::nullopt;
  }
  // This runs only after a successful load; a repeated key also rejects the whole document, with
  // the message of the first repeat found in document order.
  if (auto repeated = find_repeated_key(root, 0)) {
    problem = *repeated;
    return std::nullopt;
  }
  return root;
}

}  // namespace corvane
