// A night under memory_limit: the target planes past what the limit holds wait in a file of the
// working folder, and the run writes what it writes with every plane in memory. A limit that cannot
// hold one plane stops the run before any file is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/night_run.hpp"

namespace corvane {
namespace {

using testing::NightRun;
using testing::TempFolder;

// Every file of the folder with its bytes, the night's own frames included.
std::vector<std::pair<std::string, std::string>> folder_files(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.emplace_back(entry.path().filename().string(), testing::bytes_of(entry.path().string()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

void set_memory_limit(const NightRun& run, const std::string& value) {
  const std::string file = run.folder + "_configuration/default.yaml";
  std::string text = testing::bytes_of(file);
  text = std::regex_replace(text, std::regex("memory_limit: [0-9.e+]+\n"), "");
  std::ofstream(file) << text << "memory_limit: " << value << "\n";
}

struct LimitNight {
  const char* name;
  const char* scenario;
  const char* extra;
};

// Named by its case in the test's name (rather than by its bytes, which change from build to build).
void PrintTo(const LimitNight& night, std::ostream* out) { *out << night.name; }

class memory_limit_nights : public ::testing::TestWithParam<LimitNight> {};

TEST_P(memory_limit_nights, planes_past_a_small_limit_give_the_run_of_planes_in_memory) {
  const auto& [name, scenario, extra] = GetParam();
  {
    // The same folder for both runs, so that the console's paths are the same.
    TempFolder folder;
    NightRun run = testing::write_scenario(folder, scenario, "--size 400x200 --targets 6 --smile 900", extra);
    const auto night = folder_files(run.folder);
    testing::run_corvane(run);
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    const auto in_memory = folder_files(run.folder);
    const std::string console = run.result.output;

    // A limit of 1 MB holds nothing: the stop names the least that will do, and nothing is written.
    for (const auto& entry : std::filesystem::directory_iterator(run.folder)) {
      if (entry.is_regular_file()) std::filesystem::remove(entry.path());
    }
    for (const auto& [name, bytes] : night) {
      std::ofstream(run.folder + name, std::ios::binary) << bytes;
    }
    set_memory_limit(run, "1");
    const auto limited_night = folder_files(run.folder);
    testing::run_corvane(run);
    ASSERT_GE(run.lines.size(), 2U);
    static const std::regex stop(
        R"(CONFIGURATION ERROR: memory_limit parameter is incorrect: frames of 400 x 200 pixels need at least (\d+) MB\.)");
    std::smatch least;
    ASSERT_TRUE(std::regex_match(run.lines[run.lines.size() - 2], least, stop)) << run.result.output;
    EXPECT_EQ(run.lines.back(), "End.");
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(folder_files(run.folder), limited_night);

    // At that least, all but a plane or two of the six go to the file, which leaves nothing behind.
    set_memory_limit(run, least[1].str());
    testing::run_corvane(run);
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    EXPECT_EQ(run.result.output, console);
    auto limited = folder_files(run.folder);
    auto unlimited = in_memory;
    for (auto* files : {&limited, &unlimited}) {
      // The configuration and its copies differ by the memory_limit lines alone.
      std::erase_if(*files, [](const auto& file) { return file.first.ends_with(".yaml"); });
    }
    EXPECT_TRUE(limited == unlimited);

    // A limit beyond any machine holds every plane.
    set_memory_limit(run, "1.0e+300");
    testing::run_corvane(run);
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    EXPECT_EQ(run.result.output, console);
  }
}

INSTANTIATE_TEST_SUITE_P(, memory_limit_nights,
                         ::testing::Values(LimitNight{"mode0_hot_pixels", "mode0", "hot_pixels: 30\n"},
                                           LimitNight{"mode3", "mode3", ""}, LimitNight{"mode4", "mode4", ""},
                                           LimitNight{"optimal_fitted_sky", "optimal", "sky_mode: 1\n"},
                                           LimitNight{"optimal_check_mode", "optimal", "check_mode: 1\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
