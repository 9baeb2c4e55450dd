// Frames read through a layout: the image HDU and its inherited header, 32-bit unsigned samples,
// trim and overscan sections given or from cards, and the transposition of a dispersion along NAXIS2.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fitsio/fitsio.hpp"
#include "fitsio/raw_fits.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::RawHdu;

// A raw frame of 8 columns × 5 rows: columns 1..6 hold bias(y) + 10·y + x, columns 7 and 8 the
// overscan, bias(y) ∓ 1 (their median, an even count, is bias(y)); bias(y) = 1000 + 7·y.
std::vector<double> raw_frame(double scale = 1.0) {
  std::vector<double> values;
  for (int y = 0; y < 5; ++y) {
    const double bias = 1000.0 + 7.0 * y;
    for (int x = 0; x < 6; ++x) values.push_back(scale * (bias + 10.0 * y + x));
    values.push_back(bias - 1.0);
    values.push_back(bias + 1.0);
  }
  return values;
}

Image raw_image(double scale = 1.0) {
  const std::vector<double> values = raw_frame(scale);
  return Eigen::Map<const Image>(values.data(), 5, 8);
}

// Rows 2..4 and columns 2..5 (1-based) freed of their bias: 10·y + x for y = 1..3, x = 1..4.
Image reduced_core() {
  Image core(3, 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) core(y, x) = 10.0 * (y + 1) + (x + 1);
  return core;
}

RawHdu image_hdu(std::vector<std::string> cards, double scale = 1.0, int bitpix = LONG_IMG) {
  return {bitpix, {8, 5}, raw_frame(scale), std::move(cards)};
}
const RawHdu kEmptyPrimary{SHORT_IMG, {}, {}, {"DATE-OBS= '2022-07-11T23:00:00+02:00'", "OBJECT  = 'primary'"}};

FrameLayout sections_given() {
  FrameLayout layout;
  layout.overscan.given = Section{7, 8, 1, 5};
  layout.trim.given = Section{2, 5, 2, 4};
  return layout;
}

FrameLayout sections_from_cards() {
  FrameLayout layout;
  layout.overscan.from_header = true;
  layout.trim.from_header = true;
  return layout;
}

TEST(frame_layout, reads_the_image_the_layout_names) {
  struct Case {
    const char* name;
    std::vector<RawHdu> hdus;
    FrameLayout layout;
    Image want;
  };
  FrameLayout by_number;
  by_number.hdu_number = 2;
  FrameLayout by_name;
  by_name.hdu_name = "SCI";
  FrameLayout axis_two = sections_given();
  axis_two.dispersion_axis = 2;
  FrameLayout axis_one = sections_from_cards();
  axis_one.dispersion_axis = 1;
  FrameLayout wide_overscan;
  wide_overscan.overscan.given = Section{1, 8, 5, 5};  // the last row: one level per column
  Image wide_want = raw_image();
  const Eigen::Array<double, 1, Eigen::Dynamic> last_row = wide_want.row(4);
  wide_want.rowwise() -= last_row;
  const Image unsigned_raw = raw_image(3e6);  // up to 3.1e9: beyond the signed 32-bit range
  const Case cases[] = {
      {"primary_image", {image_hdu({})}, {}, raw_image()},
      {"absent_takes_first_image_extension", {kEmptyPrimary, image_hdu({"EXTNAME = 'im1'"})}, {}, raw_image()},
      {"by_number", {image_hdu({}, 2.0), image_hdu({}, 3.0), image_hdu({})}, by_number, raw_image()},
      {"by_extname_any_case",
       {kEmptyPrimary, image_hdu({"EXTNAME = 'err'"}, 2.0), image_hdu({"EXTNAME = 'sci'"})},
       by_name,
       raw_image()},
      {"unsigned_32bit", {kEmptyPrimary, image_hdu({}, 3e6, ULONG_IMG)}, {}, unsigned_raw},
      {"sections_given", {image_hdu({})}, sections_given(), reduced_core()},
      {"sections_from_cards",
       {kEmptyPrimary, image_hdu({"BIASSEC = '[7:8,1:5]'", "TRIMSEC = '[2:5,2:4]'"})},
       sections_from_cards(),
       reduced_core()},
      {"trim_from_datasec",
       {image_hdu({"BIASSEC = '[ 7:8 , 1:5 ]'", "DATASEC = '[2:5,2:4]'"})},
       sections_from_cards(),
       reduced_core()},
      {"overscan_along_columns", {image_hdu({})}, wide_overscan, wide_want},
      {"axis_given_transposes", {image_hdu({})}, axis_two, reduced_core().transpose()},
      {"axis_from_dispaxis",
       {kEmptyPrimary, image_hdu({"DISPAXIS=                    2"})},
       sections_given(),
       reduced_core().transpose()},
      {"axis_given_wins_over_the_card",
       {image_hdu({"DISPAXIS=                    2", "BIASSEC = '[7:8,1:5]'", "TRIMSEC = '[2:5,2:4]'"})},
       axis_one,
       reduced_core()},
  };
  testing::TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = folder.path() + c.name;
    testing::write_raw_fits(base + ".fits", c.hdus);
    const FitsImage read = load_fits_image(base, ".fits", c.layout);
    ASSERT_EQ(read.image.rows(), c.want.rows());
    ASSERT_EQ(read.image.cols(), c.want.cols());
    EXPECT_TRUE((read.image == c.want).all()) << read.image;
    EXPECT_EQ(read.header.get_integer("NAXIS1"), c.want.cols());
    EXPECT_EQ(read.header.get_integer("NAXIS2"), c.want.rows());
  }
}

