/*
 * Tests the header helpers for one-dimensional spectra: building a header from a wavelength grid
 * or a column count, rebuilding the wavelength axis from CRVAL1 and CDELT1, and reading the
 * exposure time. Each test builds a Header, calls one helper, and compares the resulting cards or
 * values. Failures are checked with expect_stop against the exact error text, which names the file
 * that was passed in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitsio/fitsio.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;

TEST(spectrum_header, calibrated_template) {
  // LinSpaced(5, 4000, 4010) gives 4000, 4002.5, …, 4010. The expected cards therefore hold the
  // first wavelength as CRVAL1 and the step (4010 − 4000)/4 = 2.5 as CDELT1.
  const Header header = spectrum_header_template(Eigen::ArrayXd::LinSpaced(5, 4000.0, 4010.0));
  const std::vector<Card> want = {
      {"SIMPLE", std::string("T"), ""}, {"BITPIX", int64_t{-32}, ""}, {"NAXIS1", int64_t{5}, ""},
      {"CRVAL1", 4000.0, ""},           {"CDELT1", 2.5, ""},          {"BZERO", int64_t{0}, ""},
      {"BSCALE", int64_t{1}, ""},       {"EXPTIME", int64_t{0}, ""}};
  // Comparing the whole vector also checks the order of the cards, not only their values.
  EXPECT_EQ(header.cards(), want);

  // A descending grid keeps the sign of its step.
  const Header descending = spectrum_header_template((Eigen::ArrayXd(3) << 6000.0, 5999.0, 5998.0).finished());
  EXPECT_EQ(descending.get_number("CDELT1"), -1.0);

  // A single wavelength has no step to derive, so the template stops instead of building a header.
  expect_stop([] { (void)spectrum_header_template(Eigen::ArrayXd::Constant(1, 4000.0)); },
              {"ERROR: A spectrum header needs at least 2 wavelengths, not 1."});
}

TEST(spectrum_header, profile_template_counts_columns) {
  const Header header = profile_header_template(1200);
  EXPECT_EQ(header.size(), 8u);
  EXPECT_EQ(header.get_integer("NAXIS1"), 1200);
  EXPECT_EQ(header.get_integer("CRVAL1"), 0);  // whole numbers, not reals
  EXPECT_EQ(header.get_integer("CDELT1"), 1);
  // With CRVAL1 0 and CDELT1 1, the axis is the column index, so the third of three entries is 2.
  EXPECT_EQ(wavelength_axis(header, 3, "profile")[2], 2.0);
}

TEST(spectrum_header, wavelength_axis_takes_the_count_from_the_data) {
  Header header = spectrum_header_template(Eigen::ArrayXd::LinSpaced(5, 4000.0, 4010.0));
  header.set("NAXIS1", int64_t{2});
  // NAXIS1 now says 2, but 4 values come back: 4000 + k·2.5 for k = 0..3. The header's count is
  // not used for the length.
  const Eigen::ArrayXd axis = wavelength_axis(header, 4, "response.fits");
  EXPECT_TRUE((axis == (Eigen::ArrayXd(4) << 4000.0, 4002.5, 4005.0, 4007.5).finished()).all()) << axis.transpose();

  Header no_start = header;
  no_start.remove("CRVAL1");
  expect_stop([&] { (void)wavelength_axis(no_start, 4, "response.fits"); },
              {"ERROR: response.fits has no numeric CRVAL1."});
  Header text_step = header;
  // A step stored as text is refused even though the text reads as a number.
  text_step.set("CDELT1", std::string("2.5"));
  expect_stop([&] { (void)wavelength_axis(text_step, 4, "atmosphere.fits"); },
              {"ERROR: atmosphere.fits has no numeric CDELT1."});
}

TEST(spectrum_header, exposure_time_rule) {
  struct Case {
    const char* name;
    std::vector<Card> cards;
    double want;
  };
  const Case cases[] = {
      {"exposure_only", {{"EXPOSURE", 12.5, ""}}, 12.5},
      {"exptime_only", {{"EXPTIME", int64_t{30}, ""}}, 30.0},
      {"exposure_wins", {{"EXPTIME", int64_t{30}, ""}, {"EXPOSURE", 45.0, ""}}, 45.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exposure_time(Header(c.cards), "vega-1.fits"), c.want);
  }
  expect_stop(
      [] {
        (void)exposure_time(Header({{"OBJECT", std::string("Vega"), ""}}), "vega-1.fits");
      },
      {"ERROR: vega-1.fits has neither EXPOSURE nor EXPTIME."});
  // A non-numeric EXPOSURE stops even though a usable EXPTIME is present: there is no fallback
  // once EXPOSURE exists.
  expect_stop(
      [] {
        (void)exposure_time(Header({{"EXPOSURE", std::string("30 s"), ""}, {"EXPTIME", 30.0, ""}}), "vega-2.fits");
      },
      {"ERROR: EXPOSURE of vega-2.fits is not a number."});
}

}  // namespace
}  // namespace corvane
