// Series of a batch record named by a pattern of file names or by a list file.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/batch.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;
using testing::TempFolder;

// A working folder of running numbers in a subfolder, exposure names, a frame of the other extension,
// a folder whose name matches, and a list with a comment, a blank line, and names with and without
// the extension.
class FrameListsTest : public ::testing::Test {
 protected:
  FrameListsTest() {
    for (const char* frame : {"raw/ALDc200210.fits", "raw/ALDc200205.fits", "raw/ALDc200206.fits", "raw/ALDc200207.fit",
                              "Regolo-0025sec.fits", "Regolo-0015sec.fits"})
      folder_.write(frame, "frame");
    std::filesystem::create_directories(folder_.path() + "raw/ALDc200299.fits");
    folder_.write("science.txt", "# the night's science frames\n\n  raw/ALDc200206  \nraw/ALDc200205.fits\r\n");
    folder_.write("holes.txt", "raw/ALDc200205\nraw/ALDc200208.fits\n");
    folder_.write("outside.txt", "raw/ALDc200205\n../elsewhere.fits\n");
    config_.working_folder = folder_.path();
    config_.fits_ext = ".fits";
  }

  // Lists frames in the temporary folder with the .fits extension; "object" is the series name
  // that the stop messages quote.
  [[nodiscard]] std::vector<std::string> listed(const std::string& name, int64_t count) const {
    return listed_frames(folder_.path(), name, count, ".fits", "object");
  }
  // validate_record runs on the parsed record under the name "bad", and the call must stop with
  // exactly this message.
  void expect_record_stop(const std::string& record, const std::string& message) const {
    expect_stop([&] { (void)validate_record(config_, "bad", YAML::Load(record)); }, {message});
  }

  TempFolder folder_;
  Configuration config_;
};

// Pattern matches come back sorted with the extension removed (200210 sorts after 200206), and
// list names keep the file's order. A count below the number of matches takes the first ones. A
// plain or #-numbered base name is neither a pattern nor a list, so it yields an empty vector.
TEST_F(FrameListsTest, a_pattern_takes_its_first_sorted_matches_and_a_list_its_first_lines) {
  struct Case {
    const char* name;
    const char* series;
    int64_t count;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"running_numbers", "raw/ALDc2002*", 2, {"raw/ALDc200205", "raw/ALDc200206"}},
      // Neither the frame of the other extension nor the folder that matches is a frame.
      {"every_match", "raw/ALDc2002*", 3, {"raw/ALDc200205", "raw/ALDc200206", "raw/ALDc200210"}},
      {"class_of_digits", "raw/ALDc20020[6-9]", 1, {"raw/ALDc200206"}},
      {"exposure_names", "Regolo-*sec", 2, {"Regolo-0015sec", "Regolo-0025sec"}},
      {"list_in_its_order", "@science.txt", 2, {"raw/ALDc200206", "raw/ALDc200205"}},
      {"list_first_line", "@science.txt", 1, {"raw/ALDc200206"}},
      // Only the frames taken are looked for.
      {"list_missing_frame_not_taken", "@holes.txt", 1, {"raw/ALDc200205"}},
      {"plain_base_numbers_its_frames", "star", 3, {}},
      {"numbered_base_numbers_its_frames", "Bias-####", 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listed(c.series, c.count), c.want);
  }
}

