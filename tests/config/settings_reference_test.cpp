// The settings reference (docs/settings.md) against the keys the configuration reader knows, both
// ways: a key added to the reader without its line, or a line left for a key that went, fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "config/configuration.hpp"

namespace corvane {
namespace {

// The keys of the reference's table rows: the first cell of a row, in backticks.
std::set<std::string> documented_keys(const std::string& text) {
  static const std::regex kRow(R"(^\| `([a-z0-9_]+)` \|)");
  std::set<std::string> keys;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, kRow)) keys.insert(match[1]);
  }
  return keys;
}

TEST(settings_reference, documents_every_key_the_reader_knows_and_no_other) {
  const std::string file = std::string(CORVANE_SOURCE_DIR) + "/docs/settings.md";
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  const std::set<std::string> documented = documented_keys(text.str());
  std::set<std::string> known;
  for (const ConfigurationKey& key : configuration_keys()) known.insert(key.name);
  for (const std::string& key : known) EXPECT_TRUE(documented.count(key)) << "no line in docs/settings.md: " << key;
  for (const std::string& key : documented) EXPECT_TRUE(known.count(key)) << "not a key of the reader: " << key;
}

// Every key the reader's sources ask for (`keys.integer("name", ...)`, `read_section(keys, "name")`)
// is in its table: the table, and through it the reference and --help, cannot fall behind the reader.
TEST(settings_reference, the_table_holds_every_key_the_reader_asks_for) {
  std::set<std::string> asked;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(CORVANE_SOURCE_DIR) + "/config")) {
    if (entry.path().extension() != ".cpp") continue;
    std::stringstream text;
    text << std::ifstream(entry.path()).rdbuf();
    const std::string source = text.str();
    // keys.<reader>("name" and read_section(keys, "name"
    for (std::size_t at = source.find("keys"); at != std::string::npos; at = source.find("keys", at + 4)) {
      std::size_t quote = std::string::npos;
      if (source.compare(at + 4, 1, ".") == 0) {
        const std::size_t open = source.find_first_not_of("abcdefghijklmnopqrstuvwxyz_", at + 5);
        if (open != std::string::npos && source.compare(open, 2, "(\"") == 0) quote = open + 1;
      } else if (at >= 13 && source.compare(at - 13, 19, "read_section(keys, ") == 0 &&
                 source.compare(at + 6, 1, "\"") == 0) {
        quote = at + 6;
      }
      if (quote == std::string::npos) continue;
      const std::size_t end = source.find('"', quote + 1);
      asked.insert(source.substr(quote + 1, end - quote - 1));
    }
  }
  // The scan still finds both forms of the reader's calls.
  EXPECT_TRUE(asked.count("working_path") && asked.count("trim_section"));
  for (const std::string& key : asked) EXPECT_TRUE(is_known_key(key)) << "not in the table of keys: " << key;
}

}  // namespace
}  // namespace corvane
