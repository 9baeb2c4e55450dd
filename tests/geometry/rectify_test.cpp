/*
 * Tests the geometric corrections of frame planes: tilt, slant and smile on one plane or a whole
 * stack, and the vertical and horizontal shifts of every plane. The images are built so that a
 * moved sample's value tells where it came from: numbered ramps, rows or columns proportional to
 * their index, and a frame rendered through a known distortion. The checks cover identity at zero,
 * exact whole moves with zero fill, truncation toward zero, the last-sample boundary, the pivot of
 * each correction, the smile series, the dots printed per plane, and the stop messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "geometry/geometry.hpp"
#include "support/test_support.hpp"
#include "tools/synth_frames/frames.hpp"

namespace corvane {
namespace {

// The correction functions take degrees, while these tests reason about displacements in radians.
double degrees_of_radians(double radians) { return radians * 180.0 / std::numbers::pi; }

ImageI numbered(int rows, int columns) {
  ImageI image(rows, columns);
  // Samples run 7k − 100 in storage order (−100, −93, …): every value is distinct and some are
  // negative, so any move or mixing changes some sample.
  for (Eigen::Index k = 0; k < image.size(); ++k) image.data()[k] = static_cast<int32_t>(7 * k - 100);
  return image;
}

TEST(rectify, nothing_to_correct_leaves_every_sample_unchanged) {
  const ImageI image = numbered(9, 12);
  ImageI tilt = image, slant = image, smile = image;
  EXPECT_TRUE((correct_tilt_one(tilt, 0.0) == image).all());
  EXPECT_TRUE((correct_slant_one(slant, 0.0, 4.0) == image).all());
  // Smile has no neutral radius. Row 4, at distance 0 from the centre row, must stay as it is,
  // while row 0, four rows away, is moved and so differs somewhere.
  correct_smile_one(smile, 4.0, -300.0);
  EXPECT_TRUE((smile.row(4) == image.row(4)).all());  // the centre row of the smile
  EXPECT_FALSE((smile.row(0) == image.row(0)).all());

  FrameStack stack = {image, image};
  EXPECT_TRUE((vertical_shift(stack, Eigen::ArrayXd::Zero(2), "linear")[0] == image).all());
  EXPECT_TRUE((horizontal_shift(stack, Eigen::ArrayXd::Zero(2), "linear")[1] == image).all());
}

TEST(rectify, whole_shifts_move_samples_exactly) {
  const ImageI image = numbered(6, 5);
  FrameStack stack = {image, image};
  Eigen::ArrayXd shifts(2);
  shifts << 2.0, -1.0;
  // A shift of +2 fills row r from old row r − 2, leaving the top two rows at zero. A shift of −1
  // fills row r from old row r + 1, so the last row becomes zero.
  vertical_shift(stack, shifts, "linear");
  EXPECT_TRUE((stack[0].topRows(2) == 0).all());
  EXPECT_TRUE((stack[0].bottomRows(4) == image.topRows(4)).all());  // the last two old rows are lost
  EXPECT_TRUE((stack[1].topRows(5) == image.bottomRows(5)).all());
  EXPECT_TRUE((stack[1].row(5) == 0).all());

  FrameStack rows = {image};
  // Column c takes old column c − 3.
  horizontal_shift(rows, Eigen::ArrayXd::Constant(1, 3.0), "linear");
  EXPECT_TRUE((rows[0].leftCols(3) == 0).all());
  EXPECT_TRUE((rows[0].rightCols(2) == image.leftCols(2)).all());
}

TEST(rectify, half_sample_mixes_truncate_toward_zero) {
  ImageI image(2, 2);
  image << 3, 4, -3, -4;
  FrameStack stack = {image};
  // Column 1 reads halfway between old columns 0 and 1: (3 + 4)/2 = 3.5 becomes 3, and (−3 − 4)/2
  // = −3.5 becomes −3, not the −4 that flooring would give.
  horizontal_shift(stack, Eigen::ArrayXd::Constant(1, 0.5), "linear");
  EXPECT_EQ(stack[0](0, 1), 3);   // 3.5
  EXPECT_EQ(stack[0](1, 1), -3);  // −3.5
  EXPECT_EQ(stack[0](0, 0), 0);   // source −0.5: before the first sample
}

TEST(rectify, last_position_gives_its_sample_and_beyond_gives_zero) {
  ImageI column(5, 1);
  column << 1, 2, 3, 4, 5;
  struct Case {
    const char* name;
    double shift;
    int want_row0;
  };
  // A shift of −4 sends row 0 to source row 4, the last sample (value 5). One nanosample further
  // reads past the end and gives 0, so the boundary is inclusive at exactly rows − 1.
  const Case cases[] = {{"exactly_the_last_row", -4.0, 5}, {"slightly_beyond", -4.0 - 1e-9, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameStack by_rows = {column};
    vertical_shift(by_rows, Eigen::ArrayXd::Constant(1, c.shift), "linear");
    EXPECT_EQ(by_rows[0](0, 0), c.want_row0);
    // The same cases on the transposed image check that the horizontal shift keeps the same rule.
    FrameStack by_columns = {ImageI(column.transpose())};
    horizontal_shift(by_columns, Eigen::ArrayXd::Constant(1, c.shift), "linear");
    EXPECT_EQ(by_columns[0](0, 0), c.want_row0);
  }
}

TEST(rectify, tilt_turns_each_column_about_the_exact_half) {
  // Samples 10⁶·row: a column moved by δ rows reads 10⁶·(row − δ).
  const double theta = 0.001;  // radians
  for (int columns : {1000, 1001}) {
    SCOPED_TRACE(columns);
    ImageI image(20, columns);
    for (int j = 0; j < 20; ++j) image.row(j).setConstant(1'000'000 * j);
    ImageI tilted = image;
    correct_tilt_one(tilted, degrees_of_radians(theta));
    // Dividing by 2.0 keeps the .5 for odd counts: the pivot is 500 for 1000 columns and 500.5 for
    // 1001.
    const double half = columns / 2.0;
    for (int i = 0; i < columns; ++i) {
      const double moved = (i - half) * theta;
      // Column i is expected to move by (i − half)·θ rows; the tolerance of 1 absorbs the
      // truncation of the mixed sample.
      EXPECT_NEAR(tilted(10, i), 1e6 * (10 - moved), 1.0) << "column " << i;
    }
    if (columns == 1001) {
      // With 1001 columns, column 500 moves by −0.5·θ = −0.0005 rows and so reads 10⁶·10.0005.
      EXPECT_NEAR(tilted(10, 500), 1e7 + 500.0, 1.0);  // moved by −θ/2: no column is left in place
      EXPECT_NEAR(tilted(10, 501), 1e7 - 500.0, 1.0);
    } else {
      EXPECT_TRUE((tilted.col(500) == image.col(500)).all());
    }
  }
}

TEST(rectify, slant_and_smile_move_rows_about_the_centre_row) {
  // Samples 1000·column: a row moved by s columns reads 1000·(column − s).
  ImageI image(41, 300);
  for (int i = 0; i < 300; ++i) image.col(i).setConstant(1000 * i);
  const double theta = 0.01;  // radians
  ImageI slanted = image;
  correct_slant_one(slanted, degrees_of_radians(theta), 20.0);
  ImageI smiled = image;
  const double r = -50.0;
  correct_smile_one(smiled, 20.0, r);
  for (int j = 0; j < 41; ++j) {
    SCOPED_TRACE(j);
    // Worked example: at j = 0, d = −20 and r = −50 give D = −4 − 0.16 − 0.064. Row 0 therefore
    // reads column 145.776, about 145776.
    const double d = j - 20.0;
    EXPECT_NEAR(slanted(j, 150), 1000.0 * (150 - d * theta), 1.0);
    // Source column i + D(d) with D(d) = d²/(2r) + d⁴/(8r³) + 5d⁶/(16r⁵).
    const double source =
        150 + d * d / (2 * r) + std::pow(d, 4) / (8 * std::pow(r, 3)) + 5 * std::pow(d, 6) / (16 * std::pow(r, 5));
    EXPECT_NEAR(smiled(j, 150), 1000.0 * source, 1.0);
    // D depends only on even powers of d, so rows 20 − d and 20 + d read the same source column
    // and must agree exactly.
    EXPECT_EQ(smiled(j, 150), smiled(40 - j, 150));  // rows at the same distance move alike
  }
}

TEST(rectify, stack_corrections_print_a_dot_per_plane) {
  const ImageI plane = numbered(8, 10);
  FrameStack stack = {plane, plane, plane};
  std::ostringstream out;
  correct_tilt(stack, 0.3, out);
  correct_slant(stack, -0.4, 3.0, out);
  correct_smile(stack, 3.0, 200.0, out);
  // Each stack correction prints one dot per plane and then a newline.
  EXPECT_EQ(out.str(), "...\n...\n...\n");
  ImageI one = plane;
  // The single-plane corrections return the plane they change, so they chain. Applying them in the
  // same order as the stack calls must give every plane of the stack.
  correct_smile_one(correct_slant_one(correct_tilt_one(one, 0.3), -0.4, 3.0), 3.0, 200.0);
  for (const auto& corrected : stack) EXPECT_TRUE((corrected == one).all());
}

TEST(rectify, undefined_requests_stop) {
  FrameStack stack = {numbered(4, 4)};
  ImageI one = numbered(4, 4);
  std::ostringstream out;
  testing::expect_stop([&] { correct_smile(stack, 2.0, 0.0, out); },
                       {"ERROR: The smile correction needs a radius other than 0."});
  testing::expect_stop([&] { correct_smile_one(one, 2.0, 0.0); },
                       {"ERROR: The smile correction needs a radius other than 0."});
  // Nothing was printed, so the stack form stops before touching its first plane.
  EXPECT_EQ(out.str(), "");
  testing::expect_stop([&] { vertical_shift(stack, Eigen::ArrayXd::Zero(1), "cubic"); },
                       {"ERROR: interpolation mode cubic is not supported."});
  // Mode names are matched exactly: "Linear" is refused where "linear" is accepted.
  testing::expect_stop([&] { horizontal_shift(stack, Eigen::ArrayXd::Zero(1), "Linear"); },
                       {"ERROR: interpolation mode Linear is not supported."});
}

// A frame as the spectrograph draws it: a trace along rectified row 60.3 and lamp lines along
// rectified columns, through a known tilt, slant and smile about row 60.
TEST(rectify, corrections_straighten_a_rendered_trace_and_its_lines) {
  synth::Geometry geometry;
  geometry.columns = 400;
  geometry.rows = 120;
  geometry.tilt_degrees = 0.6;
  geometry.slant_degrees = -0.8;
  geometry.smile_radius = 900.0;
  geometry.pivot_row = 60.0;
  const double trace_row = 60.3;
  const double line_columns[] = {80.4, 201.0, 330.7};
  ImageI frame(geometry.rows, geometry.columns);
  for (int j = 0; j < geometry.rows; ++j)
    for (int i = 0; i < geometry.columns; ++i) {
      // Each frame pixel is given the value of its rectified position, so the three corrections
      // below should return the trace to row 60.3 and the lines to their columns.
      const synth::Point at = synth::rectify(geometry, j, i);
      double value = 20000.0 * std::exp(-std::pow(at.row - trace_row, 2) / (2 * 2.0 * 2.0));
      for (double c : line_columns) value += 30000.0 * std::exp(-std::pow(at.column - c, 2) / (2 * 1.5 * 1.5));
      frame(j, i) = static_cast<int32_t>(value);
    }
  correct_tilt_one(frame, geometry.tilt_degrees);
  correct_slant_one(frame, geometry.slant_degrees, geometry.pivot_row);
  // The correction is given the negated radius of the rendering.
  correct_smile_one(frame, geometry.pivot_row, -geometry.smile_radius);

  // Centroids over ±6 samples of the expected place, away from the lines and from the trace.
  auto row_centroid = [&](int column) {
    double sum = 0.0, weighted = 0.0;
    // Rows 54..66 are ±6 around 60.3. The columns checked below (40, 140, 260, 370) stay clear of
    // the lines at 80.4, 201 and 330.7.
    for (int j = 54; j <= 66; ++j) {
      sum += frame(j, column);
      weighted += j * static_cast<double>(frame(j, column));
    }
    return weighted / sum;
  };
  auto column_centroid = [&](int row, double around) {
    double sum = 0.0, weighted = 0.0;
    // The window runs from int(c) − 6 to int(c) + 6. Rows 10, 30, 90 and 110 stay clear of the
    // trace at 60.3.
    for (int i = static_cast<int>(around) - 6; i <= static_cast<int>(around) + 6; ++i) {
      sum += frame(row, i);
      weighted += i * static_cast<double>(frame(row, i));
    }
    return weighted / sum;
  };
  for (int column : {40, 140, 260, 370}) EXPECT_NEAR(row_centroid(column), trace_row, 0.1) << "column " << column;
  for (double c : line_columns)
    for (int row : {10, 30, 90, 110}) EXPECT_NEAR(column_centroid(row, c), c, 0.1) << "line " << c << " row " << row;
}

}  // namespace
}  // namespace corvane
