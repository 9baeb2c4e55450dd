// The existence test of the files a run reads: a frame missing under one FITS extension and present
// under the other names the one that is there and the key that reads it. The one way a file is
// made anew: beside its name, renamed over it only once whole.
#include "core/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/run_stop.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;
using testing::TempFolder;

TEST(file_exist, missing_file_names_a_twin_under_the_other_extension) {
  TempFolder folder;
  folder.write("vega1.fit", "frame");
  folder.write("neon1.fits", "frame");
  folder.write("list.txt", "x");
  const std::string dir = folder.path();
  struct Case {
    const char* name;
    std::string file;
    std::string message;  // empty: the file is there
  };
  const Case cases[] = {
      {"present", dir + "vega1.fit", ""},
      {"fit_present_fits_asked", dir + "vega1.fits",
       "ERROR: File " + dir + "vega1.fits not found, but " + dir + "vega1.fit is there: set file_extension: 1 in the "
       "configuration."},
      {"fits_present_fit_asked", dir + "neon1.fit",
       "ERROR: File " + dir + "neon1.fit not found, but " + dir + "neon1.fits is there: set file_extension: 0 in the "
       "configuration."},
      {"no_twin", dir + "vega2.fits", "ERROR: File " + dir + "vega2.fits not found."},
      {"not_a_frame", dir + "list.yaml", "ERROR: File " + dir + "list.yaml not found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.message.empty()) {
      file_exist(c.file);
    } else {
      expect_stop([&] { file_exist(c.file); }, {c.message});
    }
  }
}

// A leftover under the temporary name is gone before the writer starts; a stop inside the writer or
// a failed rename leaves the old file as it was and no temporary file; a success replaces the file.
TEST(write_and_rename, replaces_the_file_whole_or_leaves_it_and_no_temporary_file) {
  TempFolder folder;
  const std::string name = folder.write("list.txt", "old");
  const std::string temporary = folder.write("list.txt.99.partial", "left by a killed run");
  const auto write_new = [&](const std::string& file) {
    EXPECT_FALSE(std::filesystem::exists(file));
    std::ofstream(file) << "new";
  };
  const auto fail = [&](const std::string& file) {
    std::ofstream(file) << "cut";
    stop("ERROR: Cannot write " + name + ": full.");
  };
  expect_stop([&] { write_and_rename(name, temporary, fail); }, {"ERROR: Cannot write " + name + ": full."});
  EXPECT_EQ(read_text_file(name), "old");
  EXPECT_FALSE(std::filesystem::exists(temporary));

  // A folder with a file in it cannot be replaced by a file.
  const std::string held = folder.path() + "held";
  std::filesystem::create_directory(held);
  folder.write("held/inside", "x");
  expect_stop([&] { write_and_rename(held, temporary, write_new); },
              {"ERROR: Cannot write " + held + ": Is a directory."});
  expect_stop([&] { write_and_rename(held, temporary, write_new, [](const std::string& cause) { return cause; }); },
              {"Is a directory"});
  EXPECT_FALSE(std::filesystem::exists(temporary));

  folder.write("list.txt.99.partial", "left by a killed run");
  write_and_rename(name, temporary, write_new);
  EXPECT_EQ(read_text_file(name), "new");
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

}  // namespace
}  // namespace corvane
