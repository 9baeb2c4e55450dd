#pragma once
// The configuration tests' fixture: a valid configuration of calibration mode 0 in a fresh working
// folder, edited per case, validated as the program validates it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/configuration.hpp"
#include "support/test_support.hpp"

namespace corvane::testing {

// A valid configuration of calibration mode 0, edited per case: `set` adds or replaces lines
// ("key: value"), `drop` removes keys.
class ConfigurationTest : public ::testing::Test {
 protected:
  std::string text(const std::vector<std::string>& set = {}, const std::vector<std::string>& drop = {}) const {
    std::vector<std::pair<std::string, std::string>> lines = {{"working_path", folder_.path()},
                                                              {"sky", "[30, 10, 10, 30]"},
                                                              {"bin_size", "5"},
                                                              {"xlimit", "[100, 900]"},
                                                              {"wavelength", "[5852.488, 6402.246, 6929.467]"},
                                                              {"line_pos", "[120, 480, 790]"},
                                                              {"poly_order", "2"}};
    for (const auto& key : drop) std::erase_if(lines, [&](const auto& line) { return line.first == key; });
    for (const auto& line : set) {
      const auto colon = line.find(':');
      const std::string key = line.substr(0, colon);
      const std::string value = line.substr(colon + 1);
      auto found = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == key; });
      if (found != lines.end()) found->second = value;
      else lines.emplace_back(key, value);
    }
    std::string out;
    for (const auto& [key, value] : lines) out += key + ": " + value + "\n";
    return out;
  }

  Configuration validate(const std::string& yaml) const {
    std::string problem;
    const auto root = parse_yaml(yaml, problem);
    EXPECT_TRUE(root) << problem;
    return validate_configuration(*root, folder_.path() + "_configuration/default.yaml", yaml);
  }

  void expect_message(const std::string& yaml, const std::string& message) const {
    testing::expect_stop([&] { (void)validate(yaml); }, {message});
  }

  TempFolder folder_;
};

}  // namespace corvane::testing
