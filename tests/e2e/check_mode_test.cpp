// Check mode on whole synthetic nights: the diagnostic files and marker lines of every stage, in
// order, and a run with check_mode 0 that is the same as one without the key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/night_run.hpp"
#include "fitsio/fitsio.hpp"

namespace corvane {
namespace {

using testing::bytes_of;
using testing::NightRun;
using testing::TempFolder;

// The console lines that check mode adds, in order: markers, trace rows, cosmic-ray counts, the
// slant line, the hot-pixel count, number lists and the announcement of the resampled spectra.
std::vector<std::string> trail_lines(const NightRun& run) {
  static const std::regex added(R"(^(\$\$\$\$\$? -> .*|-> @pro.*|Img#\d+ -> .*|Line used for slant .*|)"
                                R"(Number of hot pixels .*|Spectral shift:|-?[0-9][-0-9.e]*(, -?[0-9][-0-9.e]*)+)$)");
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    // The coefficient list and the measured wavelengths of the first lateral frame are printed in
    // every run.
    const bool always = i > 0 && (run.lines[i - 1] == "Calibration coefficients:" ||
                                  run.lines[i - 1].rfind("Mean spectral shift", 0) == 0);
    if (!always && std::regex_match(run.lines[i], added)) lines.push_back(run.lines[i]);
  }
  return lines;
}

// Each expected line is a pattern for one printed line, in order.
void expect_lines_match(const std::vector<std::string>& lines, const std::vector<std::string>& patterns) {
  ASSERT_EQ(lines.size(), patterns.size()) << ::testing::PrintToString(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << i << ": " << lines[i] << " !~ " << patterns[i];
  }
}

// The diagnostic files of the working folder: every name that a product, a master frame or an input
// does not have.
std::set<std::string> diagnostic_files(const NightRun& run) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(run.folder)) {
    const std::string name = entry.path().filename().string();
    if ((name.rfind("_step", 0) == 0 || name.rfind("_profile", 0) == 0 || name.rfind("_lateral", 0) == 0 ||
         name.rfind("@pro", 0) == 0)) {
      names.insert(name);
    }
  }
  return names;
}

const std::string kMarker = R"(\$\$\$\$\$ -> )";
// What every reducing run prints from the announcement of the resampled spectra to the products.
const std::vector<std::string> kStackingMarkers = {R"(-> @pro1\.\.\.@pron3)", kMarker + "_step16", kMarker + "_step17",
                                                   kMarker + "_step19",       kMarker + "_step19", kMarker + "_step20"};

std::vector<std::string> with_tail(std::vector<std::string> lines, const std::vector<std::string>& tail) {
  lines.insert(lines.end(), tail.begin(), tail.end());
  return lines;
}

const std::string kList = R"(-?[0-9][-0-9.e]*(, -?[0-9][-0-9.e]*)+)";

TEST(check_mode, lamp_night_with_optimal_extraction_and_an_automatic_slant_line) {
  TempFolder folder;
  const NightRun run = testing::reduce_night(
      folder, "mode0-auto", "", "check_mode: 1\nextract_mode: 1\ngain: 1.5\nnoise: 8.0\nhot_pixels: 300\n");
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  expect_lines_match(trail_lines(run), with_tail({kMarker + "_step1",
                                                  R"(Number of hot pixels = \d+ on 400000 pixels)",
                                                  kMarker + "_step2",
                                                  kMarker + "_step3",
                                                  kMarker + "_step4",
                                                  kMarker + "_step5",
                                                  R"(Img#1 -> Y = 200)",
                                                  R"(Img#2 -> Y = 201)",
                                                  R"(Img#3 -> Y = 199)",
                                                  kMarker + "_step6",
                                                  kMarker + "_step7",
                                                  kMarker + "_step8",
                                                  R"(Line used for slant evaluation X = \d+\.0)",
                                                  R"(\$\$\$\$ -> _step9)",
                                                  R"(Img#1 -> cosmics ray number = \d+)",
                                                  R"(Img#2 -> cosmics ray number = \d+)",
                                                  R"(Img#3 -> cosmics ray number = \d+)",
                                                  kMarker + "_step9",
                                                  kMarker + "_step10",
                                                  kMarker + "_step11",
                                                  kMarker + "_step12",
                                                  kList,
                                                  kList,
                                                  kMarker + "_step13",
                                                  kMarker + "_step14",
                                                  kMarker + "_step14",
                                                  kMarker + "_step15"},
                                                 kStackingMarkers));
  EXPECT_EQ(diagnostic_files(run),
            (std::set<std::string>{"_step1.fits", "_step3.fits", "_step4.fits", "_step5.fits", "_step7.fits",
                                   "_step8.fits", "_profile00.fits", "_step9.fits", "_step91.fits", "_step10.fits",
                                   "_step101.fits", "_profile1.fits", "_profile2.fits", "_step12.png", "_profile3.fits",
                                   "@pro1.fits", "@pro2.fits", "@pro3.fits", "_profile4.fits"}));

  // In optimal extraction the _step9 left behind is the sky-subtracted plane: its sky bands are
  // near 0, where the rectified plane's hold the sky and the offset of a few hundred ADU.
  const FitsImage step9 = load_fits_image(run.folder + "_step9", ".fits");
  const double band_level = step9.image.block(200 - 45, 100, 25, 800).mean();
  EXPECT_LT(std::abs(band_level), 20.0);
  // Every calibrated spectrum puts its first sample at CRVAL1 for any FITS reader.
  EXPECT_EQ(load_spec_fits(run.folder + "@pro1.fits").header.get_integer("CRPIX1"), 1);
  EXPECT_EQ(load_spec_fits(run.folder + "_profile1.fits").header.get_integer("CRPIX1"), 1);
}

