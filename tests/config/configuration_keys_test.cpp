// The table of known keys: unknown keys named with the nearest known one.
#include <gtest/gtest.h>

#include <set>

#include "config/configuration.hpp"
#include "config/yaml_reader.hpp"
#include "core/text.hpp"

namespace corvane {
namespace {

// Parses the YAML text and returns unknown_key_warnings for its root, expected as one message per
// unknown key.
std::vector<std::string> warnings_of(const std::string& yaml) {
  std::string problem;
  const auto root = parse_yaml(yaml, problem);
  EXPECT_TRUE(root) << problem;
  return unknown_key_warnings(*root);
}

TEST(configuration_keys, unknown_keys_name_the_nearest_known_key) {
  struct Case {
    const char* name;
    const char* yaml;
    std::vector<std::string> want;
  };
  // Known keys match in any letter case, but a suggestion quotes the key as written. Small
  // misspellings (a missing, extra or swapped letter) name the nearest known key, an unrelated
  // word gets no suggestion, and warnings keep file order.
  const Case cases[] = {
      {"known_keys_in_any_case_are_silent", "sky: [1, 0, 0, 1]\nCalib_Mode: 2\nSEARCH_WIDE: 9\n", {}},
      {"missing_letter",
       "serch_wide: 9\n",
       {"WARNING: unknown configuration key `serch_wide` is ignored; did you mean `search_wide`?"}},
      {"extra_letter_kept_as_written",
       "Telluric_Zeros: 1\n",
       {"WARNING: unknown configuration key `Telluric_Zeros` is ignored; did you mean `telluric_zero`?"}},
      {"swapped_letters",
       "bni_size: 5\n",
       {"WARNING: unknown configuration key `bni_size` is ignored; did you mean `bin_size`?"}},
      {"another_word_has_no_suggestion", "exposure: 300\n",
       {"WARNING: unknown configuration key `exposure` is ignored."}},
      {"each_in_file_order",
       "xlimt: [1, 2]\nsky: [1, 0, 0, 1]\ncrop_wav: [1, 2]\n",
       {"WARNING: unknown configuration key `xlimt` is ignored; did you mean `xlimit`?",
        "WARNING: unknown configuration key `crop_wav` is ignored; did you mean `crop_wave`?"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(warnings_of(c.yaml), c.want);
  }
}

// Checks every table entry: its name is inserted into the set, so a duplicate returns false. Each
// name must also be lower case and have a non-empty summary, consistent with the case-insensitive
// matching the first warning case relies on.
TEST(configuration_keys, the_table_has_each_key_once_in_lower_case) {
  std::set<std::string> seen;
  for (const ConfigurationKey& key : configuration_keys()) {
    EXPECT_TRUE(seen.insert(key.name).second) << key.name;
    EXPECT_EQ(to_lower(key.name), key.name);
    EXPECT_FALSE(std::string(key.summary).empty()) << key.name;
  }
}

}  // namespace
}  // namespace corvane
