// The list of stops (docs/errors.md) against the stop messages in the program's sources, both ways:
// each message's fixed start (up to its first value in braces) is on the list, and the fixed start of
// each message on the list is in the sources' texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <cstring>
#include <set>
#include <sstream>

namespace corvane {
namespace {

const std::string kSource = CORVANE_SOURCE_DIR;
const char* const kPrefixes[] = {"CONFIGURATION ERROR: ", "BATCH FILE ERROR: ", "ERROR: ",
                                 "ERROR : ",              "CONFIGURATION ERRROR: ", "CONFIGURATION FILE: "};

std::string text_of(const std::filesystem::path& file) {
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  return text.str();
}

struct Literal {
  std::string text;
  std::string before;  // the characters of the source just before it
};

// The string literals of a source, adjacent ones (a literal continued on the next line) joined.
std::vector<Literal> literals_of(const std::string& source) {
  std::vector<Literal> literals;
  std::size_t at = 0;
  std::size_t last_end = std::string::npos;
  while ((at = source.find('"', at)) != std::string::npos) {
    std::string text;
    std::size_t end = at + 1;
    for (; end < source.size() && source[end] != '"' && source[end] != '\n'; ++end) {
      if (source[end] == '\\' && end + 1 < source.size()) ++end;
      text += source[end];
    }
    const bool joined = last_end != std::string::npos &&
                        source.find_first_not_of(" \t\n", last_end + 1) == at && !literals.empty();
    if (joined) {
      literals.back().text += text;
    } else {
      literals.push_back({text, source.substr(at >= 12 ? at - 12 : 0, at >= 12 ? 12 : at)});
    }
    last_end = end;
    at = end + 1;
  }
  return literals;
}

std::vector<Literal> program_literals() {
  std::vector<Literal> all;
  for (const char* folder :
       {"app", "config", "products", "sequence", "core", "fitsio", "reduction", "calibration", "geometry", "extraction", "spectrum"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource + "/" + folder)) {
      const auto extension = entry.path().extension();
      if (extension != ".cpp" && extension != ".hpp") continue;
      const std::vector<Literal> literals = literals_of(text_of(entry.path()));
      all.insert(all.end(), literals.begin(), literals.end());
    }
  }
  return all;
}

bool has_prefix(const std::string& text) {
  return std::any_of(std::begin(kPrefixes), std::end(kPrefixes), [&](const char* p) { return text.starts_with(p); });
}

// The text before the first value in braces.
std::string fixed_start(const std::string& message) { return message.substr(0, message.find('{')); }

// The stop messages of the sources: literals that start with a stop prefix, and the texts that the
// configuration and batch readers' helpers give their prefix.
std::set<std::string> source_messages(const std::vector<Literal>& literals) {
  std::set<std::string> messages;
  for (const Literal& literal : literals) {
    std::string message;
    if (has_prefix(literal.text)) message = literal.text;
    else if (literal.before.ends_with("message(")) message = "CONFIGURATION ERROR: " + literal.text;
    else if (literal.before.ends_with("batch_error(")) message = "BATCH FILE ERROR: " + literal.text;
    // "..." stands for any message in comments.
    if (!message.empty() && !message.ends_with("...")) messages.insert(message);
  }
  return messages;
}

// The messages of the list: texts in backticks in the first cell of a table row that start with a
// stop prefix.
std::vector<std::string> listed_messages(const std::string& list) {
  static const std::regex kQuoted("`([^`]*)`");
  std::vector<std::string> messages;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("| `")) continue;
    const std::string cell = line.substr(0, line.find(" | "));
    for (std::sregex_iterator it(cell.begin(), cell.end(), kQuoted), end; it != end; ++it) {
      const std::string text = (*it)[1];
      for (const char* prefix : kPrefixes) {
        if (text.starts_with(prefix)) {
          messages.push_back(text);
          break;
        }
      }
    }
  }
  return messages;
}

TEST(errors_reference, lists_every_stop_of_the_program_and_no_other) {
  const std::string file = kSource + "/docs/errors.md";
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  const std::string list = text_of(file);
  const std::vector<Literal> literals = program_literals();
  const std::set<std::string> messages = source_messages(literals);
  // The scan still finds both kinds of message.
  EXPECT_TRUE(messages.count("ERROR: the current folder cannot be read.") &&
              messages.count("CONFIGURATION ERROR: Working path definition is mandatory."));
  for (const std::string& message : messages) {
    EXPECT_NE(list.find(fixed_start(message)), std::string::npos) << "not in docs/errors.md: " << message;
  }
  for (const std::string& listed : listed_messages(list)) {
    const std::string start = fixed_start(listed);
    // A message's start is in a literal, or (built by a helper that adds the prefix, or with the
    // prefix as a value) its start after the prefix is.
    const auto starts_as = [&](const std::string& head) {
      return std::any_of(literals.begin(), literals.end(),
                         [&](const Literal& l) { return l.text.find(head) != std::string::npos; });
    };
    bool found = starts_as(start);
    for (const char* prefix : kPrefixes) {
      if (!found && start.starts_with(prefix)) found = starts_as(start.substr(std::strlen(prefix)));
    }
    EXPECT_TRUE(found) << "no such message in the program: " << listed;
  }
}

}  // namespace
}  // namespace corvane
