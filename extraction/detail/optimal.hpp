#pragma once
// The column window of the optimal extraction: the columns whose medians give a column's profile.

#include <Eigen/Core>
#include <cstdint>
#include <vector>

namespace corvane::extraction::detail {

/// Columns first .. first + count − 1.
struct ColumnWindow {
  Eigen::Index first = 0;
  Eigen::Index count = 0;
};

/// The window of `column` in an image of `columns` ≥ 13 columns: 0 .. 11 for the first 12 columns,
/// columns − 13 .. columns − 2 for the last 12 (the last column is in no window), else column − 12 .. column + 11.
[[nodiscard]] inline ColumnWindow column_window(Eigen::Index column, Eigen::Index columns) {
  if (column < 12) return {0, 12};
  if (column > columns - 13) return {columns - 13, 12};
  return {column - 12, 24};
}

/// out[i] = the median of the samples of row[] in column_window(i, columns), for i < columns (>= 13);
/// of an even count, the mean of the two middle samples. `scratch` and `sorted` are working space.
void row_window_medians(const int32_t* row, Eigen::Index columns, double* out, std::vector<double>& scratch,
                        std::vector<int32_t>& sorted);

}  // namespace corvane::extraction::detail
