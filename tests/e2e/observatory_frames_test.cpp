// Observatory frames (image extension under an empty primary, 32-bit unsigned samples, dispersion along
// NAXIS2, overscan strip and trim margin from the frames' cards, DATE-OBS with a zone) reduce to the
// same products as the same photons written as camera frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/format.hpp"
#include "e2e/night_run.hpp"
#include "fitsio/fitsio.hpp"

namespace corvane {
namespace {

using testing::NightRun;
using testing::TempFolder;

// 400 columns at 3 Å hold enough He-Ne-Ar lines for the identification; 120 rows the trace and its sky.
constexpr const char* kSize = "--size 400x120";

// Every `from` in `text` replaced by `to`, taken literally.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

void edit_configuration(const std::string& folder, const std::string& from, const std::string& to) {
  const std::string file = folder + "_configuration/default.yaml";
  const std::string text = testing::bytes_of(file);
  std::ofstream(file) << replaced(text, from, to);
}

// The professional night and its twin reduced with the same keys: the console (folders aside), the
// spectrum file byte for byte and the 2-D image sample for sample.
void expect_twins_agree(NightRun& professional, NightRun& twin) {
  testing::run_corvane(professional);
  testing::run_corvane(twin);
  ASSERT_EQ(twin.result.status, 0) << twin.result.output;
  ASSERT_EQ(professional.result.status, 0) << professional.result.output;
  const auto without_folder = [](const std::string& text, const std::string& folder) {
    return replaced(text, folder, "{f}");
  };
  EXPECT_EQ(without_folder(professional.result.output, professional.folder),
            without_folder(twin.result.output, twin.folder));
  const std::string base = testing::base_name_of(twin.truth, 0);
  EXPECT_EQ(testing::bytes_of(professional.folder + base + ".fits"), testing::bytes_of(twin.folder + base + ".fits"));
  const FitsImage image = load_fits_image(professional.folder + base + "_2D", ".fits");
  const FitsImage twin_image = load_fits_image(twin.folder + base + "_2D", ".fits");
  ASSERT_EQ(image.image.rows(), twin_image.image.rows());
  ASSERT_EQ(image.image.cols(), twin_image.image.cols());
  EXPECT_TRUE((image.image == twin_image.image).all());
  EXPECT_EQ(image.header.get_integer("DISPAXIS"), 1);  // the product says the dispersion runs along NAXIS1
}

class ObservatoryNight : public ::testing::Test {
 protected:
  // One exact night for the tests of this program: the overscan holds each row's bias without noise.
  static void SetUpTestSuite() {
    folder_ = new TempFolder();
    night_ = new NightRun(testing::write_scenario(*folder_, "professional", kSize));
    twin_ = new NightRun(*night_);
    twin_->folder += "twin/";
  }
  static void TearDownTestSuite() {
    delete twin_;
    delete night_;
    delete folder_;
  }
  static TempFolder* folder_;
  static NightRun* night_;
  static NightRun* twin_;
};

TempFolder* ObservatoryNight::folder_ = nullptr;
NightRun* ObservatoryNight::night_ = nullptr;
NightRun* ObservatoryNight::twin_ = nullptr;

TEST_F(ObservatoryNight, lamp_identification_gives_the_twins_spectrum) {
  expect_twins_agree(*night_, *twin_);
  EXPECT_TRUE(testing::has_line(*night_, "Automatic search of calibration lines..."));
}

TEST_F(ObservatoryNight, predefined_polynomial_gives_the_twins_spectrum) {
  std::vector<std::string> coefficients;
  for (const auto& c : night_->truth["dispersion"]["coefficients"]) coefficients.push_back(c.as<std::string>());
  const std::string mode1 = "calib_mode: 1\ncalib_coef: [" + join_list(coefficients) +
                            "]\npower_res: 1500\nslant: 0.5";
  for (const NightRun* run : {night_, twin_}) edit_configuration(run->folder, "calib_mode: 0", mode1);
  expect_twins_agree(*night_, *twin_);
}

// Each malformed section, HDU or axis stops on the first frame read, naming the file and the key, and
// the night gets no product.
TEST_F(ObservatoryNight, malformed_layouts_stop_naming_the_file_and_the_key) {
  struct Case {
    const char* name;
    std::string keys;                                   // configuration lines added
    std::function<void(const std::string&)> spoil;      // on the night's folder
    std::string message;                                // {f} the night's folder
  };
  const auto card = [](const std::string& file, const std::string& keyword, const std::string& replacement) {
    return [=](const std::string& folder) { testing::replace_card(folder + file, keyword, replacement); };
  };
  const auto none = [](const std::string&) {};
  const Case cases[] = {
      {"hdu_number_missing", "image_hdu: 2\n", none, "ERROR: {f}offset1.fits has no HDU 2 (image_hdu)."},
      {"hdu_name_missing", "image_hdu: 'sci'\n", none, "ERROR: {f}offset1.fits has no HDU 'sci' (image_hdu)."},
      {"empty_primary", "image_hdu: 0\n", none, "ERROR: HDU 0 of {f}offset1.fits holds no image (image_hdu)."},
      {"trim_outside", "", card("offset1.fits", "TRIMSEC", "TRIMSEC = '[5:124,5:500]'"),
       "ERROR: trim_section [5, 124, 5, 500] lies outside the 140 x 408 pixels of {f}offset1.fits."},
      {"trim_reversed", "", card("offset1.fits", "TRIMSEC", "TRIMSEC = '[124:5,5:404]'"),
       "ERROR: trim_section [124, 5, 5, 404] of {f}offset1.fits is reversed: x1 <= x2 and y1 <= y2 are needed."},
      {"bias_unreadable", "", card("offset1.fits", "BIASSEC", "BIASSEC = '[129:140]'"),
       "ERROR: BIASSEC '[129:140]' of {f}offset1.fits is not a section [x1:x2,y1:y2] (overscan_section: header)."},
      {"bias_card_missing", "", card("offset1.fits", "BIASSEC", "COMMENT no overscan card"),
       "ERROR: {f}offset1.fits has no BIASSEC card, which overscan_section: header asks for."},
      {"trim_cards_missing", "", card("offset1.fits", "TRIMSEC", "COMMENT no trim card"),
       "ERROR: {f}offset1.fits has no TRIMSEC or DATASEC card, which trim_section: header asks for."},
      {"overscan_short", "", card("offset1.fits", "BIASSEC", "BIASSEC = '[129:140,1:100]'"),
       "ERROR: overscan_section [129, 140, 1, 100] of {f}offset1.fits does not span rows 5 to 404 of the frame it "
       "is subtracted from."},
      {"dispaxis_unknown", "", card("offset1.fits", "DISPAXIS", "DISPAXIS=                    3"),
       "ERROR: DISPAXIS 3 of {f}offset1.fits is neither 1 nor 2 (dispersion_axis)."},
      {"sizes_differ_after_trim", "", card("star2.fits", "TRIMSEC", "TRIMSEC = '[5:123,5:404]'"),
       "ERROR: {f}star2.fits holds 400 x 119 pixels after trim_section, the offset 400 x 120."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::filesystem::copy(night_->folder, folder.path());  // the frames and the batch file
    std::filesystem::copy(night_->folder + "_configuration", folder.path() + "_configuration");
    for (const std::string& product : testing::product_names(folder.path())) std::filesystem::remove(folder.path() + product);
    NightRun run = *night_;
    run.folder = folder.path();
    edit_configuration(run.folder, "working_path: '" + night_->folder + "'", "working_path: '" + run.folder + "'");
    if (!c.keys.empty()) std::ofstream(run.folder + "_configuration/default.yaml", std::ios::app) << c.keys;
    c.spoil(run.folder);
    testing::run_corvane(run);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_TRUE(testing::has_line(run, replaced(c.message, "{f}", run.folder)))
        << run.result.output;
    EXPECT_EQ(run.lines.back(), "End.");
    EXPECT_TRUE(testing::product_names(run.folder).empty());
  }
}

// Read noise in the overscan moves each row's bias by the noise of the strip's median: the spectra
// then agree within that noise, summed over the extraction's rows.
TEST(observatory_frames, overscan_read_noise_agrees_within_the_noise) {
  TempFolder folder;
  constexpr double kNoise = 4.0;  // ADU
  NightRun night = testing::write_scenario(folder, "professional", std::string(kSize) + " --overscan-noise 4 --targets 1");
  NightRun twin = night;
  twin.folder += "twin/";
  testing::run_corvane(night);
  testing::run_corvane(twin);
  ASSERT_EQ(night.result.status, 0) << night.result.output;
  ASSERT_EQ(twin.result.status, 0) << twin.result.output;
  const std::string base = testing::base_name_of(twin.truth, 0);
  const FitsSpectrum spectrum = load_spec_fits(night.folder + base + ".fits");
  const FitsSpectrum expected = load_spec_fits(twin.folder + base + ".fits");
  ASSERT_EQ(spectrum.samples.size(), expected.samples.size());
  // The median of 12 noisy samples has a spread of about 1.25 σ / √12; the one frame's extraction
  // sums 14 rows of one line's error, which the sky bands do not see alike: 5 spreads of that sum
  // bound what the spectrum may move by.
  const double bound = 14.0 * 5.0 * 1.25 * kNoise / std::sqrt(12.0);
  const double worst = (spectrum.samples - expected.samples).abs().maxCoeff();
  EXPECT_LE(worst, bound);
  EXPECT_GT(worst, 0.0);  // the noise did reach the spectrum
}

}  // namespace
}  // namespace corvane
