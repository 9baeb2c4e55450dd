// The setup's reading of a night: the kind of each frame from its cards or name, how a series is
// named in the batch file, and the trace and sky zone measured on a frame.
#include "app/detail/setup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "app/app.hpp"
#include "support/test_support.hpp"

namespace corvane::app::detail {
namespace {

// Sets each keyword in list order; an empty list gives a header with no cards, so only the stem is
// left for frame_kind to judge.
Header cards_header(const std::vector<std::pair<std::string, std::string>>& cards) {
  Header header;
  for (const auto& [keyword, text] : cards) header.set(keyword, text);
  return header;
}

// The type card (IMAGETYP, OBSTYPE or FRAME) decides first. A light frame falls through to OBJECT
// and then to the stem, so Light Frame with OBJECT Vega is still a lamp when the stem is Neon_001.
// ARC as the type makes a lamp whatever the object says.
TEST(frame_kind, by_the_type_card_then_the_object_then_the_name) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> cards;
    const char* stem;
    FrameKind want;
  };
  // Arcturus must stay a target although Ar_10s_001 is a lamp: the short argon word is not taken
  // from the first letters of a longer name.
  const Case cases[] = {
      {"bias_frame", {{"IMAGETYP", "Bias Frame"}}, "x_001", FrameKind::offset},
      {"zero_obstype", {{"OBSTYPE", "ZERO"}}, "x_001", FrameKind::offset},
      {"dark_frame", {{"IMAGETYP", "Dark Frame"}}, "x_001", FrameKind::dark},
      {"flat_field", {{"IMAGETYP", "Flat Field"}}, "x_001", FrameKind::flat},
      {"frame_card", {{"FRAME", "Flat"}}, "x_001", FrameKind::flat},
      {"light_frame_of_a_lamp", {{"IMAGETYP", "Light Frame"}, {"OBJECT", "Neon"}}, "x_001", FrameKind::lamp},
      {"light_frame_of_a_star", {{"IMAGETYP", "Light Frame"}, {"OBJECT", "Vega"}}, "Neon_001", FrameKind::lamp},
      {"arc_type", {{"IMAGETYP", "ARC"}, {"OBJECT", "Vega"}}, "x", FrameKind::lamp},
      {"object_alone", {{"OBJECT", "Bias"}}, "x_001", FrameKind::offset},
      {"name_alone", {}, "Dark_300s_004", FrameKind::dark},
      {"argon_short_name", {}, "Ar_10s_001", FrameKind::lamp},
      {"a_star_named_like_a_lamp_word", {{"OBJECT", "Arcturus"}}, "Arcturus_60s_001", FrameKind::target},
      {"nothing_says", {}, "SYN101_300s_001", FrameKind::target},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame_kind(cards_header(c.cards), c.stem), c.want);
  }
}