TEST(check_mode, lateral_lamp_night_with_a_given_polynomial) {
  TempFolder folder;
  const NightRun run = testing::reduce_night(folder, "mode4", "", "check_mode: 1\n");
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  expect_lines_match(trail_lines(run), with_tail({kMarker + "_step1",
                                                  kMarker + "_step2",
                                                  kMarker + "_step4",
                                                  kMarker + "_step5",
                                                  R"(Img#1 -> Y = 200)",
                                                  R"(Img#2 -> Y = 201)",
                                                  R"(Img#3 -> Y = 199)",
                                                  kMarker + "_step6",
                                                  kMarker + "_step7",
                                                  kMarker + "_step8",
                                                  R"(Line used for slant evaluation X = \d+\.0)",
                                                  R"(\$\$\$\$ -> _step9)",
                                                  kMarker + "_step10",
                                                  kMarker + "_step11",
                                                  kList,
                                                  kList,
                                                  kList,
                                                  kMarker + "_step12",
                                                  kList,
                                                  "Spectral shift:",
                                                  kList,
                                                  "Spectral shift:",
                                                  kList,
                                                  "Spectral shift:",
                                                  kList,
                                                  kMarker + "_step13",
                                                  kMarker + "_step15"},
                                                 kStackingMarkers));
  EXPECT_EQ(diagnostic_files(run),
            (std::set<std::string>{"_step1.fits", "_step4.fits", "_step5.fits", "_step7.fits", "_step8.fits",
                                   "_step9.fits", "_step91.fits", "_step10.fits", "_step101.fits", "_profile1.fits",
                                   "_lateral1.fits", "_lateral2.fits", "_lateral3.fits", "@pro1.fits", "@pro2.fits",
                                   "@pro3.fits", "_profile4.fits"}));
}

TEST(check_mode, zero_changes_nothing) {
  TempFolder folder;
  NightRun run = testing::write_scenario(folder, "mode0", "--size 400x200");
  testing::run_corvane(run);
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  const std::string base = run.folder + testing::base_name_of(run.truth, 0);
  const std::string spectrum = bytes_of(base + ".fits");
  const std::string sum_2d = bytes_of(base + "_2D.fits");
  const std::string console = run.result.output;

  std::ofstream(run.folder + "_configuration/default.yaml", std::ios::app) << "check_mode: 0\n";
  testing::run_corvane(run);
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  EXPECT_EQ(run.result.output, console);
  EXPECT_EQ(bytes_of(base + ".fits"), spectrum);
  EXPECT_EQ(bytes_of(base + "_2D.fits"), sum_2d);
  EXPECT_TRUE(diagnostic_files(run).empty()) << ::testing::PrintToString(diagnostic_files(run));
}

// Check mode takes the general path where a plain run tilt-corrects the stack once for the trace rows
// and the correction; both must write the same products, on nights with tilt, slant and smile.
TEST(check_mode, writes_the_products_of_a_plain_run) {
  const std::pair<const char*, const char*> nights[] = {{"mode0", ""}, {"mode3", ""}, {"optimal", ""},
                                                        {"optimal", "sky_mode: 1\n"}};
  for (const auto& [scenario, extra] : nights) {
    SCOPED_TRACE(std::string(scenario) + " " + extra);
    std::vector<std::string> products;
    for (const char* check : {"", "check_mode: 1\n"}) {
      TempFolder folder;
      NightRun run = testing::write_scenario(folder, scenario, "--size 400x200 --smile 900", std::string(extra) + check);
      testing::run_corvane(run);
      ASSERT_EQ(run.result.status, 0) << run.result.output;
      const std::string base = run.folder + testing::base_name_of(run.truth, 0);
      products.push_back(bytes_of(base + ".fits") + bytes_of(base + "_2D.fits"));
    }
    EXPECT_TRUE(products[0] == products[1]);
  }
}

}  // namespace
}  // namespace corvane
