/*
 * Tests the YAML reader behind the configuration: which kind and value each plain scalar resolves
 * to, which type tests a resolved scalar passes, and what `parse_yaml` reports when it refuses a
 * document. `parse_yaml` returns an optional root and fills `problem` with an 'error at line L,
 * column C' message; the tests check that the root is absent exactly when a problem is given.
 * Aliases are checked for a cap on how many nodes they add, for pointing into their own node, and
 * for hiding repeated keys. Mapping keys keep their file order.
 */
#include "config/yaml_reader.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <string>
#include <vector>

#include "billion_laughs.hpp"

namespace corvane {
namespace {

using testing::nested_aliases;

// Each value is read as the mapping 'value: <text>', so an empty text yields an empty value and
// '[1, 2]' yields a non-scalar node.
Scalar resolve_text(const std::string& text) {
  std::string problem;
  const auto root = parse_yaml("value: " + text + "\n", problem);
  EXPECT_TRUE(root) << problem;
  return resolve_scalar((*root)["value"]);
}

// 0x1F is 31 and 0o17 is 15. 'yes', '1_000' and quoted values stay text. 99999999999999999999,
// past the range of a 64-bit integer, becomes the real 1e20 instead of an error.
TEST(yaml_reader, plain_scalars_resolve_by_the_core_schema) {
  struct Case {
    const char* text;
    ScalarKind kind;
    double number;  // the value of numbers and booleans
  };
  const Case cases[] = {
      {"2", ScalarKind::integer, 2},
      {"-17", ScalarKind::integer, -17},
      {"0x1F", ScalarKind::integer, 31},
      {"0o17", ScalarKind::integer, 15},
      {"2.0", ScalarKind::real, 2.0},
      {"1e3", ScalarKind::real, 1000},
      {".5", ScalarKind::real, 0.5},
      {"-2.5e-05", ScalarKind::real, -2.5e-05},
      {"true", ScalarKind::boolean, 1},
      {"FALSE", ScalarKind::boolean, 0},
      {"", ScalarKind::null, 0},
      {"~", ScalarKind::null, 0},
      {"null", ScalarKind::null, 0},
      {"\"2\"", ScalarKind::text, 0},
      {"'2.0'", ScalarKind::text, 0},
      {"yes", ScalarKind::text, 0},
      {"1.2.3", ScalarKind::text, 0},
      {"[1, 2]", ScalarKind::other, 0},
      {"1.", ScalarKind::real, 1.0},
      {".", ScalarKind::text, 0},
      {"1e", ScalarKind::text, 0},
      {"+.inf", ScalarKind::real, HUGE_VAL},
      {"0x", ScalarKind::text, 0},
      {"0o8", ScalarKind::text, 0},
      {"+12", ScalarKind::integer, 12},
      {"1_000", ScalarKind::text, 0},
      {"99999999999999999999", ScalarKind::real, 1e20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Scalar value = resolve_text(c.text);
    EXPECT_EQ(value.kind, c.kind);
    // Null, text and other kinds skip the value check, so their number field of 0 is never
    // compared.
    if (value.is_number()) {
      // Exact comparison holds because each expected double is what its literal parses to; '+.inf'
      // equals HUGE_VAL, which is infinity.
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
  // The empty value is null, which fails the number test.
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
  // Column numbers count from 1. An unclosed flow list is reported on the next line, where parsing
  // gave up. A repeated key is reported at its second occurrence.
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

TEST(yaml_reader, aliases_are_refused_beyond_a_bounded_expansion) {
  struct Case {
    const char* name;
    std::string text;
    const char* problem;  // empty: accepted
  };
  const std::string list_of_999 = fmt::format("a: &a [{}]\n", fmt::join(std::vector<int>(999, 0), ", "));
  // 'b: [' fills columns 1 to 4 and each '*a, ' takes 4 more, so the 1001st alias starts at column
  // 5 + 4 × 1000 = 4005. That is where the expansion error is reported.
  const auto aliases_of_a = [](int count) {
    return fmt::format("b: [{}]\n", fmt::join(std::vector<std::string>(count, "*a"), ", "));
  };
  // Reusing an anchor name is allowed, and aliases then refer to the latest node with that name.
  // This is why '&x [*x]' counts as an alias inside its own node rather than a reference to the
  // earlier x.
  const Case cases[] = {
      {"billion_laughs", nested_aliases(9, 9),
       "error at line 8, column 10: the aliases expand the document by more than 1000000 nodes"},
      {"alias_inside_its_own_node", "a: &a [1, [2, *a]]\n",
       "error at line 1, column 15: alias *a lies inside the node it names"},
      {"alias_inside_its_own_mapping", "a: &m\n  x: 1\n  y: *m\n",
       "error at line 3, column 6: alias *m lies inside the node it names"},
      // A list of 999 zeros is 1000 nodes: 1000 aliases of it add exactly the allowed number.
      {"expansion_at_the_limit", list_of_999 + aliases_of_a(1000), ""},
      {"expansion_one_alias_beyond", list_of_999 + aliases_of_a(1001),
       "error at line 2, column 4005: the aliases expand the document by more than 1000000 nodes"},
      {"ordinary_reuse", "base: &b [1, 2]\nuse: *b\nnested: &n {x: *b}\nagain: *n\n", ""},
      {"anchor_name_reused", "a: &x [1]\nb: &x [2]\nc: [*x, *x]\n", ""},
      {"anchor_name_reused_inside_its_node", "a: &x [1]\nb: &x [*x]\n",
       "error at line 2, column 8: alias *x lies inside the node it names"},
      {"deep_nesting", "a: " + std::string(3000, '[') + std::string(3000, ']') + "\n",
       "error at line 1, column 6004: bad file"},  // the reader's own depth guard
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    const auto root = parse_yaml(c.text, problem);
    EXPECT_EQ(problem, c.problem);
    // The root is present exactly when no problem is reported.
    EXPECT_EQ(root.has_value(), problem.empty());
  }
}

TEST(yaml_reader, repeated_keys_behind_aliases_are_found) {
  std::string problem;
  EXPECT_FALSE(parse_yaml("base: &b\n  x: 1\n  x: 2\nuse: [*b, *b]\n", problem));
  EXPECT_EQ(problem, "error at line 3, column 3: duplicate key \"x\"");
  // Aliases resolve to the named node.
  const auto root = parse_yaml(nested_aliases(3, 2), problem);
  ASSERT_TRUE(root) << problem;
  EXPECT_EQ((*root)["l3"][1][0][1].Scalar(), "lol");
}

// Iteration over the root follows the file, not alphabetical order: zeta, alpha, mid.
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
