#pragma once
// Small rendered scenes for the geometry tests: a Gaussian trace along the rows and Gaussian lamp
// lines along the columns, with whole-number samples as in a frame stack.

#include <cmath>
#include <vector>

#include "core/image.hpp"

namespace corvane::testing {

/// A trace of peak `amplitude` and width `sigma` rows on a flat `background`, whose centre row at
/// column i is centre_row − (i − columns/2)·slope: a positive slope puts it higher at low columns.
inline ImageI trace_scene(int rows, int columns, double centre_row, double slope, double sigma = 2.0,
                          double amplitude = 1000.0, double background = 50.0) {
  ImageI image(rows, columns);
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      const double d = j - (centre_row - (i - columns / 2.0) * slope);
      image(j, i) = static_cast<int32_t>(background + amplitude * std::exp(-d * d / (2.0 * sigma * sigma)));
    }
  return image;
}

/// Lamp lines of peak `amplitude` and width `sigma` columns, whose centre column at row j is
/// column − (j − pivot_row)·slope: a positive slope puts them higher at low rows.
inline ImageI line_scene(int rows, int columns, const std::vector<double>& line_columns, double pivot_row, double slope,
                         double sigma = 1.5, double amplitude = 3000.0, double background = 20.0) {
  ImageI image(rows, columns);
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      double value = background;
      for (double column : line_columns) {
        const double d = i - (column - (j - pivot_row) * slope);
        value += amplitude * std::exp(-d * d / (2.0 * sigma * sigma));
      }
      image(j, i) = static_cast<int32_t>(value);
    }
  return image;
}

}  // namespace corvane::testing
