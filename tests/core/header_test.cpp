/*
 * Tests FITS header cards. render_card writes a Card (keyword, value variant and comment) as an
 * 80-character image, and parse_card reads one back. card_image returns the image a card was read
 * from until its value or comment is changed. Header keeps an ordered list of cards with set,
 * append, remove and typed getters that ignore letter case. Round trips require parsing a rendered
 * card to give the same card, bit for bit for reals, while cards whose value cannot be read become
 * commentary that renders back unchanged.
 */
#include "core/header.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace corvane {
namespace {

// Every rendered card is 80 columns long, so each expected image is filled out with blanks to
// match.
std::string padded(std::string card) {
  card.resize(80, ' ');
  return card;
}

TEST(header, render_card_fixed_format) {
  struct Case {
    const char* name;
    Card card;
    std::string want;
  };
  // In fixed format, '= ' sits in columns 9 and 10, and numbers and logicals are right-justified
  // to end at column 30. A whole real keeps its decimal point, and an exponent is written in upper
  // case. Text is quoted, padded to at least 8 characters, and inner quotes are doubled. A
  // commentary keyword is followed directly by its comment, with no value indicator.
  const Case cases[] = {
      {"integer_right_justified", {"BITPIX", int64_t{-32}, ""}, "BITPIX  =                  -32"},
      {"whole_real_keeps_point", {"CRVAL1", 4000.0, ""}, "CRVAL1  =               4000.0"},
      {"small_real_upper_exponent", {"CDELT1", 2.5e-05, ""}, "CDELT1  =              2.5E-05"},
      {"large_real_upper_exponent", {"BIG", 1e20, ""}, "BIG     =                1E+20"},
      {"logical_with_comment",
       {"SIMPLE", true, "file does conform to FITS standard"},
       "SIMPLE  =                    T / file does conform to FITS standard"},
      {"integer_with_comment", {"EXPTIME", int64_t{30}, "seconds"}, "EXPTIME =                   30 / seconds"},
      {"short_text_padded_to_8", {"OBJECT", std::string("T"), ""}, "OBJECT  = 'T       '"},
      {"quote_doubled", {"OBSERVER", std::string("O'Brien"), "who"}, "OBSERVER= 'O''Brien' / who"},
      {"commentary_verbatim", {"COMMENT", std::monostate{}, "  reduced frame"}, "COMMENT   reduced frame"},
      {"blank_keyword", {"", std::monostate{}, "note"}, "        note"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_card(c.card), padded(c.want));
  }
}

TEST(header, render_card_cuts_what_does_not_fit) {
  // With a 100-character comment, the value still ends at column 30 and ' / ' fills columns 31 to
  // 33; the comment is then cut at column 80.
  const std::string long_comment(100, 'c');
  const std::string with_comment = render_card({"EXPTIME", int64_t{30}, long_comment});
  EXPECT_EQ(with_comment.size(), 80u);
  EXPECT_EQ(with_comment.substr(30, 3), " / ");

  // 70 quotes cannot all fit: the text is cut between quote pairs and the closing quote stays.
  const std::string quotes(70, '\'');
  const std::string text_card = render_card({"NOTE", quotes, ""});
  EXPECT_EQ(text_card.size(), 80u);
  const Card back = parse_card(text_card);
  ASSERT_TRUE(std::holds_alternative<std::string>(back.value));
  // The 10-column prefix 'NOTE    = ', the opening quote, 68 columns of doubled quotes and the
  // closing quote make 80, so 34 quotes come back.
  EXPECT_EQ(std::get<std::string>(back.value), std::string(34, '\''));
}

TEST(header, parse_card_reads_what_render_card_writes) {
  // The smallest normal double, 1/3 and a 17-digit value need every significant digit to keep the
  // same bits. The slash inside OBJECT's text must stay part of the value and not start the
  // comment.
  const std::vector<Card> cards = {
      {"BITPIX", int64_t{-32}, ""},
      {"BZERO", int64_t{32768}, "offset data range to that of unsigned short"},
      {"CRVAL1", 4000.0, ""},
      {"CDELT1", 0.1, "angstrom per sample"},
      {"TINY", 2.2250738585072014e-308, ""},
      {"THIRD", 1.0 / 3.0, ""},
      {"HUGE", 123456789012345680.0, ""},
      {"NEGZERO", -0.5, ""},
      {"SIMPLE", false, ""},
      {"OBJECT", std::string("M 31 / core"), "slash inside the text"},
      {"OBSERVER", std::string("O'Brien"), ""},
      {"LEADING", std::string("  kept"), ""},
      {"HISTORY", std::monostate{}, "  flat shifted by 2 columns"},
  };
  for (const Card& card : cards) {
    SCOPED_TRACE(card.keyword);
    const Card back = parse_card(render_card(card));
    EXPECT_EQ(back, card);
    if (const auto* real = std::get_if<double>(&card.value)) {  // the same bits, not merely close
      EXPECT_EQ(std::bit_cast<uint64_t>(std::get<double>(back.value)), std::bit_cast<uint64_t>(*real));
    }
  }
}

TEST(header, parse_card_other_value_forms) {
  struct Case {
    const char* name;
    std::string image;
    CardValue want;
    std::string comment;
  };
  // Reading accepts more than rendering writes: a D exponent, a leading '+', a value that is not
  // right-justified, and text with trailing blanks, which are dropped. A 24-digit integer is past
  // the 64-bit range and is read as a real.
  const Case cases[] = {
      {"d_exponent", "EXPTIME =               1.5D3 / s", 1500.0, "s"},
      {"plus_sign", "NAXIS1  =                   +5", int64_t{5}, ""},
      {"integer_too_long_is_real", "COUNT   = 123456789012345678901234", 123456789012345678901234.0, ""},
      {"free_format_number", "GAIN    = 2.1", 2.1, ""},
      {"text_trailing_blanks_dropped", "FILTER  = 'V   '   / band", std::string("V"), "band"},
      {"short_image", "SIMPLE  =                    T", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Card card = parse_card(c.image);
    EXPECT_EQ(card.value, c.want);
    EXPECT_EQ(card.comment, c.comment);
  }
}

TEST(header, parse_card_keeps_unreadable_cards_verbatim) {
  // No value indicator, an undefined value, a complex value, an open quote, a HIERARCH card:
  // each becomes a card without a value that renders back to the same image.
  const std::string images[] = {
      "HIERARCH ESO DET CHIP TEMP = 120.5 / kelvin",
      "UNDEF   =                      / no value",
      "CPLX    = (1.0, 2.0)",
      "BROKEN  = 'no closing quote",
      "CONTINUE  'more text&'",
      "COMMENT = looks like a value but is commentary",
  };
  for (const auto& image : images) {
    SCOPED_TRACE(image);
    const Card card = parse_card(image);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(card.value));
    // Rendering such a card reproduces the read image, padded to 80 columns, and does not rebuild
    // it from keyword and comment.
    EXPECT_EQ(render_card(card), padded(image));
  }
}

// The image is exactly 80 characters with a long comment. Changing the value re-renders in fixed
// format, which cuts the comment at column 80, and changing only the comment re-renders too. set
// drops the image even though the value stays 300. A lower-case keyword stays as read, even after
// passing through a Header.
TEST(header, card_image_keeps_the_read_image_while_it_holds_the_card) {
  const std::string image = "EXPTIME = 300 / Exposure time in seconds as reported by the camera driver xxxxxx";
  // changed reads a fresh card from the image, applies one edit to it and returns it.
  const auto changed = [&](auto change) {
    Card card = parse_card(image);
    change(card);
    return card;
  };
  struct Case {
    const char* name;
    Card card;
    std::string want;
  };
  const Case cases[] = {
      {"read_card_as_read", parse_card(image), image},
      {"short_image_padded", parse_card("BIGINT  = 12345678901234567890123"),
       padded("BIGINT  = 12345678901234567890123")},
      {"lower_case_keyword_as_read", Header({parse_card("exptime = 300")}).cards()[0], padded("exptime = 300")},
      {"value_changed_in_place", changed([](Card& c) { c.value = int64_t{900}; }),
       "EXPTIME =                  900 / Exposure time in seconds as reported by the cam"},
      {"comment_changed_in_place", changed([](Card& c) { c.comment = "s"; }),
       padded("EXPTIME =                  300 / s")},
      {"set_drops_the_image", Header({parse_card(image)}).set("EXPTIME", int64_t{300}).cards()[0],
       "EXPTIME =                  300 / Exposure time in seconds as reported by the cam"},
      {"made_in_memory", {"OBJECT", std::string("M 31"), ""}, padded("OBJECT  = 'M 31    '")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(card_image(c.card), c.want);
  }
}

// set finds a keyword in any letter case and replaces its value in place, keeping the old comment
// when no new one is given. A keyword not yet present is appended at the end. remove deletes every
// card of that keyword, so the second call finds nothing and returns false.
TEST(header, set_append_remove_keep_order) {
  Header header;
  header.append({"SIMPLE", std::string("T"), ""})
      .append({"NAXIS1", int64_t{5}, "samples"})
      .append({"COMMENT", std::monostate{}, " one"})
      .append({"COMMENT", std::monostate{}, " two"});
  header.set("naxis1", int64_t{7});        // in place, comment kept, any letter case
  header.set("EXPTIME", 30.0, "seconds");  // new: appended
  header.set("SIMPLE", true, "logical now");

  const std::vector<Card> want = {{"SIMPLE", true, "logical now"},
                                  {"NAXIS1", int64_t{7}, "samples"},
                                  {"COMMENT", std::monostate{}, " one"},
                                  {"COMMENT", std::monostate{}, " two"},
                                  {"EXPTIME", 30.0, "seconds"}};
  EXPECT_EQ(header.cards(), want);

  EXPECT_TRUE(header.remove("comment"));
  EXPECT_FALSE(header.remove("COMMENT"));
  ASSERT_EQ(header.size(), 3u);
  EXPECT_EQ(header.cards()[2].keyword, "EXPTIME");
}

// Each getter accepts only its own value type and gives nullopt for any other, except get_number,
// which also accepts integers. With two IWHOLE cards, the first one is returned.
TEST(header, typed_getters) {
  const Header header({{"ITEXT", std::string("12"), ""},
                       {"IWHOLE", int64_t{12}, ""},
                       {"IREAL", 12.5, ""},
                       {"ILOGIC", true, ""},
                       {"INOTE", std::monostate{}, "text"},
                       {"IWHOLE", int64_t{99}, "second card of the same keyword"}});
  EXPECT_EQ(header.get_text("ITEXT"), "12");
  EXPECT_EQ(header.get_text("IWHOLE"), std::nullopt);
  EXPECT_EQ(header.get_integer("IWHOLE"), 12);  // the first card wins
  EXPECT_EQ(header.get_integer("IREAL"), std::nullopt);
  EXPECT_EQ(header.get_number("IWHOLE"), 12.0);
  EXPECT_EQ(header.get_number("IREAL"), 12.5);
  EXPECT_EQ(header.get_number("ITEXT"), std::nullopt);
  EXPECT_EQ(header.get_number("INOTE"), std::nullopt);
  EXPECT_EQ(header.get_logical("ILOGIC"), true);
  EXPECT_EQ(header.get_logical("MISSING"), std::nullopt);
  EXPECT_EQ(header.find("MISSING"), nullptr);
}

// is_valid_card_image judges a parsed card by the image it was read from. A lower-case keyword, a
// space inside the keyword, text after a value without '/', an unquoted word, an open quote or a
// byte that is not printable makes the card invalid. Commentary cards pass, as does the card built
// in memory.
TEST(header, card_images_that_are_not_valid_fits) {
  struct Case {
    const char* image;
    bool valid;
  };
  const Case cases[] = {{"IMAGETYP= 'Light Frame'        / frame type", true},
                        {"EXPTIME =                300.0 / exposure", true},
                        {"SIMPLE  =                    T", true},
                        {"COMMENT   = not a value, but commentary", true},
                        {"HISTORY written by a camera", true},
                        {"IMAGETYP= NAN", false},                        // a value of no FITS type
                        {"EXPTIME =                300.0 junk", false},  // text after the value without '/'
                        {"OBJECT  = 'no closing quote", false},
                        {"exptime =                300.0", false},  // a lower-case keyword
                        {"EXP TIME=                300.0", false},
                        {"OBJECT  = 'M\x01'", false}};  // a byte that is not printable
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    EXPECT_EQ(is_valid_card_image(parse_card(c.image)), c.valid);
  }
  EXPECT_TRUE(is_valid_card_image(Card{"GEO_LAT", 48.85, ""}));  // made in memory
}

}  // namespace
}  // namespace corvane
