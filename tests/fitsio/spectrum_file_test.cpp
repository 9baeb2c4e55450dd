/*
 * Tests the 1-D spectrum path. A header from spectrum_header_template is extended by the caller,
 * written with save_spec_fits, checked card by card through the raw FITS-library helpers, and read
 * back with load_spec_fits. Malformed fixtures, built with the library directly, must stop with a
 * message naming the file.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitsio/fitsio.hpp"
#include "raw_fits.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;
using testing::raw_keywords;
using testing::raw_records;
using testing::RawHdu;
using testing::TempFolder;
using testing::write_raw_fits;

TEST(spectrum_file, template_header_written_in_order_with_the_data_length) {
  TempFolder folder;
  const std::string file = folder.path() + "vega_20240101.fits";
  // Five samples from 4000 to 4010 give a step of (4010 − 4000) / 4 = 2.5, which appears as
  // CDELT1.
  Header header = spectrum_header_template(Eigen::ArrayXd::LinSpaced(5, 4000.0, 4010.0));
  header.set("NAXIS1", int64_t{7});  // a caller's other count (the number of frames) must not reach the file
  header.append({"OBJECT", std::string("Vega"), ""});
  header.append({"BSS_VHEL", 12.5, "km/s"});
  // These values are exact as floats, so the exact comparison after reading is meaningful.
  const Eigen::ArrayXd data = (Eigen::ArrayXd(5) << 1.5, -2.25, 0.0, 1e6, 3.0).finished();
  save_spec_fits(file, data, header);

  // Without a CRPIX1 of its own the header gets CRPIX1 = 1 last: the first sample lies at CRVAL1 for
  // every reader of the WCS rules, whose default reference pixel is 0.
  EXPECT_EQ(raw_keywords(file),
            (std::vector<std::string>{"SIMPLE", "BITPIX", "NAXIS", "NAXIS1", "CRVAL1", "CDELT1", "BZERO", "BSCALE",
                                      "EXPTIME", "OBJECT", "BSS_VHEL", "CRPIX1"}));
  const std::vector<std::string> records = raw_records(file);
  // The first two keywords were already checked, so only the value column is compared here.
  EXPECT_EQ(records[0].substr(0, 30), "SIMPLE  =                    T");  // the logical, not the template's text
  EXPECT_EQ(records[2].substr(0, 30), "NAXIS   =                    1");
  // The written NAXIS1 is the data length of 5, not the 7 the caller set.
  EXPECT_EQ(records[3].substr(0, 30), "NAXIS1  =                    5");
  EXPECT_EQ(records[4], "CRVAL1  =               4000.0");
  EXPECT_EQ(records[5], "CDELT1  =                  2.5");
  // A user keyword of eight characters runs straight into the "=" column, and its comment follows
  // " / ".
  EXPECT_EQ(records[10], "BSS_VHEL=                 12.5 / km/s");
  EXPECT_EQ(records[11].substr(0, 30), "CRPIX1  =                    1");

  const FitsSpectrum back = load_spec_fits(file);
  EXPECT_TRUE((back.samples == data).all()) << back.samples.transpose();
  EXPECT_EQ(back.header.get_integer("NAXIS1"), 5);
  EXPECT_EQ(back.header.get_number("CDELT1"), 2.5);
  EXPECT_EQ(back.header.get_text("OBJECT"), "Vega");
}

TEST(spectrum_file, malformed_inputs_stop_naming_the_file) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::vector<RawHdu> hdus;  // none: no file
    const char* message;
  };
  const Case cases[] = {
      {"missing", {}, "ERROR: File {} not found."},
      {"image",
       {{FLOAT_IMG, {4, 3}, std::vector<double>(12, 1.0), {}}},
       "ERROR: {} holds a primary array of 4 x 3 samples, not a 1-D spectrum."},
      {"no_primary_array",
       {{BYTE_IMG, {}, {}, {}}, {FLOAT_IMG, {4}, {1, 2, 3, 4}, {}}},
       "ERROR: {} has no NAXIS1 in its primary header."},
      {"no_samples", {{FLOAT_IMG, {0}, {}, {}}}, "ERROR: {} holds an empty primary array of 0 samples."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder.path() + c.name + ".fits";
    // The "missing" case has no HDUs, so no file is written and the reader must report it as not
    // found.
    if (!c.hdus.empty()) write_raw_fits(file, c.hdus);
    expect_stop([&] { (void)load_spec_fits(file); }, {fmt::format(fmt::runtime(c.message), file)});
  }
}

}  // namespace
}  // namespace corvane
