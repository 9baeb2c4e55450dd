// The registry an interrupting signal's handler walks: it removes exactly the files registered at
// that moment, however many are in progress, and never one whose registration has gone.
#include "core/temporary_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "support/test_support.hpp"

namespace corvane {
namespace {

TEST(temporary_files, the_handler_removes_the_registered_files_and_only_those) {
  testing::TempFolder folder;
  const std::string done = folder.path() + "done.partial";
  const std::string kept = folder.path() + "product.fits";
  {
    const TemporaryFile finished(done);
    folder.write("done.partial", "renamed or removed meanwhile");
  }
  // A file of the same name made later, after its registration went: another file now.
  folder.write("done.partial", "not this run's any more");
  folder.write("product.fits", "in place");

  std::vector<std::unique_ptr<TemporaryFile>> open;
  for (const char* name : {"lock", "config.yaml.tmp", "a.partial", "b.partial"}) {
    open.push_back(std::make_unique<TemporaryFile>(folder.write(name, "in progress")));
  }
  open.erase(open.begin() + 1);  // a registration in the middle goes, its file stays
  open.push_back(std::make_unique<TemporaryFile>(folder.write("c.partial", "in progress")));
  remove_temporary_files();
  for (const char* name : {"lock", "a.partial", "b.partial", "c.partial"}) {
    EXPECT_FALSE(std::filesystem::exists(folder.path() + name)) << name;
  }
  for (const std::string& file : {done, kept, folder.path() + "config.yaml.tmp"}) {
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
  }
}

}  // namespace
}  // namespace corvane
