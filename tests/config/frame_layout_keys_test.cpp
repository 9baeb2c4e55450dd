// The keys that say where each frame's image lies and how it is turned: image_hdu, dispersion_axis,
// overscan_section and trim_section.
#include <gtest/gtest.h>

#include "config/configuration.hpp"
#include "config/configuration_fixture.hpp"

namespace corvane {
namespace {

using testing::ConfigurationTest;

// An image_hdu given as a number sets hdu_number, and any other text sets hdu_name. Sections are
// read as [x1, x2, y1, y2]. "header" in any case sets from_header. Without image_hdu, hdu_number
// stays empty.
TEST_F(ConfigurationTest, frame_layout_keys_take_their_forms) {
  EXPECT_EQ(validate(text()).frame_layout.hdu_number, std::nullopt);
  const Configuration given = validate(text({"image_hdu: 1", "dispersion_axis: 2", "overscan_section: [1025, 1056, 1, 4096]",
                                             "trim_section: [2, 1024, 1, 4000]"}));
  EXPECT_EQ(given.frame_layout.hdu_number, 1);
  EXPECT_EQ(given.frame_layout.dispersion_axis, 2);
  EXPECT_EQ(given.frame_layout.overscan.given, (Section{1025, 1056, 1, 4096}));
  EXPECT_EQ(given.frame_layout.trim.given, (Section{2, 1024, 1, 4000}));
  const Configuration cards = validate(text({"image_hdu: im1", "overscan_section: header", "trim_section: HEADER"}));
  EXPECT_EQ(cards.frame_layout.hdu_name, "im1");
  EXPECT_TRUE(cards.frame_layout.overscan.from_header);
  EXPECT_TRUE(cards.frame_layout.trim.from_header);
  EXPECT_EQ(cards.frame_layout.dispersion_axis, std::nullopt);  // the frames' DISPAXIS, else 1
}

// Every malformed section shares one message suffix: three items, a zero (numbers start at 1), a
// fraction, another word, or an empty list. A well-formed but reversed section gets its own
// message that quotes it.
TEST_F(ConfigurationTest, frame_layout_keys_refuse_what_they_cannot_use) {
  const std::string section = " parameter is incorrect: [x1, x2, y1, y2] of whole numbers from 1, or header.";
  const std::pair<std::string, std::string> cases[] = {
      {"image_hdu: -1",
       "CONFIGURATION ERROR: image_hdu parameter is incorrect: 0 for the primary array, an extension's number or its "
       "EXTNAME."},
      {"image_hdu: 1.5", "CONFIGURATION ERROR: image_hdu parameter is not an HDU number or an EXTNAME."},
      {"dispersion_axis: 3", "CONFIGURATION ERROR: dispersion_axis parameter is incorrect (1 or 2)."},
      {"dispersion_axis: two", "CONFIGURATION ERROR: dispersion_axis parameter is not an integer."},
      {"overscan_section: [1, 2, 3]", "CONFIGURATION ERROR: overscan_section" + section},
      {"overscan_section: [0, 2, 3, 4]", "CONFIGURATION ERROR: overscan_section" + section},
      {"trim_section: [1, 2.5, 3, 4]", "CONFIGURATION ERROR: trim_section" + section},
      {"trim_section: cards", "CONFIGURATION ERROR: trim_section" + section},
      {"trim_section: []", "CONFIGURATION ERROR: trim_section" + section},
      {"trim_section: [10, 2, 3, 40]",
       "CONFIGURATION ERROR: trim_section parameter is incorrect: [10, 2, 3, 40] is reversed (x1 <= x2 and y1 <= y2 "
       "are needed)."},
  };
  // Each case validates the fixture's text with just that one line set.
  for (const auto& [line, message] : cases) {
    SCOPED_TRACE(line);
    expect_message(text({line}), message);
  }
}

}  // namespace
}  // namespace corvane
