/*
 * Tests the image half of the FITS layer by writing and reading real files in a temporary folder.
 * Fixtures come either from the raw FITS-library helpers or from save_fits_image and
 * save_fits_plane, and are read back with load_fits_image. Checks cover samples, keyword order
 * and, where byte fidelity matters, the exact 80-byte records. The save and load calls take a base
 * name and an extension and join them, so every on-disk check uses the base name followed by
 * ".fits". Failing inputs go through expect_stop, which compares the whole message, and each
 * expected message names the file.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fitsio/fitsio.hpp"
#include "raw_fits.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;
using testing::file_records;
using testing::raw_keywords;
using testing::raw_records;
using testing::RawHdu;
using testing::TempFolder;
using testing::write_raw_fits;

// Returns bare file names, not paths, in directory-iteration order, which is unspecified, so
// comparing the result to a vector is only sound when at most one entry is expected.
std::vector<std::string> folder_listing(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.fs()))
    names.push_back(entry.path().filename().string());
  return names;
}

// Every sample here has magnitude at most 2^24 = 16777216, so each one is exactly a float and
// survives the BITPIX -32 file unchanged. The written keywords are the five mandatory ones
// followed by the base header's cards, in their order.
TEST(image_file, frame_stack_plane_round_trip) {
  TempFolder folder;
  ImageI plane(3, 4);
  plane << -16777216, -1, 0, 1,  //
      65535, 123456, -98765, 7,  //
      16777216, 42, -42, 1000000;
  const Header base({{"OBJECT", std::string("Vega"), "target"}, {"EXPTIME", int64_t{30}, ""}});
  // The file name is the folder path with "_offset" appended, then the ".fits" extension.
  save_fits_image(folder.path() + "_offset", plane.cast<double>(), base, ".fits");

  const FitsImage back = load_fits_image(folder.path() + "_offset", ".fits");
  EXPECT_TRUE((back.image == plane.cast<double>()).all()) << back.image;
  EXPECT_EQ(raw_keywords(folder.path() + "_offset.fits"),
            (std::vector<std::string>{"SIMPLE", "BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "OBJECT", "EXPTIME"}));
  EXPECT_EQ(back.header.get_logical("SIMPLE"), true);
  // Samples are stored as 32-bit floats even though the caller started from integers.
  EXPECT_EQ(back.header.get_integer("BITPIX"), -32);
  EXPECT_EQ(back.header.get_integer("NAXIS1"), 4);
  EXPECT_EQ(back.header.get_integer("NAXIS2"), 3);
  // The whole card, comment included, compares equal to the one passed in.
  EXPECT_EQ(*back.header.find("OBJECT"), base.cards()[0]);
}

// A whole-number plane written as it stands is the same file as its reals written, samples beyond
// a float's 24 bits (rounded) and the int32 extremes included.
TEST(image_file, whole_number_plane_is_written_as_its_reals) {
  TempFolder folder;
  ImageI plane(2, 3);
  // Here 16777217 is 2^24 + 1, the first integer a float cannot hold, and it rounds to 16777216.
  // INT32_MIN is -2^31 and is exact, while INT32_MAX rounds up to 2^31.
  plane << std::numeric_limits<int32_t>::min(), -16777217, 0,  //
      16777217, 123456789, std::numeric_limits<int32_t>::max();
  const Header base({{"OBJECT", std::string("Vega"), "target"}});
  save_fits_image(folder.path() + "reals", plane.cast<double>(), base, ".fits");
  // Comparing whole files checks header and data together, so the integer path must emit the same
  // cards as the real path.
  save_fits_plane(folder.path() + "plane", plane, base, ".fits");
  // Reads a file's entire contents as raw bytes.
  auto bytes = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(bytes(folder.path() + "plane.fits"), bytes(folder.path() + "reals.fits"));
}

TEST(image_file, camera_frame_with_bzero_is_written_as_floats_and_read_back_exactly) {
  TempFolder folder;
  const std::string camera = folder.path() + "camera.fits";
  // BITPIX 16 with BZERO 32768: the FITS library's unsigned 16-bit form of a camera frame.
  write_raw_fits(camera,
                 {{USHORT_IMG, {3, 2}, {0, 1, 32767, 32768, 40000, 65535}, {"EXPTIME =                   30"}}});
  // Reading applies BZERO, so a stored value s comes back as s + 32768.
  const FitsImage frame = load_fits_image(folder.path() + "camera", ".fits");
  ASSERT_EQ(frame.header.get_integer("BZERO"), 32768);
  // Row 1, column 2 is value index 1 × 3 + 2 = 5, the sixth listed value, because NAXIS1 = 3
  // columns vary fastest.
  EXPECT_EQ(frame.image(1, 2), 65535.0);  // stored -32768 read as the scaled value
  EXPECT_EQ(frame.image(1, 0), 32768.0);

  // Each result is a multiple of 0.25 below 32768 (for example 65535 × 0.5 + 0.25 = 32767.75 needs
  // 17 significant bits), so every sample except the one set next is exact as a float.
  Image derived = frame.image * 0.5 + 0.25;
  derived(0, 0) = 0.1;  // not a float: read back as its nearest float
  // The camera header, carrying BZERO 32768, is passed along unchanged. The records checked below
  // show the writer putting BZERO 0 and BSCALE 1 in its place, so no offset is added to the float
  // samples on reading.
  save_fits_image(folder.path() + "_flat", derived, frame.header, ".fits");
  const FitsImage back = load_fits_image(folder.path() + "_flat", ".fits");
  Image want = derived;
  want(0, 0) = static_cast<double>(0.1f);
  EXPECT_TRUE((back.image == want).all()) << back.image;

  const std::vector<std::string> records = raw_records(folder.path() + "_flat.fits");
  EXPECT_EQ(raw_keywords(folder.path() + "_flat.fits"),
            (std::vector<std::string>{"SIMPLE", "BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "COMMENT", "COMMENT", "BZERO",
                                      "BSCALE", "EXPTIME"}));  // the frame's own COMMENT cards stay, its EXTEND goes
  EXPECT_EQ(records[1].substr(0, 30), "BITPIX  =                  -32");
  EXPECT_EQ(records[7].substr(0, 30), "BZERO   =                    0");
  EXPECT_EQ(records[8].substr(0, 30), "BSCALE  =                    1");
}

// Pads a card to the 80 columns it fills in a file. A longer string would be cut to 80.
std::string padded(std::string card) {
  card.resize(80, ' ');
  return card;
}

// Camera headers carry cards that a card rebuilt from its parsed value would change: comments that
// run to column 80, free-format values, integers beyond 64 bits, vendor HIERARCH keywords.
TEST(image_file, cards_of_the_base_header_are_copied_byte_for_byte_after_the_mandatory_ones) {
  struct Case {
    const char* name;
    std::string image;
  };
  const Case cases[] = {
      {"long_comment", "EXPTIME = 300 / Exposure time in seconds as reported by the camera driver xxxxxx"},
      {"text_with_long_comment", "OBJECT  = 'M 31'/ object name with a long comment filling the card up to col 80."},
      {"text_with_quotes", "OBSERVER= 'O''Brien and D''Arcy'   / observers, quotes doubled"},
      {"integer_beyond_64_bits", "BIGINT  = 12345678901234567890123"},
      {"free_format_real", "GAIN    = 1.50E0 / e-/ADU"},
      {"d_exponent", "PIXSIZE =             9.00D-03 / mm"},
      {"hierarch", "HIERARCH ESO DET CHIP1 TEMP = -120.5 / [K] detector temperature"},
      {"no_comment", "FILTER  =               'Halpha'"},
      {"logical_left", "DITHER  = F"},
      {"comment", "COMMENT   Frame taken = with care / slashes and 'quotes' kept as they are"},
      {"history", "HISTORY   dark subtracted"},
      {"blank_keyword", "          separated by a blank keyword"},
  };
  TempFolder folder;
  // The HDU starts with no extra cards, and the cases are appended in order, so case i lands at
  // record first + i.
  RawHdu frame{FLOAT_IMG, {3, 2}, {1, 2, 3, 4, 5, 6}, {}};
  for (const auto& c : cases) frame.cards.push_back(c.image);
  write_raw_fits(folder.path() + "star1.fits", {frame});

  const FitsImage read = load_fits_image(folder.path() + "star1", ".fits");
  save_fits_image(folder.path() + "_2D", read.image, read.header, ".fits");
  // Reads the bytes themselves, so any trimming or re-formatting by a library would show up as a
  // difference.
  const std::vector<std::string> records = file_records(folder.path() + "_2D.fits");

  // The mandatory cards first; the library's own EXTEND and COMMENT cards of the frame stay behind it.
  ASSERT_EQ(raw_keywords(folder.path() + "_2D.fits"),
            (std::vector<std::string>{"SIMPLE", "BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "COMMENT", "COMMENT", "EXPTIME",
                                      "OBJECT", "OBSERVER", "BIGINT", "GAIN", "PIXSIZE", "HIERARCH", "FILTER", "DITHER",
                                      "COMMENT", "HISTORY", ""}));
  // Seven records precede the first case card: SIMPLE, BITPIX, NAXIS, NAXIS1, NAXIS2 and the
  // frame's two COMMENT cards.
  const std::size_t first = 7;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(records[first + i], padded(cases[i].image));
  }
}

// Only cards set through the header are rebuilt from their values. The others stay byte for byte,
// as the previous test shows.
TEST(image_file, cards_a_caller_changes_are_formatted_anew) {
  TempFolder folder;
  write_raw_fits(folder.path() + "star1.fits", {{FLOAT_IMG,
                                                 {2, 1},
                                                 {1, 2},
                                                 {"EXPTIME = 300 / Exposure time in seconds as reported by the camera",
                                                  "OBJECT  = 'M 31'    / name", "BZERO   = 0.0"}}});
  FitsImage read = load_fits_image(folder.path() + "star1", ".fits");
  // The real 900.0 is formatted right-justified to column 30 and keeps its ".0".
  read.header.set("EXPTIME", 900.0);
  read.header.set("OBJECT", std::string("M 33"), "renamed");
  save_fits_image(folder.path() + "_2D", read.image, read.header, ".fits");

  const std::vector<std::string> records = file_records(folder.path() + "_2D.fits");
  // Ten records: five mandatory, two COMMENT, then EXPTIME, OBJECT and BZERO.
  ASSERT_EQ(records.size(), 10u);
  // The comment is kept but no longer fits the rebuilt card: it is cut at column 80.
  EXPECT_EQ(records[7], "EXPTIME =                900.0 / Exposure time in seconds as reported by the cam");
  // The new text is padded inside its quotes to eight characters, the FITS minimum for a string
  // value.
  EXPECT_EQ(records[8], padded("OBJECT  = 'M 33    ' / renamed"));
  // The file's "0.0" is replaced by the integer form the writer uses for its own scaling card.
  EXPECT_EQ(records[9], padded("BZERO   =                    0"));  // the writer's own identity scaling
}

// A cube whose third axis has length 1 is accepted as a plain image.
TEST(image_file, single_plane_cube_reads_as_its_plane) {
  TempFolder folder;
  // Sample (row, column) holds 10 × row + column: the first NAXIS1 samples are row 0.
  write_raw_fits(folder.path() + "cube.fit",
                 {{FLOAT_IMG, {4, 3, 1}, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}, {"OBJECT  = 'M 42'"}}});
  const FitsImage cube = load_fits_image(folder.path() + "cube", ".fit");
  ASSERT_EQ(cube.image.rows(), 3);
  ASSERT_EQ(cube.image.cols(), 4);
  for (Eigen::Index row = 0; row < 3; ++row)
    for (Eigen::Index column = 0; column < 4; ++column) EXPECT_EQ(cube.image(row, column), 10.0 * row + column);
  // The header keeps NAXIS 3 and NAXIS3 as read, even though the image returned is 2-D.
  EXPECT_EQ(cube.header.get_integer("NAXIS"), 3);
  EXPECT_EQ(cube.header.get_integer("NAXIS3"), 1);
  EXPECT_EQ(cube.header.get_text("OBJECT"), "M 42");
}

TEST(image_file, writing_twice_leaves_only_the_second_file) {
  TempFolder folder;
  // Brackets would select an extension under the library's extended file-name syntax: names are literal.
  const std::string name = folder.path() + "m31[2]";
  save_fits_image(name, Image::Constant(3, 4, 5.0), Header(), ".fits");
  save_fits_image(name, Image::Constant(2, 2, 7.0), Header(), ".fits");
  const FitsImage back = load_fits_image(name, ".fits");
  EXPECT_EQ(back.image.rows(), 2);
  EXPECT_TRUE((back.image == 7.0).all());
  // Exactly one entry shows that no temporary or leftover file sits beside the result, and that
  // the brackets were taken literally.
  EXPECT_EQ(folder_listing(folder), std::vector<std::string>{"m31[2].fits"});
}

// Rewrites the bytes of `old_text` in a file with `new_text` of the same length.
void patch_file(const std::string& file, const std::string& old_text, const std::string& new_text) {
  // A failed ASSERT inside this helper returns only from the helper, so the calling test goes on
  // to its own checks.
  std::stringstream content;
  content << std::ifstream(file, std::ios::binary).rdbuf();
  std::string bytes = content.str();
  const auto at = bytes.find(old_text);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, old_text.size(), new_text);
  // The file is truncated and rewritten whole. Replacing text with text of the same length keeps
  // the 80-byte records and the 2880-byte blocks aligned.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Each case builds its file, or leaves it absent, and expects one stop message with {} replaced by
// the file name.
TEST(image_file, malformed_inputs_stop_naming_the_file) {
  TempFolder folder;
  const std::vector<double> twelve(12, 1.0);
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;  // builds the file, or nothing
    std::string message;                           // {} stands for the file name
  };
  const Case cases[] = {
      {"missing", [](const std::string&) {}, "ERROR: File {} not found."},
      {"text_file", [&](const std::string& f) { std::ofstream(f) << "hello world\n"; },
       "ERROR: {} is not a readable FITS file: error reading from FITS file."},
      {"empty_file", [&](const std::string& f) { std::ofstream{f}; },
       "ERROR: {} is not a readable FITS file: tried to move past end of file."},
      // An image in an extension is read (frame_layout_test); a file with no image at all is not.
      {"no_image_in_any_hdu",
       [&](const std::string& f) { write_raw_fits(f, {{BYTE_IMG, {}, {}, {}}}); },
       "ERROR: {} has no NAXIS1 in its primary header."},
      {"one_axis",
       [&](const std::string& f) {
         // A single axis is rejected as a missing NAXIS2, before any sample count is considered.
         write_raw_fits(f, {{FLOAT_IMG, {12}, twelve, {}}});
       },
       "ERROR: {} has no NAXIS2 in its primary header."},
      {"two_planes",
       [&](const std::string& f) {
         write_raw_fits(f, {{FLOAT_IMG, {3, 2, 2}, twelve, {}}});
       },
       "ERROR: {} holds a primary array of 3 x 2 x 2 samples, not a 2-D image."},
      {"four_axes",
       [&](const std::string& f) {
         write_raw_fits(f, {{FLOAT_IMG, {4, 3, 1, 1}, twelve, {}}});
       },
       "ERROR: {} holds a primary array of 4 x 3 x 1 x 1 samples, not a 2-D image."},
      {"camera_frame_of_no_columns",  // a 16-bit frame: its samples are scaled row by row
       [&](const std::string& f) {
         // Zero columns by three rows is the empty case for the unsigned 16-bit path, which takes
         // BZERO scaling.
         write_raw_fits(f, {{USHORT_IMG, {0, 3}, {}, {}}});
       },
       "ERROR: {} holds an empty primary array of 0 x 3 samples."},
      {"image_of_no_rows",
       [&](const std::string& f) {
         write_raw_fits(f, {{FLOAT_IMG, {4, 0}, {}, {}}});
       },
       "ERROR: {} holds an empty primary array of 4 x 0 samples."},
      {"truncated_data",
       [&](const std::string& f) {
         write_raw_fits(f, {{FLOAT_IMG, {4, 3}, twelve, {}}});
         // This keeps the 2880-byte header block plus 20 bytes, that is 5 of the 12 four-byte
         // floats.
         std::filesystem::resize_file(f, 2880 + 20);
       },
       "ERROR: {} holds fewer samples than its header announces."},
      {"header_announces_a_huge_array",
       [&](const std::string& f) {
         write_raw_fits(f, {{FLOAT_IMG, {4, 3}, twelve, {}}});
         // With NAXIS1 at 1000000000 the header announces 3 × 10^9 samples against the 12 on disk,
         // and the stop is the same as for a cut-off file.
         patch_file(f, "NAXIS1  =                    4", "NAXIS1  =           1000000000");
       },
       "ERROR: {} holds fewer samples than its header announces."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = folder.path() + c.name;
    c.make(base + ".fits");
    // fmt::runtime is needed because the format string comes from data, not a literal.
    expect_stop([&] { (void)load_fits_image(base, ".fits"); }, {fmt::format(fmt::runtime(c.message), base + ".fits")});
  }
}

TEST(image_file, samples_that_are_not_finite_are_never_written) {
  TempFolder folder;
  const std::string name = folder.path() + "_flat";
  // 1e300 exceeds the largest float (about 3.4e38), so it would become infinity in a float file.
  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), 1e300};  // 1e300 overflows a float
  for (const double value : bad) {
    SCOPED_TRACE(value);
    Image image = Image::Ones(2, 3);
    // In a 2 × 3 image, position (1, 2) is sample 1 × 3 + 2 = 5, counting row by row from 0, which
    // is the index the message names.
    image(1, 2) = value;
    expect_stop([&] { save_fits_image(name, image, Header(), ".fits"); },
                {"ERROR: Cannot write " + name + ".fits: sample 5 is not a finite number."});
    // A rejected write leaves no file behind, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(name + ".fits"));
  }
}

TEST(image_file, unwritable_folder_stops_naming_the_file) {
  TempFolder folder;
  // The parent folder does not exist, so the library cannot create the file.
  const std::string name = folder.path() + "no_such_folder/_dark";
  expect_stop([&] { save_fits_image(name, Image::Zero(2, 2), Header(), ".fits"); },
              {"ERROR: Cannot write " + name + ".fits: couldn't create the named file."});
}

}  // namespace
}  // namespace corvane
