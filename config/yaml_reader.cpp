#include "config/yaml_reader.hpp"

#include <yaml-cpp/anchor.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

namespace corvane {
namespace {

bool is_one_of(const std::string& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* word) { return text == word; });
}

// Counts the characters of `text` from `at` that satisfy `accept`.
template <typename Accept>
size_t run_length(const std::string& text, size_t at, Accept accept) {
  size_t end = at;
  while (end < text.size() && accept(static_cast<unsigned char>(text[end]))) ++end;
  return end - at;
}

bool is_digit(unsigned char c) { return std::isdigit(c) != 0; }
size_t sign_length(const std::string& text) { return !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0; }

// [-+]?[0-9]+
bool is_decimal(const std::string& text) {
  const size_t sign = sign_length(text);
  const size_t digits = run_length(text, sign, is_digit);
  return digits > 0 && sign + digits == text.size();
}

// 0o[0-7]+ or 0x[0-9a-fA-F]+
bool is_prefixed(const std::string& text, char prefix) {
  if (text.size() < 3 || text[0] != '0' || text[1] != prefix) return false;
  const auto accept = [prefix](unsigned char c) {
    return prefix == 'o' ? (c >= '0' && c <= '7') : std::isxdigit(c) != 0;
  };
  return run_length(text, 2, accept) == text.size() - 2;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_real(const std::string& text) {
  size_t at = sign_length(text);
  const size_t whole = run_length(text, at, is_digit);
  at += whole;
  if (at < text.size() && text[at] == '.') {
    const size_t fraction = run_length(text, at + 1, is_digit);
    if (whole == 0 && fraction == 0) return false;
    at += 1 + fraction;
  } else if (whole == 0) {
    return false;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    const size_t exponent = run_length(text, at, is_digit);
    if (exponent == 0) return false;
    at += exponent;
  }
  return at == text.size();
}

Scalar text_scalar(const std::string& value) { return {ScalarKind::text, false, 0, 0.0, value}; }

// A whole number outside the 64-bit range is still a number: it is kept as a real.
Scalar integer_scalar(const std::string& value, int base) {
  const std::string digits = base == 10 ? value : value.substr(2);
  errno = 0;
  const long long parsed = std::strtoll(digits.c_str(), nullptr, base);
  if (errno == ERANGE) return {ScalarKind::real, false, 0, std::strtod(value.c_str(), nullptr), value};
  return {ScalarKind::integer, false, parsed, 0.0, value};
}

Scalar resolve_plain(const std::string& value) {
  if (is_one_of(value, {"", "~", "null", "Null", "NULL"})) return {ScalarKind::null, false, 0, 0.0, value};
  if (is_one_of(value, {"true", "True", "TRUE"})) return {ScalarKind::boolean, true, 0, 0.0, value};
  if (is_one_of(value, {"false", "False", "FALSE"})) return {ScalarKind::boolean, false, 0, 0.0, value};
  if (is_decimal(value)) return integer_scalar(value, 10);
  if (is_prefixed(value, 'o')) return integer_scalar(value, 8);
  if (is_prefixed(value, 'x')) return integer_scalar(value, 16);
  if (is_real(value)) return {ScalarKind::real, false, 0, std::strtod(value.c_str(), nullptr), value};
  const std::string unsigned_value = value.substr(sign_length(value));
  if (is_one_of(unsigned_value, {".inf", ".Inf", ".INF"})) {
    const double inf = std::numeric_limits<double>::infinity();
    return {ScalarKind::real, false, 0, value[0] == '-' ? -inf : inf, value};
  }
  if (is_one_of(value, {".nan", ".NaN", ".NAN"})) {
    return {ScalarKind::real, false, 0, std::numeric_limits<double>::quiet_NaN(), value};
  }
  return text_scalar(value);
}

// Explicit standard tags resolve to their type; anything else unknown reads as text.
Scalar resolve_tagged(const std::string& tag, const std::string& value) {
  const Scalar plain = resolve_plain(value);
  if (tag == "tag:yaml.org,2002:str") return text_scalar(value);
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
  return YAML::Dump(key);
}

// Follows the parser's events through one document to measure what its aliases stand for, in
// one pass over the text: an alias adds every node of the node it names, itself counted with its
// own aliases expanded. Aliases that add more than kMaxExpandedNodes nodes (nested anchors that
// multiply at every level) and an alias inside the node it names (an endless document) stop the
// parse at that alias, before any tree is built or walked.
class AliasBudget final : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { leaf(anchor); }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, const std::string&) override {
    leaf(anchor);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(anchor);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    open(anchor);
  }
  void OnMapEnd() override { close(); }
  void OnAnchor(const YAML::Mark&, const std::string& name) override { pending_name_ = name; }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    const std::size_t size = anchor < anchors_.size() ? anchors_[anchor].size : 0;
    if (size == kOpen) {
      throw YAML::ParserException(mark, fmt::format("alias *{} lies inside the node it names", anchors_[anchor].name));
    }
    count_ += size;
    added_ += size;
    if (added_ > kMaxExpandedNodes) {
      throw YAML::ParserException(
          mark, fmt::format("the aliases expand the document by more than {} nodes", kMaxExpandedNodes));
    }
  }

 private:
  static constexpr std::size_t kOpen = static_cast<std::size_t>(-1);  // a node whose end is still to come

  struct Anchor {
    std::size_t size = 0;  // nodes of the named node with its aliases expanded, or kOpen
    std::string name;
  };
  struct Open {
    std::size_t first;  // the count before the node
    YAML::anchor_t anchor;
  };

  void leaf(YAML::anchor_t anchor) {
    ++count_;
    name(anchor, 1);
  }
  void open(YAML::anchor_t anchor) {
    open_.push_back({count_, anchor});
    ++count_;
    name(anchor, kOpen);
  }
  void close() {
    const Open node = open_.back();
    open_.pop_back();
    if (node.anchor != YAML::NullAnchor) anchors_[node.anchor].size = count_ - node.first;
  }
  void name(YAML::anchor_t anchor, std::size_t size) {
    if (anchor == YAML::NullAnchor) return;
    if (anchors_.size() <= anchor) anchors_.resize(anchor + 1);
    anchors_[anchor] = {size, pending_name_};
  }

  std::vector<Anchor> anchors_;  // by the parser's anchor number
  std::vector<Open> open_;       // the sequences and mappings being read, outermost first
  std::string pending_name_;     // the name announced for the next anchored node
  std::size_t count_ = 0;        // nodes so far, aliases expanded
  std::size_t added_ = 0;        // of those, the nodes that aliases added
};

