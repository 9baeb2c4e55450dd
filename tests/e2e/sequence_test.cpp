// Whole nights run in-process: two targets and what the first leaves in the configuration for the
// second, the corrections of the stacked spectrum and the optional products, the log of mode 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.hpp"
#include "core/version.hpp"
#include "e2e/night_run.hpp"
#include "fitsio/fitsio.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::lines_of;
using testing::TempFolder;

// Writes the scenario's night with `extra_keys` appended to its configuration.
void write_night_with(const TempFolder& folder, const std::string& scenario, const std::string& extra_keys) {
  (void)testing::write_scenario(folder, scenario, "", extra_keys);
}

std::string configuration_of(const TempFolder& folder) { return folder.path() + "_configuration/default.yaml"; }

// Two stars on different rows: banners and products for each, and the configured line columns
// refined by the first target are where the second one starts.
TEST(sequence, two_targets_each_get_their_products_and_carry_the_refined_columns) {
  TempFolder night;
  write_night_with(night, "two-targets", "");
  std::ostringstream out;
  Configuration config = read_configuration(configuration_of(night), out);
  const std::vector<double> configured = *config.line_pos;
  const std::vector<std::string> products = run_batch(config, out);
  const std::vector<std::string> lines = lines_of(out.str());
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{testing::kRunRule, kVersionText, "Path = " + night.path(), testing::kRunRule,
                                      "Observation file: " + night.path() + "object.yaml"}));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), testing::kTargetRule), 4);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Processed spectrum files name:"), 2);
  EXPECT_EQ(lines.back(), "End of the processing.");
  ASSERT_EQ(products.size(), 2u);
  for (const std::string& product : products) {
    EXPECT_TRUE(std::filesystem::exists(product)) << product;
    EXPECT_TRUE(std::filesystem::exists(product.substr(0, product.size() - 5) + "_log.txt")) << product;
  }
  EXPECT_NE(products[0], products[1]);

  // The configured list itself holds the refined whole columns after the run: each target starts
  // its refinement from what the target before it left there.
  ASSERT_EQ(config.line_pos->size(), configured.size());
  int moved = 0;
  for (std::size_t i = 0; i < configured.size(); ++i) {
    const double refined = (*config.line_pos)[i];
    EXPECT_EQ(refined, std::trunc(refined));
    EXPECT_LE(std::abs(refined - configured[i]), 7.0);  // within the half search width
    if (refined != configured[i]) ++moved;
  }
  EXPECT_GT(moved, 0);
}

