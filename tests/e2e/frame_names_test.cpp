// Frames named as capture software names them: the frame number zero-padded, often inside the name.
// The batch record places the number with a run of '#'; the night reduces to the plain night's products.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/night_run.hpp"

namespace corvane {
namespace {

using testing::bytes_of;
using testing::NightRun;
using testing::TempFolder;

// A series of the synthetic night under a capture name: prefix, number zero-padded to `width`, suffix.
struct CaptureSeries {
  std::string plain;  // the synthetic night's base name
  std::string prefix;
  int width = 0;
  std::string suffix;
  [[nodiscard]] std::string record_base() const { return prefix + std::string(width, '#') + suffix; }
  [[nodiscard]] std::string file(int number) const {
    return fmt::format("{}{:0{}}{}.fits", prefix, number, width, suffix);
  }
};

// The files of `folder` that are not among `before`, by name, with their bytes.
std::map<std::string, std::string> files_written_since(const std::string& folder, const std::set<std::string>& before) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!before.contains(name)) files[name] = bytes_of(folder + name);
  }
  return files;
}

std::set<std::string> file_names_in_night(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::set<std::string> names_of_written(const std::map<std::string, std::string>& files) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : files) names.insert(name);
  return names;
}

// Renames every frame of the series that the night's one batch record reads to its capture name and
// names the series in the record by their '#' base names. Returns `console` with every renamed
// frame's path replaced by its new one.
std::string rename_to_capture_names(const NightRun& run, const std::vector<CaptureSeries>& series,
                                    std::string console) {
  const std::string batch = run.folder + "object.yaml";
  const YAML::Node record = YAML::LoadFile(batch).begin()->second;
  std::string text = bytes_of(batch);
  for (const std::size_t item : {1u, 3u, 5u, 7u, 9u}) {  // target, lamp, flat, dark, offset
    const std::string plain = record[item].as<std::string>();
    const auto found =
        std::find_if(series.begin(), series.end(), [&](const CaptureSeries& s) { return s.plain == plain; });
    if (found == series.end()) {
      ADD_FAILURE() << "no capture name for the series " << plain;
      continue;
    }
    for (int n = 1; n <= record[item + 1].as<int>(); ++n) {
      const std::string from = run.folder + plain + std::to_string(n) + ".fits";
      const std::string to = run.folder + found->file(n);
      std::filesystem::rename(from, to);
      console = testing::with_every_replaced(console, from, to);
    }
    text = testing::with_every_replaced(text, "'" + plain + "'", "'" + found->record_base() + "'");
  }
  std::ofstream(batch) << text;
  return console;
}

TEST(frame_names, a_night_named_by_capture_software_reduces_as_the_plain_night) {
  const std::vector<CaptureSeries> series = {{"star", "star-", 3, "_20deg"},
                                             {"neon", "Neon-", 2, ""},
                                             {"flat", "Flat-", 4, ""},
                                             {"dark", "Dark-", 4, ""},
                                             {"offset", "", 4, "_bias"}};  // the run first
  TempFolder folder;
  NightRun run = testing::write_scenario(folder, "mode0", "--size 400x200");
  // A card that is not valid FITS makes the console name the first target frame.
  testing::replace_card(run.folder + "star1.fits", "IMAGETYP", "IMAGETYP= NAN");
  const std::set<std::string> inputs = file_names_in_night(run.folder);
  testing::run_corvane(run);
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  const std::map<std::string, std::string> plain_products = files_written_since(run.folder, inputs);
  const std::string base = testing::base_name_of(run.truth, 0);
  ASSERT_TRUE(plain_products.contains(base + ".fits") && plain_products.contains(base + "_2D.fits"))
      << run.result.output;
  for (const auto& [name, bytes] : plain_products) std::filesystem::remove(run.folder + name);

  const std::string want_console = rename_to_capture_names(run, series, run.result.output);
  ASSERT_NE(want_console, run.result.output);  // the warning names the renamed first frame
  const std::set<std::string> renamed_inputs = file_names_in_night(run.folder);
  testing::run_corvane(run);
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  EXPECT_EQ(run.lines, testing::lines_of(want_console));
  const std::map<std::string, std::string> products = files_written_since(run.folder, renamed_inputs);
  EXPECT_EQ(names_of_written(products), names_of_written(plain_products));
  for (const auto& [name, bytes] : plain_products) {
    // Compared whole, not printed: the files are binary.
    EXPECT_TRUE(products.contains(name) && products.at(name) == bytes) << name << " differs";
  }
}

}  // namespace
}  // namespace corvane
