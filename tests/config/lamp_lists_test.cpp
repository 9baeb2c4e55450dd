// The reference lines of auto_calib_mode 1: the species of auto_calib_lamp, the file of
// auto_calib_list, and the configuration errors that name either key.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/configuration_fixture.hpp"

namespace corvane {
namespace {

// Fixture for the auto_calib_mode 1 path. Each test supplies only the lamp or list keys it
// studies, and `automatic` adds the identification window and the mode in front of them.
class lamp_lists : public testing::ConfigurationTest {
 protected:
  // Automatic identification over 5800 .. 7000 Å with auto_calib_mode 1, plus `set`.
  std::string automatic(std::vector<std::string> set) const {
    // `set` is taken by value, so the caller's vector is left as it was. The window and the mode
    // go ahead of the caller's keys.
    set.insert(set.begin(), {"auto_calib: [5800, 7000]", "auto_calib_mode: 1"});
    return text(set, {"wavelength", "line_pos"});
  }
};

// Without auto_calib_lamp or auto_calib_list, the reference lines are the built-in neon list. Each
// spelling of argon plus neon gives as many lines as `lamp_reference_lines` for Ar and Ne: a list,
// mixed case, a plus-joined string, or the two argon ions named apart.
TEST_F(lamp_lists, species_or_a_file_make_the_reference_lines) {
  EXPECT_EQ(validate(automatic({})).reference_lines.size(), neon_reference_lines().size());
  const std::vector<ReferenceLine> argon_neon = lamp_reference_lines({"Ar", "Ne"});
  // Only the count is compared, so 'Ar I' and 'Ar II' named together must yield as many lines as
  // 'Ar' alone.
  for (const char* value : {"[Ar, Ne]", "[ar, NE]", "Ar+Ne", "['Ar I', 'Ar II', Ne]"}) {
    SCOPED_TRACE(value);
    const Configuration config = validate(automatic({std::string("auto_calib_lamp: ") + value}));
    EXPECT_EQ(config.reference_lines.size(), argon_neon.size());
  }

  // The file mixes a header comment, a blank line, leading blanks with a tab between the values, a
  // comment after the values, a line without a strength, and wavelengths out of order.
  folder_.write("thar.txt",
                "# Th-Ar lines, air\n"
                "6965.431 500\n"
                "\n"
                "  6032.127\t40   # a comment after the values\n"
                "6911.226\n"
                "6043.223 25\n"
                "6416.307 8\n");
  const Configuration config = validate(automatic({"auto_calib_list: thar.txt"}));
  const std::vector<std::pair<double, double>> want = {
      {6032.127, 40}, {6043.223, 25}, {6416.307, 8}, {6911.226, 1}, {6965.431, 500}};
  ASSERT_EQ(config.reference_lines.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(config.reference_lines[k].wavelength, want[k].first);
    EXPECT_EQ(config.reference_lines[k].strength, want[k].second);
  }
  // A line without a strength has none to compare; the file's strengths share a scale.
  EXPECT_EQ(config.reference_lines[3].scale, 0);
  // Index 0 is 6032.127 (strength 40) and index 4 is 6965.431 (strength 500). Lines with different
  // strengths still carry the same non-zero scale.
  EXPECT_NE(config.reference_lines[0].scale, 0);
  EXPECT_EQ(config.reference_lines[0].scale, config.reference_lines[4].scale);
}

// Each case adds its keys to the automatic setup and expects the exact error text. The files are
// written first, so the messages can name them under the fixture folder.
TEST_F(lamp_lists, errors_name_the_key) {
  // In few.txt, 6100 and 6200 lie inside the 5800 to 7000 window, while 5000 and 9000 lie outside.
  // That gives the count of 2 in its error, below the 5 the identification needs.
  folder_.write("few.txt", "5000 3\n6100 2\n6200\n9000\n");
  folder_.write("bad.txt", "6100 2\n6200 strong\n");
  folder_.write("three.txt", "6100 1 Ar\n");
  folder_.write("negative.txt", "6100 -1\n");
  // The expected messages append the file name straight after `path`, and '.' for the folder case.
  const std::string path = folder_.path();
  struct Case {
    const char* name;
    std::vector<std::string> set;
    std::string message;
  };
  // The species list in the messages is the whole accepted set. A number such as 4 is refused with
  // the same wording as an unknown name, and H has only 1 line in the window.
  const Case cases[] = {
      {"unknown_species",
       {"auto_calib_lamp: [Ne, Xe]"},
       "CONFIGURATION ERROR: auto_calib_lamp parameter is incorrect: 'Xe' is not one of He, Ne, Ar, Ar I, Ar II, Hg, "
       "H."},
      {"a_number",
       {"auto_calib_lamp: [Ne, 4]"},
       "CONFIGURATION ERROR: auto_calib_lamp parameter is incorrect: '4' is not one of He, Ne, Ar, Ar I, Ar II, Hg, "
       "H."},
      {"empty_list",
       {"auto_calib_lamp: []"},
       "CONFIGURATION ERROR: auto_calib_lamp parameter is incorrect: it names no species of He, Ne, Ar, Ar I, Ar II, "
       "Hg, H."},
      {"not_a_list", {"auto_calib_lamp: {a: 1}"}, "CONFIGURATION ERROR: auto_calib_lamp parameter is not a list."},
      {"too_few_in_the_window",
       {"auto_calib_lamp: H"},
       "CONFIGURATION ERROR: auto_calib_lamp parameter is incorrect: 1 line of H lies within the auto_calib window "
       "5800 to 7000 A; the identification needs at least 5."},
      {"list_not_a_text",
       {"auto_calib_list: [a.txt]"},
       "CONFIGURATION ERROR: auto_calib_list parameter is not a string."},
      {"list_missing",
       {"auto_calib_list: none.txt"},
       "CONFIGURATION ERROR: auto_calib_list parameter is incorrect: " + path +
           "none.txt cannot be read (No such file or directory)."},
      {"list_a_folder",
       {"auto_calib_list: ."},
       "CONFIGURATION ERROR: auto_calib_list parameter is incorrect: " + path + ". cannot be read (Is a directory)."},
      {"list_bad_strength",
       {"auto_calib_list: bad.txt"},
       "CONFIGURATION ERROR: auto_calib_list parameter is incorrect: line 2 of " + path +
           "bad.txt is not a wavelength in A and an optional positive strength."},
      {"list_three_items",
       {"auto_calib_list: three.txt"},
       "CONFIGURATION ERROR: auto_calib_list parameter is incorrect: line 1 of " + path +
           "three.txt is not a wavelength in A and an optional positive strength."},
      {"list_negative_strength",
       {"auto_calib_list: negative.txt"},
       "CONFIGURATION ERROR: auto_calib_list parameter is incorrect: line 1 of " + path +
           "negative.txt is not a wavelength in A and an optional positive strength."},
      {"list_few_in_the_window",
       {"auto_calib_list: few.txt"},
       "CONFIGURATION ERROR: auto_calib_list parameter is incorrect: 2 lines of " + path +
           "few.txt lie within the auto_calib window 5800 to 7000 A; the identification needs at least 5."},
      {"both",
       {"auto_calib_lamp: Ne", "auto_calib_list: few.txt"},
       "CONFIGURATION ERROR: auto_calib_lamp and auto_calib_list parameters exclude each other: give one."},
      {"lamp_in_mode_0",
       {"auto_calib_mode: 0", "auto_calib_lamp: Ne"},
       "CONFIGURATION ERROR: auto_calib_lamp parameter needs auto_calib_mode: 1 (the gap-ratio search of "
       "auto_calib_mode 0 knows neon alone)."},
      {"list_without_mode", {"auto_calib_list: few.txt"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty message marks the case that must run without auto_calib_mode, which `automatic`
    // would add.
    if (c.message.empty()) {
      // Without auto_calib_mode (0 by default) the list is refused before it is read.
      expect_message(text({"auto_calib: [5800, 7000]", c.set.front()}, {"wavelength", "line_pos"}),
                     "CONFIGURATION ERROR: auto_calib_list parameter needs auto_calib_mode: 1 (the gap-ratio search "
                     "of auto_calib_mode 0 knows neon alone).");
      // Skipping the call below keeps mode 1 out of this case.
      continue;
    }
    // Every other case runs on top of the window and auto_calib_mode 1.
    expect_message(automatic(c.set), c.message);
  }
}

}  // namespace
}  // namespace corvane