// A series numbered from 1 with padding becomes ### marks. Unpadded numbers inside the stem become
// one #, and a trailing unpadded run from 1 is dropped. Numbers that do not run 1 .. n become a *
// over the differing characters, so run_205_a and run_206_a give run_20*_a.
TEST(series_name, numbered_base_pattern_or_none) {
  // Each case's pattern is checked against this whole list, not only against the series' own
  // stems.
  const std::vector<std::string> folder = {"Bias_001", "Bias_002", "Bias_003",     "vega7",        "vega8", "dark1", "dark2",
                                           "star1",    "star2",    "star10",       "run_205_a",    "run_206_a",
                                           "neon-1_x", "neon-2_x", "Regolo-0015s", "Regolo-0025s", "Rigel"};
  struct Case {
    const char* name;
    std::vector<std::string> stems;
    std::optional<std::string> want;
  };
  // For Rigel with Regolo-0015s the only shared part is the leading R, and that pattern would also
  // take Regolo-0025s from the folder, so no name is given.
  const Case cases[] = {
      {"padded", {"Bias_001", "Bias_002", "Bias_003"}, "Bias_###"},
      {"plain", {"dark1", "dark2"}, "dark"},
      {"numbers_with_a_gap", {"star1", "star10", "star2"}, "star*"},  // 1, 2, 10: not 1 .. 3
      {"unpadded_inside", {"neon-1_x", "neon-2_x"}, "neon-#_x"},
      {"not_from_one", {"vega7", "vega8"}, "vega*"},
      {"running_numbers", {"run_205_a", "run_206_a"}, "run_20*_a"},
      {"exposure_names", {"Regolo-0015s", "Regolo-0025s"}, "Regolo-00*5s"},
      {"pattern_would_take_another", {"Rigel", "Regolo-0015s"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(series_name(c.stems, folder), c.want);
  }
}

TEST(measure_trace, row_width_and_the_zone_inside_the_lit_rows) {
  // A Gaussian trace of sigma 2.5 rows (FWHM 5.89) at row 60 of 120, on a sky of 100; the flat lights
  // rows 20 to 109.
  Image image(120, 200);
  // Outside rows 20 .. 109 the flat is 10 against 5000 inside, so measure_trace finds those rows
  // as the lit span.
  Image flat = Image::Constant(120, 200, 10.0);
  for (Eigen::Index r = 0; r < 120; ++r) {
    // Every column carries the same profile, sky 100 plus a peak of 1000 at row 60, so the trace
    // lies along the columns.
    image.row(r).setConstant(100.0 + 1000.0 * std::exp(-0.5 * std::pow((r - 60.0) / 2.5, 2)));
    if (r >= 20 && r <= 109) flat.row(r).setConstant(5000.0);
  }
  const TraceShape trace = measure_trace(image, &flat);
  EXPECT_EQ(trace.row, 60);
  // The FWHM of a Gaussian is 2.3548 sigma: 2.3548 × 2.5 = 5.89.
  EXPECT_NEAR(trace.fwhm, 5.89, 0.15);
  EXPECT_EQ(trace.lit_first, 20);
  EXPECT_EQ(trace.lit_last, 109);
  const ZoneSettings zone = zone_settings(trace, 200);
  EXPECT_EQ(zone.bin_size, 12);
  EXPECT_EQ(zone.sky, (std::array<int, 4>{37, 18, 18, 42}));  // below: 60 - 20 - 3 rows of room
  // The column limits leave 12 columns at each end of the 200, the same count as bin_size.
  EXPECT_EQ(zone.xlimit, (std::array<int, 2>{12, 188}));
  // Each row is constant across its columns, so dispersion runs along the columns, axis 1; the
  // transposed copy gives axis 2.
  EXPECT_EQ(dispersion_axis_of(image), 1);
  EXPECT_EQ(dispersion_axis_of(Image(image.transpose())), 2);
}

// Each stop makes run_program return 1 and write one ERROR line followed by End.; the message
// names the missing folder, the extra argument or the folder searched.
TEST(run_setup, stops_name_the_folder_or_the_argument) {
  testing::TempFolder folder;
  // The night folder exists but holds only a text file, so the no_frame case passes the path check
  // and stops on the frame search.
  folder.write("night/notes.txt", "no frame here");
  const std::string night = folder.path() + "night";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {"no_folder", {"--setup"}, "ERROR: corvane --setup needs the folder of the night's frames: corvane --setup FOLDER."},
      {"two_folders", {"--setup", night, "other"}, "ERROR: corvane --setup takes one folder, not also 'other'."},
      {"missing_folder", {"--setup", night + "2"}, "ERROR: Path " + night + "2 not found."},
      {"no_frame", {"--setup", night, "--force"}, "ERROR: no .fit or .fits frame in " + night + "/."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    EXPECT_EQ(run_program(c.arguments, folder.fs().string(), out), 1);
    EXPECT_EQ(out.str(), c.message + "\nEnd.\n");
  }
}

}  // namespace
}  // namespace corvane::app::detail