// A raw frame of 11 columns × 150 rows: two whole bands of rows read at once and part of a third.
constexpr int kTallColumns = 11;
constexpr int kTallRows = 150;

struct TallLayout {
  const char* name;
  Section trim;
  Section overscan;
  bool transpose;
};
const TallLayout kRowStripTurned{"strip_along_rows_turned", {2, 8, 3, 140}, {10, 11, 1, 150}, true};
const TallLayout kColumnStripTurned{"strip_along_columns_turned", {1, 7, 2, 130}, {1, 11, 141, 150}, true};
const TallLayout kRowStrip{"strip_along_rows", {2, 8, 3, 140}, {9, 11, 1, 150}, false};

// Writes `values` (first axis fastest) as `bitpix` samples and reads them through `l`: the frame is
// what the plainly read frame cut, freed of its bias and turned gives, held as 16-bit samples or not.
void expect_arranged(const std::string& base, int bitpix, const std::vector<double>& values, const TallLayout& l,
                     bool sixteen_bit) {
  SCOPED_TRACE(std::to_string(bitpix) + " " + l.name);
  const std::string file = base + std::to_string(bitpix) + l.name;
  testing::write_raw_fits(file + ".fits", {{bitpix, {kTallColumns, kTallRows}, values, {}}});
  const Image raw = load_fits_image(file, ".fits").image;
  FrameLayout layout;
  layout.trim.given = l.trim;
  layout.overscan.given = l.overscan;
  layout.dispersion_axis = l.transpose ? 2 : 1;
  const bool along_rows = l.overscan.y2 - l.overscan.y1 >= l.overscan.x2 - l.overscan.x1;
  Image want(l.trim.y2 - l.trim.y1 + 1, l.trim.x2 - l.trim.x1 + 1);
  for (Eigen::Index r = 0; r < want.rows(); ++r) {
    for (Eigen::Index c = 0; c < want.cols(); ++c) {
      const Eigen::Index y = l.trim.y1 - 1 + r;
      const Eigen::Index x = l.trim.x1 - 1 + c;
      std::vector<double> strip;
      if (along_rows) {
        for (Eigen::Index k = l.overscan.x1 - 1; k < l.overscan.x2; ++k) strip.push_back(raw(y, k));
      } else {
        for (Eigen::Index k = l.overscan.y1 - 1; k < l.overscan.y2; ++k) strip.push_back(raw(k, x));
      }
      std::sort(strip.begin(), strip.end());
      const std::size_t n = strip.size();
      const double level = n % 2 == 1 ? strip[n / 2] : (strip[n / 2 - 1] + strip[n / 2]) / 2.0;
      want(r, c) = along_rows ? raw(y, x) - level - 0.0 : raw(y, x) - 0.0 - level;
    }
  }
  if (l.transpose) want = want.transpose().eval();
  FrameSamples frame;
  read_frame_samples(file, ".fits", frame, layout);
  EXPECT_EQ(frame.stored.size() != 0, sixteen_bit);
  ASSERT_EQ(frame.rows, want.rows());
  ASSERT_EQ(frame.columns, want.cols());
  Image read(frame.rows, frame.columns);
  for (Eigen::Index r = 0; r < frame.rows; ++r) frame.row(r, &read(r, 0));
  EXPECT_TRUE((read == want).all());
}