TEST(sequence, corrections_and_optional_products) {
  TempFolder night;
  // A reference profile of ones over the whole range: the response is the smoothed stacked spectrum.
  Eigen::ArrayXd ones = Eigen::ArrayXd::Ones(2001);
  save_spec_fits(night.path() + "flat_reference.fits", ones,
                 spectrum_header_template(Eigen::ArrayXd::LinSpaced(2001, 5600.0, 7600.0)));
  write_night_with(night, "mode0",
                   "flat_mode: 1\nspectral_shift_wave: 1.5\nspectral_shift_vel: 30\nnorm_wave: [6400, 6500]\n"
                   "crop_wave: [6000, 7000]\nbin_factor: 2\nexpand: 20\nref_profile_name: flat_reference\n"
                   "response_blur: 20\n");
  std::ostringstream out;
  Configuration config = read_configuration(configuration_of(night), out);
  const std::vector<std::string> products = run_batch(config, out);
  const std::vector<std::string> lines = lines_of(out.str());
  const std::string folder = night.path();

  // The corrections print their lines in their fixed order, after the stacking.
  const std::vector<std::string> in_order = {"Compute stacking...",
                                             "Imposed spectral shift: 1.50 A",
                                             "Imposed spectral shift: 30.00 km/s",
                                             "Normalize...",
                                             "Cropping...",
                                             "Binning...",
                                             "Computed response file: " + folder + "_rep.fits"};
  auto at = lines.begin();
  for (const std::string& line : in_order) {
    at = std::find(at, lines.end(), line);
    EXPECT_NE(at, lines.end()) << line;
  }
  ASSERT_EQ(products.size(), 1u);
  EXPECT_EQ(products.front(), folder + "_rep.fits");

  const auto summary = std::find(lines.begin(), lines.end(), "Processed spectrum files name:");
  ASSERT_NE(summary, lines.end());
  const std::string base = *(summary + 1);
  ASSERT_GT(base.size(), 5u);
  const std::string stem = base.substr(0, base.size() - 5);  // without ".fits"
  EXPECT_EQ(std::vector<std::string>(summary + 2, summary + 7),
            (std::vector<std::string>{folder + "_rep.png", stem + "_2D.fits", stem + "_2D2.fits", stem + "_2D2.png",
                                      stem + ".yaml"}));
  for (const std::string& file :
       {folder + "_profile41.fits", folder + "_rep.png", stem + "_2D2.png", stem + "_log.txt"}) {
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
  }
  EXPECT_FALSE(std::filesystem::exists(stem + ".png"));

  // The spectrum's header follows the crop and the binning; the 2-D sum is scaled to 65535.
  const FitsSpectrum spectrum = load_spec_fits(base);
  EXPECT_EQ(*spectrum.header.get_integer("NAXIS1"), spectrum.samples.size());
  EXPECT_NEAR(*spectrum.header.get_number("CRVAL1"), 6000.0, 2.0);
  EXPECT_NEAR(spectrum.samples.size() * *spectrum.header.get_number("CDELT1"), 1000.0, 4.0);
  EXPECT_EQ(load_fits_image(stem + "_2D", ".fits").image.maxCoeff(), 65535.0);
  // The response carries the final spectrum header, its axis as the division by the reference leaves it.
  const FitsSpectrum response = load_spec_fits(folder + "_rep.fits");
  ASSERT_EQ(response.header.size(), spectrum.header.size());
  for (std::size_t i = 0; i < spectrum.header.size(); ++i) {
    const Card& want = spectrum.header.cards()[i];
    const Card& got = response.header.cards()[i];
    EXPECT_EQ(got.keyword, want.keyword);
    if (want.keyword != "NAXIS1" && want.keyword != "CRVAL1" && want.keyword != "CDELT1") {
      EXPECT_EQ(got.image, want.image) << want.keyword;
    }
  }
  EXPECT_EQ(*response.header.get_integer("NAXIS1"), response.samples.size());
  const FitsImage expanded = load_fits_image(stem + "_2D2", ".fits");
  EXPECT_EQ(expanded.image.rows(), 20);
  EXPECT_EQ(*expanded.header.get_integer("BITPIX"), -64);
  EXPECT_EQ(expanded.header.size(), 5u);  // SIMPLE, BITPIX, NAXIS, NAXIS1, NAXIS2 and nothing else
  // Rows scaled so the spectrum's largest value is 32767; the two-sample frame may hide that sample.
  EXPECT_LE(expanded.image.maxCoeff(), 32767.0);
  EXPECT_GT(expanded.image.maxCoeff(), 32000.0);

  std::ifstream log(stem + "_log.txt");
  const std::string log_text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(log_text.find("\nImposed spectral shift: 1.50 A\n"), std::string::npos);
  EXPECT_EQ(log_text.find("km/s"), std::string::npos);  // the velocity shift is not logged
}

TEST(sequence, mode1_log_has_no_lamp_measures) {
  TempFolder night;
  write_night_with(night, "mode1", "");
  std::ostringstream out;
  Configuration config = read_configuration(configuration_of(night), out);
  const std::vector<std::string> products = run_batch(config, out);
  ASSERT_EQ(products.size(), 1u);
  const std::string stem = products.front().substr(0, products.front().size() - 5);
  std::ifstream log(stem + "_log.txt");
  const std::vector<std::string> lines =
      lines_of(std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>()));
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[3], "Computed mean Y = 200");
  EXPECT_EQ(lines[4].rfind("Computed tilt angle = ", 0), 0u);
  EXPECT_EQ(lines[5], "Calibration coefficients:");
  EXPECT_EQ(lines[7], std::string(52, '-'));
  const FitsSpectrum spectrum = load_spec_fits(products.front());
  EXPECT_EQ(spectrum.header.get_integer("BSS_ITRP"), static_cast<int64_t>(*config.power_res));
}

}  // namespace
}  // namespace corvane