// Every way a series can fail: too few matches (the count reported excludes the .fit frame and the
// directory), a match only under the other extension, a list that is short, missing or a
// directory, a listed frame that is absent (reported with its line number), and a pattern, list or
// list line that leaves the working folder.
TEST_F(FrameListsTest, too_few_frames_a_missing_frame_and_names_outside_the_folder_stop) {
  const std::string folder = folder_.path();
  const std::string outside = "give a name inside the working folder, without '..' or a leading '/'.";
  struct Case {
    const char* name;
    const char* series;
    int64_t count;
    std::string message;
  };
  const Case cases[] = {
      {"nothing_matched", "raw/ALDc2003*", 2,
       "BATCH FILE ERROR: the object pattern 'raw/ALDc2003*' matches no file (" + folder +
           "raw/ALDc2003*.fits), fewer than its count 2."},
      {"only_under_the_other_extension", "raw/ALDc200207*", 1,
       "BATCH FILE ERROR: the object pattern 'raw/ALDc200207*' matches no .fits file, but " + folder +
           "raw/ALDc200207.fit is there: set file_extension: 1 in the configuration."},
      {"count_above_matches", "raw/ALDc2002*", 5,
       "BATCH FILE ERROR: the object pattern 'raw/ALDc2002*' matches 3 files (" + folder +
           "raw/ALDc2002*.fits), fewer than its count 5."},
      {"folder_missing", "night2/A*", 1,
       "BATCH FILE ERROR: the object pattern 'night2/A*' matches no file (" + folder +
           "night2/A*.fits), fewer than its count 1."},
      {"list_too_short", "@science.txt", 3,
       "BATCH FILE ERROR: the object list '@science.txt' names 2 frames, fewer than its count 3."},
      {"list_names_a_missing_frame", "@holes.txt", 2,
       "ERROR: File " + folder + "raw/ALDc200208.fits not found (line 2 of " + folder + "holes.txt)."},
      {"list_missing", "@night.txt", 1, "ERROR: File " + folder + "night.txt not found."},
      {"list_is_a_folder", "@raw", 1, "ERROR: " + folder + "raw is not a regular file."},
      {"pattern_above_the_folder", "../*", 1,
       "BATCH FILE ERROR: the object pattern '../*' leaves the working folder: " + outside},
      {"pattern_absolute", "/etc/*", 1,
       "BATCH FILE ERROR: the object pattern '/etc/*' leaves the working folder: " + outside},
      {"list_above_the_folder", "@../science.txt", 1,
       "BATCH FILE ERROR: the object list '@../science.txt' leaves the working folder: " + outside},
      {"list_line_above_the_folder", "@outside.txt", 2,
       "BATCH FILE ERROR: line 2 of " + folder +
           "outside.txt names '../elsewhere.fits', which leaves the working "
           "folder: " +
           outside},
      {"wildcard_in_the_folder", "ra*/ALDc*", 1,
       "BATCH FILE ERROR: the object pattern 'ra*/ALDc*' has a wildcard in its folder: only the file name may hold "
       "'*', '?' or '['."},
  };
  // Each case must stop with its one message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_stop([&] { (void)listed(c.series, c.count); }, {c.message});
  }
}

// The record reads its name and then pairs of series and count for the target, lamp, flat, dark
// and offset frames. A dark of none gives no frames even with count 3. A '#' in a pattern stops
// validation, and a count of 0 (one ready master) refuses a pattern or a list.
TEST_F(FrameListsTest, the_record_lists_every_series_and_refuses_numbers_in_patterns) {
  const BatchRecord record = *validate_record(
      config_, "star",
      YAML::Load("[HD 1, 'raw/ALDc2002*', 2, '@science.txt', 1, 'Regolo-*', 2, none, 3, 'raw/ALDc2002*', 3, none]"));
  EXPECT_EQ(record.target_frames, (std::vector<std::string>{"raw/ALDc200205", "raw/ALDc200206"}));
  EXPECT_EQ(record.lamp_frames, (std::vector<std::string>{"raw/ALDc200206"}));
  EXPECT_EQ(record.flat.frames, (std::vector<std::string>{"Regolo-0015sec", "Regolo-0025sec"}));
  EXPECT_TRUE(record.dark.frames.empty());
  EXPECT_EQ(record.offset.frames.size(), 3u);
  expect_record_stop("[B, 'raw/ALDc2002##*', 1, neon, 1, none, 0, none, 0, none, 0, none]",
                     "BATCH FILE ERROR: the object pattern 'raw/ALDc2002##*' holds a '#': a pattern names its frames "
                     "without a number.");
  expect_record_stop("[B, 'raw/ALDc2002*', 1, neon, 1, 'Regolo-*', 0, none, 0, none, 0, none]",
                     "BATCH FILE ERROR: the flat base name 'Regolo-*' is a pattern but names one ready master (count "
                     "0): give the master's file name.");
  expect_record_stop("[B, 'raw/ALDc2002*', 1, neon, 1, none, 0, none, 0, '@science.txt', 0, none]",
                     "BATCH FILE ERROR: the offset base name '@science.txt' is a list but names one ready master "
                     "(count 0): give the master's file name.");
}

}  // namespace
}  // namespace corvane