// Each sample type and strip direction: whole numbers (x.25 for reals) that vary by row and column.
// Stored whole numbers freed of whole levels stay 16-bit samples; 64-bit integers and reals stay reals.
TEST(frame_layout, frames_taller_than_a_band_give_the_plain_frame_arranged) {
  testing::TempFolder folder;
  for (const int bitpix : {BYTE_IMG, SHORT_IMG, USHORT_IMG, LONG_IMG, ULONG_IMG, LONGLONG_IMG, FLOAT_IMG, DOUBLE_IMG}) {
    std::vector<double> values;
    for (int y = 0; y < kTallRows; ++y)
      for (int x = 0; x < kTallColumns; ++x) {
        const double level = bitpix == ULONG_IMG ? 3e9 : 1000.0;  // unsigned: beyond the signed range
        // Even numbers, so that the median of two is whole too.
        const double value =
            bitpix == BYTE_IMG ? 2 * ((7 * x + 13 * y) % 120) : level + 40.0 * y - 90.0 * x + 2 * ((x * y) % 17);
        values.push_back(bitpix < 0 ? value + 0.25 : value);
      }
    for (const TallLayout& l : {kRowStripTurned, kColumnStripTurned, kRowStrip})
      expect_arranged(folder.path() + "frame", bitpix, values, l, bitpix > 0 && bitpix != LONGLONG_IMG);
  }
}

// Bands that a first band's 16-bit span does not hold: a span that must move (the samples placed
// already move with it), one wider than 16 bits, and a level halfway between two whole numbers (the
// median of a strip of two columns): the last two turn the frame to reals from that band on.
TEST(frame_layout, bands_outside_the_first_band_span_keep_every_value) {
  struct Case {
    const char* name;
    double (*value)(int x, int y);  // columns 9 and 10 (from 0) are the strip
    const TallLayout& layout;
    bool sixteen_bit;
  };
  const Case cases[] = {
      {"span_moves", [](int x, int y) { return x >= 9   ? 100.0
                                               : y < 64 ? 30000.0 + 100 * x + y
                                                        : -8000.0 + x + y; },
       kRowStripTurned, true},
      {"span_too_wide", [](int x, int y) { return x >= 9    ? 100.0
                                                  : y < 100 ? 500.0 + x
                                                            : 200000.0 + x; }, kRowStrip,
       false},
      {"half_level", [](int x, int y) { return x == 10  ? 100.0 + (y >= 100 ? 1 : 0)
                                               : x == 9 ? 100.0
                                                        : 900.0 + x * y; },
       kRowStripTurned, false},
  };
  testing::TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> values;
    for (int y = 0; y < kTallRows; ++y)
      for (int x = 0; x < kTallColumns; ++x) values.push_back(c.value(x, y));
    expect_arranged(folder.path() + c.name, LONG_IMG, values, c.layout, c.sixteen_bit);
  }
}