// The reader keeps the last of two equal keys silently; a repeated key is an error for us.
std::optional<std::string> find_repeated_key(const YAML::Node& node, int depth) {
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
      return fmt::format("error at line {}, column {}: duplicate key \"{}\"", mark.line + 1, mark.column + 1, key);
    }
    if (auto found = find_repeated_key(entry.second, depth + 1)) return found;
  }
  return std::nullopt;
}

}  // namespace

bool Scalar::is_whole_number() const {
  if (is_integer()) return true;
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
  if (tag.empty() || tag == "?") return resolve_plain(node.Scalar());
  return resolve_tagged(tag, node.Scalar());
}

std::optional<YAML::Node> parse_yaml(const std::string& text, std::string& problem) {
  YAML::Node root;
  try {
    // The events are measured first: the tree that Load builds shares aliased nodes, but every
    // walk over it (the repeated-key check below, the stages) meets each alias expanded.
    std::istringstream in(text);
    YAML::Parser parser(in);
    AliasBudget budget;
    parser.HandleNextDocument(budget);
    root = YAML::Load(text);
  } catch (const YAML::Exception& error) {
    problem = error.mark.is_null() ? error.msg
                                   : fmt::format("error at line {}, column {}: {}", error.mark.line + 1,
                                                 error.mark.column + 1, error.msg);
    return std::nullopt;
  }
  if (auto repeated = find_repeated_key(root, 0)) {
    problem = *repeated;
    return std::nullopt;
  }
  return root;
}

}  // namespace corvane
