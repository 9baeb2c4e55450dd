// The column shift of the tilt correction works along the rows of a plane; each of its columns must
// be what the line rule gives for that column alone, for every kind of displacement.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "core/interpolate.hpp"
#include "geometry/detail/resample.hpp"

namespace corvane {
namespace {

// Each column of `plane` moved alone by shift_line_truncated.
ImageI column_by_column(const ImageI& plane, const Eigen::ArrayXd& displacement) {
  // This is the reference result: each column is copied into a contiguous buffer, moved by
  // shift_line_truncated with its own displacement, and copied back.
  ImageI result(plane.rows(), plane.cols());
  std::vector<int32_t> in(static_cast<std::size_t>(plane.rows()));
  std::vector<int32_t> out(in.size());
  for (Eigen::Index c = 0; c < plane.cols(); ++c) {
    for (Eigen::Index r = 0; r < plane.rows(); ++r) in[static_cast<std::size_t>(r)] = plane(r, c);
    // Column c uses displacement[c] alone, so any mixing between columns in shift_columns would
    // show as a mismatch.
    shift_line_truncated(in.data(), out.data(), plane.rows(), displacement[c]);
    for (Eigen::Index r = 0; r < plane.rows(); ++r) result(r, c) = out[static_cast<std::size_t>(r)];
  }
  return result;
}

TEST(shift_columns, every_column_is_the_line_rule_of_that_column) {
  // A fixed seed makes the samples and random shifts the same on every run, so a failure can be
  // reproduced.
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> sample(-70000, 70000);
  std::uniform_real_distribution<double> any_shift(-40.0, 40.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Eigen::Index rows;
    Eigen::Index columns;
    std::function<double(Eigen::Index, Eigen::Index)> shift;  // (column, columns)
  };
  const auto ramp = [](double degrees) {
    return [degrees](Eigen::Index c, Eigen::Index columns) {
      // This follows the tilt rule (c − columns/2)·angle in rows. For example, ramp(0.3) at column
      // 0 of 300 gives −150·0.3·π/180 ≈ −0.785 rows.
      return (static_cast<double>(c) - static_cast<double>(columns) / 2.0) * degrees * M_PI / 180.0;
    };
  };
  const Case cases[] = {
      {"small tilt", 60, 300, ramp(0.3)},
      {"negative tilt", 60, 300, ramp(-2.5)},
      {"steep tilt past the rows", 40, 301, ramp(40.0)},
      {"whole shifts", 30, 50, [](Eigen::Index c, Eigen::Index) { return static_cast<double>(c % 7) - 3.0; }},
      {"near whole shifts",
       30, 50,
       [](Eigen::Index c, Eigen::Index) {
         // The shift is one step off a whole number, toward +10 for even columns and −10 for odd
         // ones. Column 3, for instance, gets the largest double below 1, so the
         // whole-versus-fraction split is tested at its edge.
         return std::nextafter(static_cast<double>(c % 5) - 2.0, c % 2 == 0 ? 10.0 : -10.0);
       }},
      {"tiny shifts", 25, 40, [](Eigen::Index c, Eigen::Index) { return (static_cast<double>(c) - 20.0) * 1e-17; }},
      {"random shifts", 50, 90, [&](Eigen::Index, Eigen::Index) { return any_shift(random); }},
      {"not numbers and infinities",
       20, 12,
       [&](Eigen::Index c, Eigen::Index) { return c % 3 == 0 ? nan : c % 3 == 1 ? inf : -inf; }},
      {"one row", 1, 30, ramp(5.0)},
      {"two rows", 2, 30, ramp(5.0)},
      {"one column", 30, 1, [](Eigen::Index, Eigen::Index) { return 0.37; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageI plane(c.rows, c.columns);
    // Samples span ±70000, including negatives, so truncation toward zero is exercised on both
    // signs.
    for (Eigen::Index k = 0; k < plane.size(); ++k) plane.data()[k] = sample(random);
    Eigen::ArrayXd displacement(c.columns);
    for (Eigen::Index column = 0; column < c.columns; ++column) displacement[column] = c.shift(column, c.columns);
    // The expected plane is taken before shift_columns overwrites the plane in place.
    const ImageI expected = column_by_column(plane, displacement);
    geometry::detail::shift_columns(plane, displacement);
    EXPECT_TRUE((plane == expected).all());
  }
}

}  // namespace
}  // namespace corvane
