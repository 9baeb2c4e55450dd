/*
 * Tests spec_binning. Groups of `factor` samples are averaged, and each bin takes the wavelength
 * of its group's middle sample. Samples left at the end are dropped. The header's NAXIS1, CRVAL1
 * and CDELT1 are rewritten in place to the new grid. Factors that are not whole, or that leave too
 * few bins, must stop the run with a fixed message.
 */
#include <gtest/gtest.h>

#include "spectrum/spectrum.hpp"
#include "spectrum_fixtures.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using spectrum_test::grid;
using spectrum_test::grid_header;
using spectrum_test::random_values;
using testing::expect_stop;

TEST(spec_binning, hundred_samples_by_three) {
  const Eigen::ArrayXd waves = grid(4000.0, 0.5, 100);
  const Eigen::ArrayXd values = random_values(100);
  Header header = grid_header(4000.0, 0.5, 100);
  // The header is passed by reference and rewritten, so the checks below read the updated keys
  // from the same object.
  const GridSpectrum binned = spec_binning(values, waves, 3.0, header);
  // Starts 0, 3, …, 93; samples 96 .. 99 are dropped.
  ASSERT_EQ(binned.values.size(), 32);
  ASSERT_EQ(binned.wavelengths.size(), 32);
  for (Eigen::Index k = 0; k < 32; ++k) {
    EXPECT_DOUBLE_EQ(binned.values[k], (values[3 * k] + values[3 * k + 1] + values[3 * k + 2]) / 3.0) << k;
    // With factor 3, the middle sample of bin k is 3k + 1, so bin 0 sits at waves[1] = 4000.5.
    EXPECT_DOUBLE_EQ(binned.wavelengths[k], waves[3 * k + 1]) << k;
  }
  EXPECT_EQ(header.get_integer("NAXIS1"), 32);
  EXPECT_EQ(header.get_number("CRVAL1"), binned.wavelengths[0]);
  EXPECT_NEAR(*header.get_number("CDELT1"), 1.5, 1e-12);  // 3 × the old step
}

TEST(spec_binning, bin_count_drops_between_f_plus_one_and_2f_samples) {
  struct Case {
    const char* name;
    Eigen::Index n;
    double factor;
    Eigen::Index bins;
  };
  // Every case drops between f + 1 and 2f samples. 13 by 3 keeps 3 bins of 9 samples and drops 4.
  // 12 by 3 keeps only 2 bins and drops 6. 1001 by 10 keeps 99 bins and drops 11.
  const Case cases[] = {
      {"factor_one", 10, 1.0, 8},       {"exact_multiple", 12, 3.0, 2}, {"one_over", 13, 3.0, 3},
      {"smallest_two_bins", 7, 2.0, 2}, {"large", 1001, 10.0, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Header header = grid_header(5000.0, 1.0, c.n);
    const GridSpectrum binned = spec_binning(random_values(c.n), grid(5000.0, 1.0, c.n), c.factor, header);
    EXPECT_EQ(binned.values.size(), c.bins);
    EXPECT_EQ(header.get_integer("NAXIS1"), c.bins);
    const auto dropped = c.n - c.bins * static_cast<Eigen::Index>(c.factor);
    EXPECT_GE(dropped, static_cast<Eigen::Index>(c.factor) + 1);
    EXPECT_LE(dropped, 2 * static_cast<Eigen::Index>(c.factor));
  }
}

TEST(spec_binning, factor_not_whole_or_too_large_stops) {
  struct Case {
    const char* name;
    Eigen::Index n;
    double factor;
    const char* message;
  };
  // Fractional, zero and negative factors fail before any count is made. After that, the drop rule
  // gives 6 samples by 2 one bin and 10 by 5 none, both under the two-bin minimum. The factor is
  // printed in the message as 1e+300.
  const Case cases[] = {
      {"fraction", 100, 2.5, "ERROR: Binning factor 2.5 is not a whole number of at least 1."},
      {"zero", 100, 0.0, "ERROR: Binning factor 0 is not a whole number of at least 1."},
      {"negative", 100, -2.0, "ERROR: Binning factor -2 is not a whole number of at least 1."},
      {"one_bin", 6, 2.0, "ERROR: Binning factor 2 leaves fewer than 2 bins of a spectrum of 6 samples."},
      {"no_bin", 10, 5.0, "ERROR: Binning factor 5 leaves fewer than 2 bins of a spectrum of 10 samples."},
      {"huge", 10, 1e300, "ERROR: Binning factor 1e+300 leaves fewer than 2 bins of a spectrum of 10 samples."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Header header = grid_header(5000.0, 1.0, c.n);
    expect_stop([&] { (void)spec_binning(random_values(c.n), grid(5000.0, 1.0, c.n), c.factor, header); }, {c.message});
  }
}

}  // namespace
}  // namespace corvane