// Blank pixels anywhere in the frame, in the trimmed margins and in several bands, are all counted
// before the frame is refused; the strip's blank pixels do not reach a median.
TEST(frame_layout, blank_pixels_of_the_whole_frame_stop_the_run) {
  testing::TempFolder folder;
  for (const int bitpix : {LONG_IMG, LONGLONG_IMG}) {
    SCOPED_TRACE(bitpix);
    std::vector<double> values(static_cast<std::size_t>(6 * 140), 500.0);
    values[0] = values[6 * 70 + 5] = values[6 * 139 + 2] = -99.0;  // a trimmed row, the strip, the last band
    const std::string base = folder.path() + "blank" + std::to_string(bitpix);
    testing::write_raw_fits(base + ".fits", {{bitpix, {6, 140}, values, {"BLANK   =                  -99"}}});
    FrameLayout layout;
    layout.trim.given = Section{1, 4, 2, 140};
    layout.overscan.given = Section{5, 6, 1, 140};
    layout.dispersion_axis = 2;
    testing::expect_stop(
        [&] { (void)load_fits_image(base, ".fits", layout); },
        {"ERROR: " + base + ".fits holds 3 blank pixels (BLANK = -99), which have no value to reduce."});
  }
}

// The header of an extension: the primary's cards, then the extension's, the extension's winning;
// no card that only an extension may hold; DISPAXIS 1 once transposed, and the raw sections gone.
TEST(frame_layout, extension_header_inherits_the_primary_cards) {
  testing::TempFolder folder;
  const std::string base = folder.path() + "mef";
  testing::write_raw_fits(
      base + ".fits",
      {kEmptyPrimary, image_hdu({"EXTNAME = 'im1'", "INHERIT =                    T", "OBJECT  = 'extension'",
                                 "DISPAXIS=                    2", "BIASSEC = '[7:8,1:5]'", "TRIMSEC = '[2:5,2:4]'"})});
  const FitsImage read = load_fits_image(base, ".fits", sections_from_cards());
  std::vector<std::string> keywords;
  for (const Card& card : read.header.cards()) keywords.push_back(card.keyword);
  // The primary's two COMMENT cards are the FITS library's own note on the format.
  const std::vector<std::string> want = {"SIMPLE",  "BITPIX",   "NAXIS",   "NAXIS1", "NAXIS2",  "COMMENT",
                                         "COMMENT", "DATE-OBS", "EXTNAME", "OBJECT", "DISPAXIS"};
  EXPECT_EQ(keywords, want);
  EXPECT_EQ(read.header.get_text("OBJECT"), "extension");
  EXPECT_EQ(read.header.get_integer("DISPAXIS"), 1);
  EXPECT_EQ(read.header.get_integer("NAXIS1"), 3);
}

TEST(frame_layout, missing_images_stop_naming_the_file_and_the_key) {
  testing::TempFolder folder;
  const std::string base = folder.path() + "mef";
  testing::write_raw_fits(base + ".fits", {kEmptyPrimary, image_hdu({"EXTNAME = 'im1'"})});
  const std::string file = base + ".fits";
  FrameLayout number;
  number.hdu_number = 4;
  FrameLayout name;
  name.hdu_name = "im2";
  FrameLayout primary;
  primary.hdu_number = 0;
  testing::expect_stop([&] { (void)load_fits_image(base, ".fits", number); },
                       {"ERROR: " + file + " has no HDU 4 (image_hdu)."});
  testing::expect_stop([&] { (void)load_fits_image(base, ".fits", name); },
                       {"ERROR: " + file + " has no HDU 'im2' (image_hdu)."});
  testing::expect_stop([&] { (void)load_fits_image(base, ".fits", primary); },
                       {"ERROR: HDU 0 of " + file + " holds no image (image_hdu)."});
}

TEST(frame_layout, parse_section_reads_the_card_form) {
  struct Case {
    const char* text;
    std::optional<Section> want;
  };
  const Case cases[] = {{"[1:10,2:20]", Section{1, 10, 2, 20}},
                        {" [ 1 : 10 , 2 : 20 ] ", Section{1, 10, 2, 20}},
                        {"[10:1,2:20]", Section{10, 1, 2, 20}},  // reversed: read, refused by the reader
                        {"[1:10]", std::nullopt},
                        {"1:10,2:20", std::nullopt},
                        {"[1:10,2:20,3:4]", std::nullopt},
                        {"[a:10,2:20]", std::nullopt},
                        {"", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_section(c.text), c.want);
  }
}

}  // namespace
}  // namespace corvane
