/*
 * These tests cover get_wavelength, which builds the wavelength axis from CRVAL1, CDELT1 and
 * NAXIS1 and stops when a key is missing. They also cover spec_extract_zone, which crops by the
 * nearest-sample rule with the right end excluded. spec_centroid and spec_quick_fwhm both subtract
 * the straight background through the zone ends and then take the first and second moments of the
 * signal that remains. Only the exact text "absorption" inverts the signal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "spectrum/spectrum.hpp"
#include "spectrum_fixtures.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using spectrum_test::grid;
using spectrum_test::grid_header;
using testing::expect_stop;

// A Gaussian of height 40 and σ 2 Å at 6562.3 Å on a 0.1 Å grid from 6530 to 6600 Å.
Eigen::ArrayXd gaussian_line(const Eigen::ArrayXd& waves) {
  // The divisor 2σ² is 8 for σ = 2.
  return 40.0 * (-(waves - 6562.3).square() / (2.0 * 2.0 * 2.0)).exp();
}

TEST(get_wavelength, axis_of_naxis1_samples) {
  const Eigen::ArrayXd waves = get_wavelength(grid_header(4000.0, 2.5, 5));
  const Eigen::ArrayXd want = (Eigen::ArrayXd(5) << 4000.0, 4002.5, 4005.0, 4007.5, 4010.0).finished();
  EXPECT_TRUE((waves == want).all()) << waves.transpose();

  Header no_count = grid_header(4000.0, 2.5, 5);
  no_count.remove("NAXIS1");
  expect_stop([&] { (void)get_wavelength(no_count); }, {"ERROR: The spectrum header has no valid NAXIS1."});
  Header no_start = grid_header(4000.0, 2.5, 5);
  no_start.remove("CRVAL1");
  // Each missing key gets its own message; NAXIS1 must also be valid, not just present.
  expect_stop([&] { (void)get_wavelength(no_start); }, {"ERROR: The spectrum header has no numeric CRVAL1."});
}

TEST(spec_extract_zone, crop_rule_without_header) {
  const Eigen::ArrayXd waves = grid(5000.0, 1.0, 30);
  const Eigen::ArrayXd values = spectrum_test::random_values(30);
  struct Case {
    const char* name;
    double left;
    double right;
    Eigen::Index first;
    Eigen::Index end;
  };
  // 5003.2 rounds to sample 3 and 5011.9 to sample 12. The zone is 3 .. 11, since the end sample
  // is excluded. Reversed ends give the same zone, and far-off ends clamp to 0 .. 28.
  const Case cases[] = {
      {"in_order", 5003.2, 5011.9, 3, 12}, {"reversed", 5011.9, 5003.2, 3, 12}, {"out_of_range", 100.0, 9000.0, 0, 29}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GridSpectrum zone = spec_extract_zone(values, waves, c.left, c.right);
    EXPECT_TRUE((zone.values == values.segment(c.first, c.end - c.first)).all());
    EXPECT_TRUE((zone.wavelengths == waves.segment(c.first, c.end - c.first)).all());
  }
}

TEST(spec_centroid, gaussian_line_centre_and_width) {
  const Eigen::ArrayXd waves = grid(6530.0, 0.1, 701);
  const Eigen::ArrayXd line = gaussian_line(waves);
  // A sloped continuum: the straight background through the zone ends removes it.
  const Eigen::ArrayXd continuum = 100.0 + 0.05 * (waves - 6530.0);
  struct Case {
    const char* name;
    Eigen::ArrayXd flux;
    double left;
    double right;
    std::string shape;
  };
  // "Absorption" with a capital A is not recognised and is treated as emission. That is harmless
  // here, because the line in that case is an emission line.
  const Case cases[] = {
      {"emission_zero_background", line, 6542.3, 6582.3, "emission"},
      {"emission_on_continuum", continuum + line, 6542.3, 6582.3, "emission"},
      {"absorption_inverted", continuum - line, 6542.3, 6582.3, "absorption"},
      {"reversed_ends", continuum + line, 6582.3, 6542.3, "emission"},
      {"any_other_text_is_emission", line, 6542.3, 6582.3, "Absorption"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The zone ends lie 10σ out, where the line is below 1e-20 of its height; the residual widths
    // come from sampling (0.1 Å steps) and the zone's sample 6582.3 Å being left out.
    EXPECT_NEAR(spec_centroid(c.flux, waves, c.left, c.right, c.shape), 6562.3, 1e-6);
    // 2.35482… is 2√(2 ln 2), so the expected FWHM is about 4.7096 Å for σ = 2.
    EXPECT_NEAR(spec_quick_fwhm(c.flux, waves, c.left, c.right, c.shape), 2.3548200450309493 * 2.0, 1e-6);
  }
  // A plain bound, as a reader would check it by eye: 4.71 Å ± 0.005.
  EXPECT_NEAR(spec_quick_fwhm(line, waves, 6542.3, 6582.3, "emission"), 4.71, 0.005);
}

TEST(spec_centroid, zones_without_a_measurable_signal_stop) {
  const Eigen::ArrayXd waves = grid(6530.0, 1.0, 20);
  const Eigen::ArrayXd flat = Eigen::ArrayXd::Constant(20, 3.0);
  // Both ends round to sample 5, which leaves no sample. 6535 .. 6536 keeps only sample 5, because
  // the end is excluded. A flat 3.0 with its straight background removed sums to 0 in either
  // shape.
  expect_stop([&] { (void)spec_centroid(flat, waves, 6535.2, 6535.4, "emission"); },
              {"ERROR: The line zone 6535.2 .. 6535.4 A holds fewer than 2 samples."});
  expect_stop([&] { (void)spec_quick_fwhm(flat, waves, 6535.0, 6536.0, "emission"); },
              {"ERROR: The line zone 6535 .. 6536 A holds fewer than 2 samples."});
  expect_stop([&] { (void)spec_centroid(flat, waves, 6532.0, 6540.0, "absorption"); },
              {"ERROR: The line signal over 6532 .. 6540 A sums to 0."});

  // Signal 0, −1, 3, −1, 0 over the zone: sum 1, centroid at the middle, second moment −2.
  Eigen::ArrayXd mixed = Eigen::ArrayXd::Zero(20);
  mixed.segment(3, 5) << 0.0, -1.0, 3.0, -1.0, 0.0;
  // The centroid only needs a nonzero sum: (6534·−1 + 6535·3 + 6536·−1) / 1 = 6535. The width
  // needs the square root of the second moment, which is −2 here.
  EXPECT_NEAR(spec_centroid(mixed, waves, 6533.0, 6538.0, "emission"), 6535.0, 1e-12);
  expect_stop([&] { (void)spec_quick_fwhm(mixed, waves, 6533.0, 6538.0, "emission"); },
              {"ERROR: The line signal over 6533 .. 6538 A has a negative second moment."});
}

}  // namespace
}  // namespace corvane
