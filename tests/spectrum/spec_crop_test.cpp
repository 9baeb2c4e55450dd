/*
 * Tests spec_crop on an ascending grid. Each bound maps to a sample index, the two indices are put
 * in order, and the second index is not kept. The header gets the kept count and first wavelength,
 * while CDELT1 is unchanged. A descending grid or an empty selection must stop the run.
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

TEST(spec_crop, bounds_rule_and_header) {
  // Bounds go to the nearest sample, with ties going to the lower one. On 4000 + 2i, 4010.9 maps
  // to 5 (4010) and 4031.2 maps to 16 (4032), so samples 5..15 are kept. 4029.0 ties between 14
  // and 15 and takes 14. A wave1 above the grid maps to index 0, and a wave2 below it maps to 49.
  struct Case {
    const char* name;
    double wave1;
    double wave2;
    Eigen::Index first;
    Eigen::Index end;  // not kept
  };
  // 50 samples on 4000 + 2i (4000 .. 4098).
  const Case cases[] = {
      {"inside", 4010.9, 4031.2, 5, 16},
      {"reversed", 4031.2, 4010.9, 5, 16},
      {"both_out_of_range", 0.0, 1e9, 0, 49},
      {"wave1_above_the_grid_becomes_the_first", 5000.0, 4020.0, 0, 10},
      {"wave2_below_the_grid_becomes_the_last", 4020.0, 10.0, 10, 49},
      {"tie_takes_the_first_sample", 4011.0, 4029.0, 5, 14},
  };
  const Eigen::ArrayXd waves = grid(4000.0, 2.0, 50);
  const Eigen::ArrayXd values = random_values(50);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh header for each case, since spec_crop rewrites the one it is given.
    Header header = grid_header(4000.0, 2.0, 50);
    const GridSpectrum kept = spec_crop(values, waves, c.wave1, c.wave2, header);
    const Eigen::Index count = c.end - c.first;
    EXPECT_TRUE((kept.values == values.segment(c.first, count)).all());
    EXPECT_TRUE((kept.wavelengths == waves.segment(c.first, count)).all());
    EXPECT_EQ(header.get_integer("NAXIS1"), count);
    EXPECT_EQ(header.get_number("CRVAL1"), waves[c.first]);
    EXPECT_EQ(header.get_number("CDELT1"), 2.0);
  }
}

TEST(spec_crop, descending_grid_or_nothing_kept_stops) {
  Header header = grid_header(7000.0, -1.0, 20);
  expect_stop([&] { (void)spec_crop(random_values(20), grid(7000.0, -1.0, 20), 6985.0, 6995.0, header); },
              {"ERROR: Cannot crop a spectrum whose wavelengths decrease."});
  // 4005.1 and 4005.3 both map to sample 5, which leaves an empty range. The header here is the
  // descending one, but the ascending wavelength array is what reaches the empty-interval check.
  expect_stop([&] { (void)spec_crop(random_values(20), grid(4000.0, 1.0, 20), 4005.1, 4005.3, header); },
              {"ERROR: The crop interval 4005.1 .. 4005.3 A holds no sample of the spectrum."});
  EXPECT_EQ(header.get_integer("NAXIS1"), 20);  // untouched by a stopped crop
}

}  // namespace
}  // namespace corvane
