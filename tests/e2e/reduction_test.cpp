// Whole reductions of synthetic nights, checked against the truth they were made from: product
// files and header, the console lines of each calibration mode, and the science of the spectrum.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "e2e/night_run.hpp"
#include "fitsio/fitsio.hpp"
#include "spectrum/spectrum.hpp"
#include "support/test_support.hpp"
#include "tools/synth/synth.hpp"

namespace corvane {
namespace {

using testing::base_name_of;
using testing::has_line;
using testing::model_star;
using testing::normalised_centroid;
using testing::StellarLine;
using testing::NightRun;
using testing::reduce_night;
using testing::TempFolder;

// Reduces synthetic nights end to end with reduce_night and checks each result against the truth
// file the night was made from. The mode0 test checks every product file, the console's stage
// lines, the order of the spectrum header's first keywords and the exposure cards. It also checks
// that the reported FWHM and resolving power match the line spread the night was built with. The
// parameterised suite runs one calibration or extraction case per test and requires its console
// lines and a calibrated spectrum. Both tests check the stellar line centroids against a
// noise-free model of the same night on the product's own grid.
std::vector<std::string> keywords_of(const Header& header) {
  std::vector<std::string> keywords;
  for (const Card& card : header.cards()) keywords.push_back(card.keyword);
  return keywords;
}

// The star's Hα, He I 5876 and Na D lines lie within a tenth of a column of where the same measure
// puts them on the noise-free model of the night: what remains is the reduction's own error.
void expect_stellar_lines_in_place(const NightRun& run, const std::string& spectrum_file) {
  const FitsSpectrum spectrum = load_spec_fits(spectrum_file);
  Eigen::ArrayXd grid = get_wavelength(spectrum.header);
  Eigen::ArrayXd values = spectrum.samples;
  // Both arrays are reversed together so that each sample keeps its wavelength; a grid of one
  // sample or none is left as it is.
  if (grid.size() > 1 && grid[1] < grid[0]) {  // a falling dispersion: the line measures want a rising grid
    grid.reverseInPlace();
    values.reverseInPlace();
  }
  // The model is evaluated on the product's grid, so both centroids are measured on the same
  // sample positions.
  const Eigen::ArrayXd model = model_star(run.truth, grid);
  // The absolute value keeps the tolerance positive when the dispersion falls; for example, a
  // mean_step of -3 Å gives a tolerance of 0.3 Å.
  const double column_step = std::abs(run.truth["dispersion"]["mean_step"].as<double>());
  // Fields are name, wavelength, half_zone, left and right continuum centres; with the default 1.5
  // Å half window, Hα is measured on 6550.8–6574.8 Å and normalised by the windows 6531.3–6534.3 Å
  // and 6591.3–6594.3 Å.
  const StellarLine lines[] = {{"H alpha", 6562.8, 12.0, 6532.8, 6592.8},
                               {"He I 5876", 5875.618, 4.0, 5866.6, 5884.6},
                               {"Na D", 5892.761, 8.0, 5882.5, 5905.0}};
  for (const StellarLine& line : lines) {
    SCOPED_TRACE(line.name);
    EXPECT_NEAR(normalised_centroid(values, grid, line), normalised_centroid(model, grid, line), 0.1 * column_step);
  }
}

TEST(reduction, mode0_given_lines_writes_every_product) {
  TempFolder night;
  const NightRun run = reduce_night(night, "mode0");
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  EXPECT_EQ(run.lines.back(), "End of the processing.");
  const std::string base = run.folder + base_name_of(run.truth, 0);
  // Every product shares the base name and differs only by this suffix.
  for (const std::string suffix : {".fits", "_2D.fits", ".png", "_log.txt", ".yaml"}) {
    EXPECT_TRUE(std::filesystem::exists(base + suffix)) << suffix;
  }
  for (const char* line :
       {"Tilt correction...", "Slant correction...", "Sky substraction...", "Profile standard extraction...",
        "Evaluate lines position...", "Calibration function...", "Resampling...", "Compute stacking..."}) {
    EXPECT_TRUE(has_line(run, line)) << line;
  }
  const FitsSpectrum spectrum = load_spec_fits(base + ".fits");
  const std::vector<std::string> keywords = keywords_of(spectrum.header);
  const std::vector<std::string> expected = {"SIMPLE",   "BITPIX",   "NAXIS",    "NAXIS1",   "CRVAL1",   "CDELT1",
                                             "BZERO",    "BSCALE",   "EXPTIME",  "OBJNAME",  "EXPTIME2", "BSS_ITRP",
                                             "SPE_RPOW", "BSS_VHEL", "DATE-OBS", "GEO_LONG", "GEO_LAT",  "GEO_ELEV",
                                             "BSS_SITE", "BSS_INST", "OBSERVER", "BSS_COSM", "BSS_TELL", "BSS_NORM",
                                             "CRPIX1",   "CTYPE1",   "CUNIT1",   "VERSION",  "JD-OBS"};
  // Only the header's first keywords are compared, so cards after JD-OBS may follow freely; a
  // header with fewer cards gives a shorter vector and fails.
  EXPECT_EQ(std::vector<std::string>(keywords.begin(), keywords.begin() + std::min(keywords.size(), expected.size())),
            expected);
  // The mode0 night holds three 300 s exposures, hence this text and the 900 s sum below.
  EXPECT_EQ(spectrum.header.get_text("EXPTIME2"), "3 x 300.0 s");
  EXPECT_EQ(spectrum.header.get_number("EXPTIME"), 900.0);  // the exposures' sum
  expect_stellar_lines_in_place(run, base + ".fits");

  // The reported line width and resolving power agree with the line spread the night was made with
  // (a Gaussian of σ columns averaged over one column width) within 10 %.
  const double sigma = run.truth["line_spread_sigma"].as<double>();
  // 2.35482 turns a Gaussian σ into its FWHM, and 1/12 adds the variance of a one-column box; for
  // example, σ = 1 gives 2.3548 × √1.0833 ≈ 2.451 columns.
  const double true_fwhm = 2.3548200450309493 * std::sqrt(sigma * sigma + 1.0 / 12.0);
  const auto fwhm_line =
      std::find_if(run.lines.begin(), run.lines.end(), [](const std::string& l) { return l.rfind("FWHM = ", 0) == 0; });
  ASSERT_NE(fwhm_line, run.lines.end());
  // Skips the seven characters of "FWHM = " before parsing the number.
  EXPECT_NEAR(std::stod(fwhm_line->substr(7)), true_fwhm, 0.1 * true_fwhm);
  const double dispersion = run.truth["dispersion"]["mean_step"].as<double>();
  // Dereferencing the optional value requires the BSS_ITRP card to be present.
  const double power = static_cast<double>(*spectrum.header.get_integer("BSS_ITRP"));
  const double middle = 0.5 * (run.truth["dispersion"]["first_column_wavelength"].as<double>() +
                               run.truth["dispersion"]["last_column_wavelength"].as<double>());
  // The resolving power is λ over the line width in Å; for example, a middle of 6000 Å, an FWHM of
  // 2.45 columns and 3 Å per column give about 816.
  const double true_power = middle / (true_fwhm * dispersion);
  EXPECT_NEAR(power, true_power, 0.1 * true_power);
}

// Each night is its own test, so that the runs share the cores.
struct ModeCase {
  const char* name;
  const char* scenario;
  const char* options;
  const char* extra;
  // Console lines that must each appear somewhere in the run, in any order.
  std::vector<std::string> lines;
};

const ModeCase kModeCases[] = {
    {"mode0_automatic", "mode0-auto", "", "", {"Automatic search of calibration lines...", "Calibration function..."}},
    {"mode0_optimal", "optimal", "", "", {"Profile extraction (optimal method)...", "Calibration function..."}},
    {"mode0_fitted_sky", "mode0", "", "sky_mode: 1\n", {"Sky substraction (optimal method...)"}},
    {"mode1", "mode1", "", "", {"Predefined calibration function...", "Compute stacking..."}},
    {"mode1_optimal",
     "mode1",
     "",
     "extract_mode: 1\ngain: 1.5\nnoise: 8.0\n",
     {"Profile extraction (optimal method)..."}},
    {"mode0_optimal_fitted_sky",
     "optimal",
     "",
     "sky_mode: 1\n",
     {"Sky substraction (optimal method)...", "Profile extraction (optimal method)..."}},
    {"mode2", "mode2", "", "", {"Predefined calibration function + computed shift...", "Resampling..."}},
    {"mode2_optimal",
     "mode2",
     "",
     "extract_mode: 1\ngain: 1.5\nnoise: 8.0\n",
     {"Profile extraction (optimal method)...", "Resampling..."}},
    {"decreasing_dispersion", "mode0", "--decreasing", "", {"Calibration function..."}},
    {"mode3", "mode3", "", "", {"Lateral mode calibration...", "Compute stacking..."}},
    {"mode4", "mode4", "", "", {"Predefined calibration function and lateral mode...", "Compute stacking..."}},
    {"small_spectrograph_identified",
     "small",
     "",
     "auto_calib_mode: 1\n",
     {"Automatic search of calibration lines..."}},
    {"small_spectrograph_identified_decreasing",
     "small",
     "--decreasing",
     "auto_calib_mode: 1\n",
     {"Automatic search of calibration lines..."}},
};

// Shows the case's name in failure messages instead of the struct's bytes.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class other_modes_and_extractions : public ::testing::TestWithParam<ModeCase> {};

TEST_P(other_modes_and_extractions, reduce_to_calibrated_spectra) {
  const ModeCase& c = GetParam();
  TempFolder night;
  const NightRun run = reduce_night(night, c.scenario, c.options, c.extra);
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  EXPECT_EQ(run.lines.back(), "End of the processing.");
  // Each expected line is looked up on its own, so the order of the lines is not checked.
  for (const std::string& line : c.lines) EXPECT_TRUE(has_line(run, line)) << line;
  const std::string spectrum = run.folder + base_name_of(run.truth, 0) + ".fits";
  ASSERT_TRUE(std::filesystem::exists(spectrum));
  expect_stellar_lines_in_place(run, spectrum);
  const FitsSpectrum product = load_spec_fits(spectrum);
  // Only requires a positive resolving power; unlike the mode0 test, it is not compared with the
  // truth.
  EXPECT_GT(*product.header.get_integer("BSS_ITRP"), 0);
}

// Each instance's test name is its case name, so the names must stay unique and valid as
// identifiers.
INSTANTIATE_TEST_SUITE_P(reduction, other_modes_and_extractions, ::testing::ValuesIn(kModeCases),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
