/*
 * Checks solve_least_squares and solve_least_squares_columns against answers known beforehand. The
 * cases are exact polynomial data, the closed-form straight-line fit, the reported rank on
 * degenerate designs, and agreement between the many-column and one-column solvers. Every design
 * except the literal matrices comes from power_design.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/least_squares.hpp"

namespace corvane {
namespace {

// The design of a polynomial of `terms` coefficients (powers 0 .. terms − 1) at the abscissae.
Eigen::MatrixXd power_design(const std::vector<double>& x, int terms) {
  Eigen::MatrixXd design(static_cast<Eigen::Index>(x.size()), terms);
  for (Eigen::Index i = 0; i < design.rows(); ++i) {
    double power = 1.0;
    // power starts at 1 and is multiplied by the row's abscissa after each column. For x = 3 and 4
    // terms the row is 1, 3, 9, 27.
    for (int j = 0; j < terms; ++j, power *= x[static_cast<std::size_t>(i)]) design(i, j) = power;
  }
  return design;
}

TEST(least_squares, exact_data_gives_back_its_coefficients) {
  // Columns of very different sizes (x up to 2000, x³ up to 8e9) test the pivoting.
  const std::vector<double> x{3, 250, 511, 800, 1024, 1500, 1999};
  const Eigen::Vector4d truth(5830.0, 1.17, -2.5e-5, 3.0e-9);
  const Eigen::MatrixXd design = power_design(x, 4);
  // y is built from truth, so the residual is zero and truth is the unique answer. The tolerance
  // is relative to each coefficient, so the tiny x³ term is held to the same precision as the
  // constant.
  const Eigen::VectorXd y = design * truth;
  const LeastSquaresVector solved = solve_least_squares(design, y);
  EXPECT_EQ(solved.rank, 4);
  for (Eigen::Index j = 0; j < 4; ++j) EXPECT_NEAR(solved.solution[j], truth[j], 1e-9 * std::abs(truth[j])) << j;
}

TEST(least_squares, straight_line_matches_the_closed_form) {
  const std::vector<double> x{0, 1, 2, 3, 4, 5};
  const std::vector<double> y{1.1, 2.9, 5.2, 6.8, 9.1, 11.0};
  double mean_x = 0, mean_y = 0;
  // Each value is divided by 6, the sample count, as it is added. For x this gives a mean of 15 /
  // 6 = 2.5.
  for (std::size_t i = 0; i < x.size(); ++i) mean_x += x[i] / 6.0, mean_y += y[i] / 6.0;
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    sxy += (x[i] - mean_x) * (y[i] - mean_y), sxx += (x[i] - mean_x) * (x[i] - mean_x);
  // The textbook fit: slope = Sxy / Sxx, and the intercept makes the line pass through the point
  // (mean_x, mean_y).
  const double slope = sxy / sxx;
  const LeastSquaresVector solved =
      solve_least_squares(power_design(x, 2), Eigen::Map<const Eigen::VectorXd>(y.data(), 6));
  EXPECT_NEAR(solved.solution[1], slope, 1e-13);
  EXPECT_NEAR(solved.solution[0], mean_y - slope * mean_x, 1e-13);
}

TEST(least_squares, rank_shows_columns_that_do_not_determine_the_solution) {
  struct Case {
    const char* name;
    Eigen::MatrixXd design;
    Eigen::Index rank;
  };
  Eigen::MatrixXd repeated(4, 3);
  repeated << 1, 2, 2, 1, 3, 3, 1, 5, 5, 1, 7, 7;  // the last two columns are equal
  Eigen::MatrixXd wide(2, 3);
  // With 2 rows and 3 columns the rank can be at most 2.
  wide << 1, 2, 3, 4, 5, 7;
  const Case cases[] = {{"repeated_column", repeated, 2},
                        {"zero_design", Eigen::MatrixXd::Zero(3, 2), 0},
                        {"more_columns_than_rows", wide, 2},
                        {"same_abscissa_twice", power_design({2, 2, 2}, 2), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LeastSquaresVector solved = solve_least_squares(c.design, Eigen::VectorXd::Ones(c.design.rows()));
    EXPECT_EQ(solved.rank, c.rank);
    // Even when columns leave the solution undetermined, it must hold no NaN or infinity.
    EXPECT_TRUE(solved.solution.allFinite());
  }
}

TEST(least_squares, columns_solve_like_each_column_alone) {
  const Eigen::MatrixXd design = power_design({-1.0, -0.5, 0.0, 0.5, 1.0, 1.5, 2.0}, 4);
  const Eigen::MatrixXd rhs = Eigen::MatrixXd::Identity(7, 7);
  const Eigen::MatrixXd together = solve_least_squares_columns(design, rhs);
  ASSERT_EQ(together.rows(), 4);
  ASSERT_EQ(together.cols(), 7);
  for (Eigen::Index j = 0; j < 7; ++j) {
    const Eigen::VectorXd alone = solve_least_squares(design, rhs.col(j)).solution;
    // EXPECT_EQ compares exactly, so each column of the joint solve must be bit-identical to a
    // single-vector solve.
    EXPECT_EQ(together.col(j), alone) << j;
  }
  // The map from samples to coefficients reproduces a cubic exactly (to rounding).
  const Eigen::Vector4d cubic(1.0, -2.0, 0.5, 0.25);
  // With the identity as right-hand side, together is the 4 × 7 map from samples to coefficients.
  // Applied to exact cubic samples, it must return the cubic.
  EXPECT_LT((together * (design * cubic) - cubic).cwiseAbs().maxCoeff(), 1e-13);
}

}  // namespace
}  // namespace corvane
