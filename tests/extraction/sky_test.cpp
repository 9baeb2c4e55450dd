#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/least_squares.hpp"
#include "extraction/detail/sky_fit.hpp"
#include "extraction/extraction.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;

// A plane whose every column holds `column` (one value per row), plus `extra` added to column 1.
ImageI plane_of(const std::vector<int32_t>& column, int32_t extra = 0) {
  ImageI plane(static_cast<Eigen::Index>(column.size()), 3);
  for (Eigen::Index r = 0; r < plane.rows(); ++r) plane.row(r).setConstant(column[static_cast<std::size_t>(r)]);
  plane.col(1) += extra;
  return plane;
}

std::vector<int32_t> column_of(const ImageI& plane, Eigen::Index column) {
  std::vector<int32_t> values;
  for (Eigen::Index r = 0; r < plane.rows(); ++r) values.push_back(plane(r, column));
  return values;
}

TEST(subsky_quick, band_medians_subtracted_and_truncated) {
  struct Case {
    const char* name;
    std::vector<int32_t> column;
    int trace_row;
    std::array<double, 4> sky;
    std::vector<int32_t> want;
  };
  const Case cases[] = {
      // Both bands hold 100 and 101: the sky is 100.5; 150 gives 49.5 → 49, 100 gives −0.5 → 0, 0 gives −100.
      {"halfway_between_100_and_101",
       {100, 100, 101, 0, 150, 150, 0, 100, 101, 7},
       5,
       {4, 2, 2, 4},
       {0, 0, 0, -100, 49, 49, -100, 0, 0, -93}},
      // Upper band rows 9 .. 10: only row 9 lies inside, so its median is 40; the lower band (10, 20) gives 15.
      {"upper_band_cut_at_the_last_row",
       {0, 0, 0, 10, 20, 0, 100, 0, 0, 40},
       7,
       {4, 2, 2, 4},
       {-27, -27, -27, -17, -7, -27, 72, -27, -27, 12}},
      // Offsets are truncated: [4.9, 2.2, 2.7, 4.1] is the zone [4, 2, 2, 4].
      {"offsets_truncated",
       {100, 100, 101, 0, 150, 150, 0, 100, 101, 7},
       5,
       {4.9, 2.2, 2.7, 4.1},
       {0, 0, 0, -100, 49, 49, -100, 0, 0, -93}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameStack stack{plane_of(c.column, 30)};
    subsky_quick(stack, {c.trace_row}, c.sky);
    EXPECT_EQ(column_of(stack[0], 0), c.want);
    EXPECT_EQ(column_of(stack[0], 2), c.want);
    EXPECT_EQ(column_of(stack[0], 1), c.want);  // 30 more everywhere in column 1: the same result
  }
}

// Plane 2 is plane 1 moved 3 rows down, with its trace row 3 rows lower: the bands follow.
TEST(sky_subtraction, bands_move_with_each_plane_trace_row) {
  const std::vector<int32_t> first{9, 100, 104, 120, 130, 500, 900, 510, 140, 150, 160, 170, 0, 0, 0, 0};
  std::vector<int32_t> second(first.size(), 0);
  for (std::size_t r = 3; r < first.size(); ++r) second[r] = first[r - 3];
  for (const auto& [name, subtract] : {std::pair{"subsky_quick", &subsky_quick}, std::pair{"subsky", &subsky}}) {
    SCOPED_TRACE(name);
    FrameStack stack{plane_of(first), plane_of(second)};
    subtract(stack, {6, 9}, {5, 1, 2, 6});
    for (Eigen::Index r = 0; r + 3 < stack[0].rows(); ++r) {
      EXPECT_EQ(stack[1](r + 3, 0), stack[0](r, 0)) << "row " << r;
    }
  }
}

TEST(sky_subtraction, orderly_stops) {
  const std::vector<int32_t> ten(10, 5);
  const std::vector<int32_t> two{2};
  // Each routine checks every plane before it rewrites one.
  const auto untouched = [&](auto subtract, TraceRows rows, std::array<double, 4> sky, std::vector<std::string> lines) {
    FrameStack stack{plane_of(ten), plane_of(ten)};
    expect_stop([&] { subtract(stack, rows, sky); }, lines);
    EXPECT_EQ(column_of(stack[0], 0), ten);
  };
  for (const auto& [name, subtract] : {std::pair{"subsky_quick", &subsky_quick}, std::pair{"subsky", &subsky}}) {
    SCOPED_TRACE(name);
    untouched(subtract, {5, 2}, {4, 2, 2, 4},
              {"ERROR: The lower sky band of plane 2 starts at row -2, before the first row of the image."});
    untouched(subtract, {5, 5}, {4, 2, -9, -7},
              {"ERROR: The upper sky band of plane 1 starts at row -4, before the first row of the image."});
    untouched(subtract, {5, 5}, {std::numeric_limits<double>::quiet_NaN(), 2, 2, 4},
              {"ERROR: Sky zone offset nan is not a number of rows."});
  }
  untouched(&subsky_quick, {5, 8}, {4, 2, 2, 4},
            {"ERROR: The upper sky band of plane 2, rows 10 up to 12, holds no row of the image."});
  untouched(&subsky_quick, {5, 5}, {4, 2, 2.5, 2.9},
            {"ERROR: The upper sky band of plane 1, rows 7 up to 7, holds no row of the image."});
  // Plane 2: lower band row 2 and upper band row 9 (row 10 lies beyond the image); plane 1 has 3 rows.
  untouched(&subsky, {3, 4}, {2, 1, 5, 7},
            {"ERROR: The sky bands of plane 2 hold 2 rows of the image; the sky fit needs at least 3."});
}

// A band that is constant leaves residuals of exactly 0: the first fit stands, and every row,
// trace rows and rows beyond the bands alike, loses that constant exactly.
TEST(subsky, constant_band_exact_and_outlier_pruned) {
  struct Case {
    const char* name;
    std::vector<int32_t> column;
    std::vector<int32_t> want;
  };
  const Case cases[] = {
      {"all_residuals_zero",
       {7, 100, 100, 100, 100, 100, 150, 1000, 160, 100, 100, 100, 100, 100, 0},
       {-93, 0, 0, 0, 0, 0, 50, 900, 60, 0, 0, 0, 0, 0, -100}},
      // The 1000 in the lower band spoils only the first fit: pruned, it no longer moves the sky.
      {"outlier_pruned_after_first_fit",
       {7, 100, 1000, 100, 100, 100, 150, 1000, 160, 100, 100, 100, 100, 100, 0},
       {-93, 0, 900, 0, 0, 0, 50, 900, 60, 0, 0, 0, 0, 0, -100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameStack stack{plane_of(c.column)};
    subsky(stack, {7}, {6, 1, 2, 7});  // bands: rows 1 .. 5 and 9 .. 13
    EXPECT_EQ(column_of(stack[0], 0), c.want);
  }
}

// A curved sky of rounded samples: every row loses the least-squares parabola of the band samples,
// interpolated between the bands and extrapolated beyond them.
TEST(subsky, curved_sky_fitted_and_extrapolated) {
  const int rows = 60;
  const int trace = 30;
  const auto sky = [](double r) { return 500.0 + 3.7 * (r - 30.0) + 0.213 * (r - 30.0) * (r - 30.0); };
  std::vector<int32_t> column(rows);
  std::vector<double> band_rows;
  std::vector<double> band_samples;
  for (int r = 0; r < rows; ++r) {
    column[static_cast<std::size_t>(r)] =
        static_cast<int32_t>(std::lround(sky(r))) + (std::abs(r - trace) < 4 ? 800 : 0);
    if ((r >= 10 && r < 22) || (r >= 38 && r < 50)) {
      band_rows.push_back(r);
      band_samples.push_back(column[static_cast<std::size_t>(r)]);
    }
  }
  // Reference: the same least-squares parabola by a column-pivoting QR on the monomials of the raw row.
  Eigen::MatrixXd design(static_cast<Eigen::Index>(band_rows.size()), 3);
  Eigen::VectorXd samples(design.rows());
  for (Eigen::Index k = 0; k < design.rows(); ++k) {
    const double x = band_rows[static_cast<std::size_t>(k)];
    design.row(k) << 1.0, x, x * x;
    samples[k] = band_samples[static_cast<std::size_t>(k)];
  }
  const Eigen::VectorXd c = solve_least_squares(design, samples).solution;
  // Rounding leaves residuals below 2·s, so every pass keeps every band point.
  FrameStack stack{plane_of(column)};
  subsky(stack, {trace}, {20, 8, 8, 20});
  for (int r = 0; r < rows; ++r) {
    const double fitted = c[0] + c[1] * r + c[2] * r * r;
    const double want = column[static_cast<std::size_t>(r)] - fitted;
    // Rounding of the two solvers (1e-9) matters only when the difference lies on a whole number.
    const double truncated = std::trunc(want);
    if (std::abs(want - std::round(want)) > 1e-6) {
      EXPECT_EQ(stack[0](r, 0), truncated) << "row " << r;
    } else {
      EXPECT_NEAR(stack[0](r, 0), want, 1.0) << "row " << r;
    }
  }
}

TEST(sky_fit, parabola_recovered_far_from_row_zero) {
  // Raw row numbers near 2000, where the monomials x² and x are almost parallel: the fit is held on
  // polynomials orthogonal over the points, so it keeps the parabola to rounding.
  std::vector<double> rows;
  std::vector<double> samples;
  const auto truth = [](double x) { return 812.25 - 0.0731 * (x - 2050.0) + 0.00412 * (x - 2050.0) * (x - 2050.0); };
  for (int x = 2000; x < 2030; ++x) rows.push_back(x), samples.push_back(truth(x));
  for (int x = 2070; x < 2100; ++x) rows.push_back(x), samples.push_back(truth(x));
  const extraction::detail::SkyPolynomial fit = extraction::detail::fit_sky_column(rows, samples);
  for (const double x : {0.0, 1500.0, 2000.0, 2050.0, 2100.0, 2999.0}) {
    EXPECT_NEAR(fit(x), truth(x), 1e-9 * std::abs(truth(x))) << "row " << x;
  }
}

// Three outliers of falling size: each of the first two prunings drops the largest one left, and
// the third fit, the last one made, still holds the smallest.
TEST(sky_fit, three_fits_at_most) {
  std::vector<double> rows;
  std::vector<double> samples;
  for (int x = 0; x < 14; ++x) rows.push_back(x), rows.push_back(x + 40);
  for (const double x : rows) samples.push_back(x == 3 ? 10000.0 : x == 45 ? 400.0 : x == 10 ? 140.0 : 100.0);
  std::vector<double> third_rows;
  std::vector<double> third_samples;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k] == 3 || rows[k] == 45) continue;
    third_rows.push_back(rows[k]);
    third_samples.push_back(samples[k]);
  }
  const auto third = extraction::detail::fit_quadratic(third_rows.data(), third_samples.data(), third_rows.size());
  const auto fit = extraction::detail::fit_sky_column(rows, samples);
  for (const double x : {0.0, 10.0, 30.0, 53.0}) EXPECT_DOUBLE_EQ(fit(x), third(x)) << "row " << x;
  EXPECT_GT(fit(10.0), 101.0);  // a fourth fit would have dropped row 10 and found 100
}

}  // namespace
}  // namespace corvane
