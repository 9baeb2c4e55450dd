// Frames named by the observatory's running number, read by a pattern of file names or by a list file:
// the night reduces to the products of the same night numbered from 1.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e/night_run.hpp"

namespace corvane {
namespace {

using testing::bytes_of;
using testing::NightRun;
using testing::TempFolder;

using Files = std::map<std::string, std::string>;

std::set<std::string> file_names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

Files files_not_in(const std::string& folder, const std::set<std::string>& before) {
  Files files;
  for (const std::string& name : file_names(folder)) {
    if (!before.contains(name)) files[name] = bytes_of(folder + name);
  }
  return files;
}

// One night of mode 0 in its numbered form, reduced once for every test of the program: its inputs
// (frames renamed per test), and the products and console of the numbered night.
class FrameListsNight : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TempFolder>();
    NightRun run = testing::write_scenario(*folder_, "mode0", "--size 300x150");
    inputs_ = file_names(run.folder);
    testing::run_corvane(run);
    console_ = run.result.output;
    products_ = files_not_in(run.folder, inputs_);
    for (const auto& [name, bytes] : products_) std::filesystem::remove(run.folder + name);
    record_ = YAML::LoadFile(run.folder + "object.yaml").begin()->second;
  }
  static void TearDownTestSuite() { folder_.reset(); }

  // The numbered night copied into a fresh folder, its configuration reading that folder.
  [[nodiscard]] std::string copy_of_the_night() const {
    std::filesystem::copy(folder_->path(), copy_.path(), std::filesystem::copy_options::recursive);
    const std::string configuration = copy_.path() + "_configuration/default.yaml";
    const std::string text = testing::with_every_replaced(bytes_of(configuration), folder_->path(), copy_.path());
    std::ofstream(configuration) << text;
    return copy_.path();
  }

  // The copy's frames renamed by running numbers from 205 in the record's order of series (target,
  // lamp, flat, dark, offset), each series in `folder_of(series)`; `named(item, files)` writes what
  // the record then says of the series of `item`. Returns the numbered night's console with each
  // frame's path made its new one.
  template <class FolderOf, class Named>
  std::string rename_by_running_numbers(const std::string& night, FolderOf folder_of, Named named) const {
    std::string console = testing::with_every_replaced(console_, folder_->path(), night);
    YAML::Node record = YAML::Clone(record_);
    int running = 205;
    for (const int item : {1, 3, 5, 7, 9}) {
      const std::string plain = record_[item].as<std::string>();
      std::vector<std::string> files;
      for (int n = 1; n <= record_[item + 1].as<int>(); ++n) {
        const std::string file = folder_of(item) + fmt::format("ALDc2002{:02}", running++ % 100) + ".fits";
        std::filesystem::create_directories(std::filesystem::path(night + file).parent_path());
        std::filesystem::rename(night + plain + std::to_string(n) + ".fits", night + file);
        console = testing::with_every_replaced(console, night + plain + std::to_string(n) + ".fits", night + file);
        files.push_back(file);
      }
      record[item] = named(item, files);
    }
    YAML::Emitter batch;
    batch << YAML::BeginMap << YAML::Key << "star" << YAML::Value << YAML::Flow << record << YAML::EndMap;
    std::ofstream(night + "object.yaml") << batch.c_str() << '\n';
    return console;
  }

  // Runs the renamed night and compares its console and products with the numbered night's.
  void expect_the_numbered_products(const std::string& night, const std::string& console) const {
    const std::set<std::string> inputs = file_names(night);
    NightRun run;
    run.folder = night;
    testing::run_corvane(run);
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    EXPECT_EQ(run.lines, testing::lines_of(console));
    const Files products = files_not_in(night, inputs);
    ASSERT_EQ(products.size(), products_.size());
    for (const auto& [name, bytes] : products_) {
      // Compared whole, not printed: the files are binary. The log and the configuration's copy name
      // the working folder.
      const std::string want = testing::with_every_replaced(bytes, folder_->path(), night);
      EXPECT_TRUE(products.contains(name) && products.at(name) == want) << name << " differs";
    }
  }

  static inline std::unique_ptr<TempFolder> folder_;
  static inline std::set<std::string> inputs_;
  static inline std::string console_;
  static inline Files products_;
  static inline YAML::Node record_;
  TempFolder copy_;
};

TEST_F(FrameListsNight, running_numbers_in_one_folder_per_kind_read_by_patterns) {
  const std::string night = copy_of_the_night();
  const std::map<int, std::string> folders = {
      {1, "rawscience/"}, {3, "rawarc/"}, {5, "rawflat/"}, {7, "rawdark/"}, {9, "rawbias/"}};
  const std::string console = rename_by_running_numbers(
      night, [&](int item) { return folders.at(item); },
      [&](int item, const std::vector<std::string>&) { return folders.at(item) + "ALDc2002*"; });
  // A frame after the series' own is not taken: the count takes the first matches.
  std::filesystem::copy_file(night + "rawscience/ALDc200205.fits", night + "rawscience/ALDc200299.fits");
  ASSERT_FALSE(console_.empty());
  expect_the_numbered_products(night, console);
}

TEST_F(FrameListsNight, running_numbers_in_one_folder_read_by_lists) {
  const std::string night = copy_of_the_night();
  const std::string console = rename_by_running_numbers(
      night, [](int) { return std::string(); },
      [&](int item, const std::vector<std::string>& files) {
        const std::string list = fmt::format("kind{}.txt", item);
        std::ofstream out(night + list);
        for (const std::string& file : files) out << file << '\n';
        out << "missing-after-the-count.fits\n";
        return "@" + list;
      });
  expect_the_numbered_products(night, console);
}

}  // namespace
}  // namespace corvane
