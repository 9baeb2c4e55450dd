#include <gtest/gtest.h>

#include "core/interpolate.hpp"
#include "spectrum/spectrum.hpp"
#include "spectrum_fixtures.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using spectrum_test::grid;
using spectrum_test::grid_header;
using spectrum_test::random_values;
using testing::expect_stop;

constexpr double kSpeedOfLight = 299792.458;

TEST(shift_spec, whole_and_half_step_shifts) {
  const Eigen::ArrayXd data = random_values(20);
  const Header header = grid_header(4000.0, 1.0, 20);

  for (const ShiftUnit unit : {ShiftUnit::wavelength, ShiftUnit::velocity}) {
    SCOPED_TRACE(static_cast<int>(unit));
    EXPECT_TRUE((shift_spec_one(data, header, 0.0, unit) == data).all());
  }

  // +2 Å with a 1 Å step: every feature moves two samples towards longer wavelengths.
  const Eigen::ArrayXd plus_two = shift_spec_one(data, header, 2.0, ShiftUnit::wavelength);
  EXPECT_EQ(plus_two[0], 0.0);
  EXPECT_EQ(plus_two[1], 0.0);
  for (Eigen::Index i = 2; i < 20; ++i) EXPECT_EQ(plus_two[i], data[i - 2]) << i;

  // −0.5 × CDELT1: each sample is the mean of samples i and i + 1; the last reads beyond the grid.
  const Header half_step = grid_header(5000.0, 0.4, 20);
  const Eigen::ArrayXd minus_half = shift_spec_one(data, half_step, -0.2, ShiftUnit::wavelength);
  for (Eigen::Index i = 0; i < 19; ++i) EXPECT_NEAR(minus_half[i], (data[i] + data[i + 1]) / 2.0, 1e-9) << i;
  EXPECT_EQ(minus_half[19], 0.0);
}

TEST(shift_spec, velocity_scales_with_each_samples_own_wavelength) {
  // Values equal to the wavelength: the output shows the source wavelength of every sample.
  const Eigen::ArrayXd waves = grid(5990.0, 0.5, 41);  // 5990 .. 6010, 6000 at sample 20
  const Eigen::ArrayXd shifted = shift_spec_one(waves, grid_header(5990.0, 0.5, 41), 30.0, ShiftUnit::velocity);
  EXPECT_NEAR(6000.0 - shifted[20], 0.6004, 5e-5);  // the shift of the value shown at 6000 Å
  for (Eigen::Index i = 2; i < 41; ++i) {
    // Exact up to the rounding of a linear interpolation of linear samples.
    EXPECT_NEAR(shifted[i], waves[i] - 30.0 / kSpeedOfLight * waves[i], 1e-9) << i;
  }
  EXPECT_EQ(shifted[0], 0.0);  // source 5989.40 lies below the grid
  EXPECT_EQ(shifted[1], 0.0);  // source 5989.90 too; sample 2 reads 5990.40
}

TEST(shift_spec, agrees_with_the_interpolation_with_zero_fill) {
  // Any grid, ascending or descending, any shift: the shift is the shared interpolation rule at
  // the source wavelengths, to the last bit.
  struct Case {
    const char* name;
    double first;
    double step;
    double shift;
    ShiftUnit unit;
  };
  const Case cases[] = {
      {"ascending_fraction", 4000.0, 0.73, 1.37, ShiftUnit::wavelength},
      {"ascending_negative", 4000.0, 0.73, -5.9, ShiftUnit::wavelength},
      {"descending", 7000.0, -1.1, 2.3, ShiftUnit::wavelength},
      {"velocity", 6500.0, 0.21, -45.0, ShiftUnit::velocity},
      {"shift_beyond_the_grid", 4000.0, 1.0, 500.0, ShiftUnit::wavelength},
  };
  const Eigen::ArrayXd data = random_values(64, -50.0, 50.0, 11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Eigen::ArrayXd waves = grid(c.first, c.step, 64);
    const Eigen::ArrayXd source = c.unit == ShiftUnit::wavelength
                                      ? Eigen::ArrayXd(waves - c.shift)
                                      : Eigen::ArrayXd(waves - c.shift / kSpeedOfLight * waves);
    const Eigen::ArrayXd want = interpolate_zero_fill(waves, data, source);
    const Eigen::ArrayXd got = shift_spec_one(data, grid_header(c.first, c.step, 64), c.shift, c.unit);
    EXPECT_TRUE((got == want).all()) << (got - want).transpose();
  }
}

TEST(shift_spec, set_shifts_each_column_from_its_own_values) {
  const Header header = grid_header(4500.0, 0.8, 30);
  Image set(30, 3);
  set.col(0) = random_values(30, 0.0, 10.0, 1);
  set.col(1) = random_values(30, 0.0, 10.0, 2);
  set.col(2) = set.col(0);  // identical columns stay identical
  const Image before = set;
  Image& result = shift_spec(set, header, 1.9, ShiftUnit::wavelength);
  EXPECT_EQ(&result, &set);
  for (Eigen::Index column = 0; column < 3; ++column) {
    SCOPED_TRACE(column);
    const Eigen::ArrayXd want = shift_spec_one(before.col(column), header, 1.9, ShiftUnit::wavelength);
    EXPECT_TRUE((set.col(column) == want).all());
  }
  EXPECT_TRUE((set.col(0) == set.col(2)).all());
}

TEST(shift_spec, header_without_a_grid_stops) {
  Header header = grid_header(4000.0, 1.0, 5);
  header.remove("CRVAL1");
  expect_stop([&] { (void)shift_spec_one(Eigen::ArrayXd::Ones(5), header, 1.0, ShiftUnit::wavelength); },
              {"ERROR: The spectrum header has no numeric CRVAL1."});
}

}  // namespace
}  // namespace corvane
