/*
 * Checks the YAML reader: parse_yaml turns text into a root node, or returns a false result with
 * problem filled in. resolve_scalar gives each plain scalar a ScalarKind by the core schema,
 * together with its number. Scalar's type tests decide what the configuration accepts: a boolean
 * counts as an integer and a number, and a whole real counts as a number but not an integer.
 * Syntax errors and repeated keys report a one-based line and column, and mapping keys iterate in
 * file order.
 */
#include "app/yaml_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {

// Wraps the text as the value of the key value, so empty text, quotes and flow lists are parsed as
// a mapping value; a parse failure shows the problem text.
Scalar resolve_text(const std::string& text) {
  std::string problem;
  const auto root = parse_yaml("value: " + text + "\n", problem);
  EXPECT_TRUE(root) << problem;
  return resolve_scalar((*root)["value"]);
}

// Edge cases: yes stays text, and 0o8 and 1_000 are text because 8 is no octal digit and
// underscores are not read. 1. is the real 1.0, and an integer too large to hold falls back to the
// real 1e20.
TEST(yaml_reader, plain_scalars_resolve_by_the_core_schema) {
  struct Case {
    const char* text;
    ScalarKind kind;
    double number;  // the value of numbers and booleans
  };
  const Case cases[] = {
      {"2", ScalarKind::integer, 2},       {"-17", ScalarKind::integer, -17}, {"0x1F", ScalarKind::integer, 31},
      {"0o17", ScalarKind::integer, 15},   {"2.0", ScalarKind::real, 2.0},    {"1e3", ScalarKind::real, 1000},
      {".5", ScalarKind::real, 0.5},       {"-2.5e-05", ScalarKind::real, -2.5e-05},
      {"true", ScalarKind::boolean, 1},    {"FALSE", ScalarKind::boolean, 0}, {"", ScalarKind::null, 0},
      {"~", ScalarKind::null, 0},          {"null", ScalarKind::null, 0},     {"\"2\"", ScalarKind::text, 0},
      {"'2.0'", ScalarKind::text, 0},      {"yes", ScalarKind::text, 0},      {"1.2.3", ScalarKind::text, 0},
      {"[1, 2]", ScalarKind::other, 0},    {"1.", ScalarKind::real, 1.0},     {".", ScalarKind::text, 0},
      {"1e", ScalarKind::text, 0},         {"+.inf", ScalarKind::real, HUGE_VAL}, {"0x", ScalarKind::text, 0},
      {"0o8", ScalarKind::text, 0},        {"+12", ScalarKind::integer, 12},  {"1_000", ScalarKind::text, 0},    {"99999999999999999999", ScalarKind::real, 1e20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Scalar value = resolve_text(c.text);
    EXPECT_EQ(value.kind, c.kind);
    // Only numbers are compared, and booleans pass is_number, so true is checked against 1 and
    // FALSE against 0.
    if (value.is_number()) {
      EXPECT_EQ(value.as_number(), c.number);
    }
  }
}

TEST(yaml_reader, type_tests_of_the_configuration) {
  // A boolean passes the integer and number tests; a whole real is a number but not an integer.
  EXPECT_TRUE(resolve_text("true").is_integer());
  EXPECT_EQ(resolve_text("true").as_integer(), 1);
  EXPECT_FALSE(resolve_text("2.0").is_integer());
  EXPECT_TRUE(resolve_text("2.0").is_number());
  EXPECT_TRUE(resolve_text("2.0").is_whole_number());
  EXPECT_FALSE(resolve_text("2.5").is_whole_number());
  EXPECT_FALSE(resolve_text("").is_number());
  EXPECT_TRUE(std::isinf(resolve_text("-.inf").real));
  EXPECT_TRUE(std::isnan(resolve_text(".nan").real));
}

TEST(yaml_reader, syntax_errors_and_repeated_keys_are_reported) {
  struct Case {
    const char* name;
    const char* text;
    const char* problem;
  };
  // A duplicate key is reported at its second occurrence, so the nested x indented by two spaces
  // sits at column 3.
  const Case cases[] = {
      {"unclosed_list", "a: [1, 2\nb: 3\n", "error at line 2, column 2: end of sequence flow not found"},
      {"repeated_top_key", "a: 1\nb: 2\na: 3\n", "error at line 3, column 1: duplicate key \"a\""},
      {"repeated_nested_key", "a:\n  x: 1\n  x: 2\n", "error at line 3, column 3: duplicate key \"x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    EXPECT_FALSE(parse_yaml(c.text, problem));
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(yaml_reader, keys_keep_their_file_order) {
  std::string problem;
  const auto root = parse_yaml("zeta: 1\nalpha: 2\nmid: 3\n", problem);
  ASSERT_TRUE(root);
  std::vector<std::string> keys;
  for (const auto& entry : *root) keys.push_back(entry.first.Scalar());
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid"}));
}

}  // namespace
}  // namespace corvane
