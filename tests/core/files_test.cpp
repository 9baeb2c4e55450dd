// The existence test of the files a run reads: a frame missing under one FITS extension and present
// under the other names the one that is there and the key that reads it.
#include "core/files.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvane
