/*
 * These tests cover math_spec. It interpolates B onto A's wavelengths, combines each sample by the
 * operation and writes every result back into the caller's array. Samples B does not cover are set
 * to kMark. It returns the first unbroken run of unmarked samples and rewrites A's header NAXIS1
 * and CRVAL1 to describe that run. math_spec_checked names the second spectrum's file in its
 * messages and stops when the run is empty.
 */
#include <gtest/gtest.h>

#include <vector>

#include "spectrum/spectrum.hpp"
#include "spectrum_fixtures.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using spectrum_test::grid;
using spectrum_test::grid_header;
using testing::expect_stop;

// This is the value written into A where B gives no value. A combined result equal to it also
// counts as uncovered.
constexpr double kMark = -32000.0;

// A of 10 samples on 4000 + i; B a constant 2.0 on a grid that covers some of A.
TEST(math_spec, coverage_keeps_the_first_covered_run) {
  struct Case {
    const char* name;
    double den_first;
    double den_step;
    Eigen::Index den_count;
    std::vector<bool> combined;  // per sample of A
    Eigen::Index first_kept;
    Eigen::Index kept;
  };
  const std::vector<bool> all(10, true);
  // B's ends count as covered. The middle grid 4002.5 .. 4006.5 covers A's samples 3 .. 6 (4003 ..
  // 4006). A grid from 5000 covers nothing, and a descending step marks every sample. An empty run
  // reports first_kept 9, that is CRVAL1 4009.
  const Case cases[] = {
      {"full", 3990.0, 0.5, 60, all, 0, 10},
      {"ends_equal_to_the_grid_ends", 4000.0, 3.0, 4, all, 0, 10},
      {"middle", 4002.5, 0.5, 9, {false, false, false, true, true, true, true, false, false, false}, 3, 4},
      {"overhanging_the_end",
       4005.5,
       1.0,
       100,
       {false, false, false, false, false, false, true, true, true, true},
       6,
       4},
      {"overhanging_the_start",
       3950.0,
       1.0,
       54,
       {true, true, true, true, false, false, false, false, false, false},
       0,
       4},
      {"none", 5000.0, 1.0, 10, std::vector<bool>(10, false), 9, 0},
      {"descending_den_marks_all", 4020.0, -1.0, 40, std::vector<bool>(10, false), 9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With A = 1 .. 10 and B = 2, each covered sample becomes 2(i + 1).
    Eigen::ArrayXd a = grid(1.0, 1.0, 10);  // 1 .. 10
    Header header = grid_header(4000.0, 1.0, 10);
    const Eigen::ArrayXd b = Eigen::ArrayXd::Constant(c.den_count, 2.0);
    const GridSpectrum result =
        math_spec(a, header, b, grid_header(c.den_first, c.den_step, c.den_count), SpecOperation::multiply);

    for (Eigen::Index i = 0; i < 10; ++i)
      EXPECT_EQ(a[i], c.combined[static_cast<std::size_t>(i)] ? 2.0 * (i + 1) : kMark) << i;
    ASSERT_EQ(result.values.size(), c.kept);
    ASSERT_EQ(result.wavelengths.size(), c.kept);
    for (Eigen::Index j = 0; j < c.kept; ++j) {
      EXPECT_EQ(result.values[j], 2.0 * (c.first_kept + j + 1));
      EXPECT_EQ(result.wavelengths[j], 4000.0 + c.first_kept + j);
    }
    // An empty run starts at A's last wavelength.
    EXPECT_EQ(header.get_integer("NAXIS1"), c.kept);
    // The header now describes the run: 4003 in the middle case.
    EXPECT_EQ(header.get_number("CRVAL1"), 4000.0 + c.first_kept);
    EXPECT_EQ(header.get_number("CDELT1"), 1.0);
  }
}

// A divisor of magnitude 0.00005 or less, of either sign and including zero, yields 1 instead of a
// quotient. A divisor of magnitude 0.0001 divides normally. Code 7, which is none of the four
// named operations, divides.
TEST(math_spec, operations_and_the_division_threshold) {
  struct Case {
    const char* name;
    SpecOperation flag;
    double a;
    double b;
    double want;
  };
  const Case cases[] = {
      {"add", SpecOperation::add, 3.0, 0.5, 3.5},
      {"subtract", SpecOperation::subtract, 3.0, 0.5, 2.5},
      {"multiply", SpecOperation::multiply, 3.0, 0.5, 1.5},
      {"divide", SpecOperation::divide, 3.0, 0.5, 6.0},
      {"other_code_divides", static_cast<SpecOperation>(7), 3.0, 0.5, 6.0},
      {"divisor_at_threshold_gives_one", SpecOperation::divide, 3.0, 0.00005, 1.0},
      {"negative_divisor_above_threshold", SpecOperation::divide, 3.0, -0.0001, 3.0 / -0.0001},
      {"negative_divisor_below_threshold", SpecOperation::divide, 3.0, -0.00003, 1.0},
      {"zero_divisor", SpecOperation::divide, 3.0, 0.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::ArrayXd a = Eigen::ArrayXd::Constant(4, c.a);
    Header header = grid_header(6000.0, 0.25, 4);
    const GridSpectrum result =
        math_spec(a, header, Eigen::ArrayXd::Constant(4, c.b), grid_header(6000.0, 0.25, 4), c.flag);
    ASSERT_EQ(result.values.size(), 4);
    EXPECT_TRUE((result.values == c.want).all()) << result.values.transpose();
    // The caller's array receives the same results as the returned run.
    EXPECT_TRUE((a == c.want).all());
  }
}

// A covers 5000.25 .. 5003.25, inside B's 4999 .. 5006.5, so no sample is marked.
TEST(math_spec, interpolates_the_second_spectrum_on_the_first_grid) {
  // B = 2λ on a coarser grid: linear, so the interpolation at A's wavelengths is exact up to rounding.
  Eigen::ArrayXd a = Eigen::ArrayXd::Constant(7, 100.0);
  Header header = grid_header(5000.25, 0.5, 7);
  const Eigen::ArrayXd den_grid = grid(4999.0, 1.5, 6);  // 4999 .. 5006.5
  const GridSpectrum result =
      math_spec(a, header, 2.0 * den_grid, grid_header(4999.0, 1.5, 6), SpecOperation::subtract);
  ASSERT_EQ(result.values.size(), 7);
  for (Eigen::Index i = 0; i < 7; ++i) EXPECT_NEAR(result.values[i], 100.0 - 2.0 * (5000.25 + 0.5 * i), 1e-9) << i;
}

TEST(math_spec, a_combined_value_equal_to_the_mark_ends_the_run) {
  Eigen::ArrayXd a(6);
  // −64000 / 2 equals kMark, so sample 2 reads as uncovered and the run ends after samples 0 and
  // 1.
  a << 1.0, 2.0, -64000.0, 4.0, 5.0, 6.0;
  Header header = grid_header(4000.0, 1.0, 6);
  const GridSpectrum result = math_spec(a, header, Eigen::ArrayXd::Constant(6, 2.0), header, SpecOperation::divide);
  EXPECT_EQ(result.values.size(), 2);
  EXPECT_EQ(header.get_integer("NAXIS1"), 2);
  EXPECT_EQ(header.get_number("CRVAL1"), 4000.0);
  // The caller's array holds every combined value, those after the mark included.
  const Eigen::ArrayXd want = (Eigen::ArrayXd(6) << 0.5, 1.0, kMark, 2.0, 2.5, 3.0).finished();
  EXPECT_TRUE((a == want).all()) << a.transpose();

  // A mark on the first sample only moves the start of the run.
  Eigen::ArrayXd leading = (Eigen::ArrayXd(3) << -64000.0, 4.0, 6.0).finished();
  Header leading_header = grid_header(4000.0, 1.0, 3);
  const GridSpectrum from_second =
      math_spec(leading, leading_header, Eigen::ArrayXd::Constant(3, 2.0), leading_header, SpecOperation::divide);
  EXPECT_EQ(from_second.values.size(), 2);
  // The run starts at sample 1, so CRVAL1 moves to 4001 and the run keeps two samples.
  EXPECT_EQ(leading_header.get_number("CRVAL1"), 4001.0);
}

TEST(math_spec, one_header_for_both_operands) {
  // The flat-field division passes the spectrum's header twice; a shorter B covers A's first samples.
  Eigen::ArrayXd a = Eigen::ArrayXd::Constant(8, 6.0);
  Header header = grid_header(4000.0, 2.0, 8);
  // B's coverage follows its 5 values, 4000 .. 4008, not the shared header's NAXIS1 of 8. The
  // shared header is then rewritten to the 5-sample run.
  const GridSpectrum result = math_spec(a, header, Eigen::ArrayXd::Constant(5, 3.0), header, SpecOperation::divide);
  EXPECT_TRUE((result.values == 2.0).all());
  EXPECT_EQ(result.values.size(), 5);
  EXPECT_EQ(header.get_integer("NAXIS1"), 5);
  EXPECT_EQ(header.get_number("CRVAL1"), 4000.0);
  EXPECT_EQ(header.get_number("CDELT1"), 2.0);
}

TEST(math_spec, checked_form_stops_on_an_empty_result) {
  Eigen::ArrayXd a = Eigen::ArrayXd::Constant(5, 1.0);
  Header header = grid_header(4000.0, 1.0, 5);
  const Eigen::ArrayXd b = Eigen::ArrayXd::Constant(5, 2.0);
  // B starts at 7000 Å and covers none of A's 4000 .. 4004, so the checked form stops and names
  // the file.
  expect_stop(
      [&] {
        (void)math_spec_checked(a, header, b, grid_header(7000.0, 1.0, 5), SpecOperation::divide, "/w/response.fits");
      },
      {"ERROR: /w/response.fits covers no wavelength of the spectrum."});

  Header no_step = grid_header(4000.0, 1.0, 5);
  no_step.remove("CDELT1");
  expect_stop([&] { (void)math_spec_checked(a, header, b, no_step, SpecOperation::divide, "/w/response.fits"); },
              {"ERROR: /w/response.fits has no numeric CDELT1."});
  // The plain form has no file name, so its message calls B "the second spectrum header".
  expect_stop([&] { (void)math_spec(a, header, b, no_step, SpecOperation::divide); },
              {"ERROR: The second spectrum header has no numeric CDELT1."});

  Eigen::ArrayXd fresh = Eigen::ArrayXd::Constant(5, 1.0);
  Header covered = grid_header(4000.0, 1.0, 5);
  // With full coverage the checked form returns the same run as math_spec: 1 / 2 on every sample.
  const GridSpectrum result = math_spec_checked(fresh, covered, b, covered, SpecOperation::divide, "/w/response.fits");
  EXPECT_TRUE((result.values == 0.5).all());
}

}  // namespace
}  // namespace corvane
