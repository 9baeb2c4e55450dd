/*
 * Straightens the planes of a frame stack by resampling them. The tilt correction moves each
 * column vertically in proportion to its distance from the middle column. The slant and smile
 * corrections move each row horizontally by an amount set by its distance from a centre row, and
 * the shift functions move a whole plane by one amount. The stack forms pass each plane through
 * correct_planes, which prints one progress dot per plane.
 */
#include <fmt/format.h>

#include <cassert>
#include <memory>
#include <ostream>

#include "core/interpolate.hpp"
#include "core/run_stop.hpp"
#include "geometry/detail/resample.hpp"
#include "geometry/detail/strip_fit.hpp"
#include "geometry/geometry.hpp"

namespace corvane {

namespace {

using geometry::detail::radians;

// The smile displacement of a row at distance d from the centre row: the series d²/(2r) + d⁴/(8r³)
// + 5d⁶/(16r⁵) of the circle of radius r, moved against its sign.
double smile_displacement(double d, double r) {
  // Even in d, so rows equally far on either side of the centre move alike; for d = 10 and r = 100
  // the terms are 0.5, 0.00125 and about 0.00003, giving about −0.50128.
  const double d2 = d * d;
  return -(d2 / (2.0 * r) + d2 * d2 / (8.0 * r * r * r) + 5.0 * d2 * d2 * d2 / (16.0 * r * r * r * r * r));
}

void check_smile_radius(double radius) {
  // A zero radius would divide by zero in every term of smile_displacement.
  if (radius == 0.0) stop("ERROR: The smile correction needs a radius other than 0.");
}

// One "." as each plane begins and a line break after the last.
template <class Correction>
FrameStack& correct_planes(FrameStack& stack, std::ostream& out, Correction&& correction) {
  for (ImageI& plane : stack) {
    // The dot is flushed before the plane is corrected, so it shows while the work runs.
    out << '.' << std::flush;
    correction(plane);
  }
  out << '\n';
  return stack;
}

}  // namespace

TiltCorrection::TiltCorrection(Eigen::Index rows, Eigen::Index columns, double angle) {
  const double theta = radians(angle);
  const double half = static_cast<double>(columns) / 2.0;  // exact, .5 for an odd count
  Eigen::ArrayXd displacement(columns);
  // Columns left of the exact half move one way and those right of it the other: with 5 columns
  // half is 2.5, so column 0 moves by −2.5θ and column 4 by 1.5θ.
  for (Eigen::Index i = 0; i < columns; ++i) displacement[i] = (static_cast<double>(i) - half) * theta;
  shifter_ = std::make_unique<geometry::detail::ColumnShifter>(rows, displacement);
}

TiltCorrection::~TiltCorrection() = default;

void TiltCorrection::apply(ImageI& plane) const { shifter_->apply(plane); }

ImageI& correct_tilt_one(ImageI& image, double angle) {
  TiltCorrection(image.rows(), image.cols(), angle).apply(image);
  return image;
}

FrameStack& correct_tilt(FrameStack& stack, double angle, std::ostream& out) {
  if (stack.empty()) return stack;
  // One correction built from the first plane's size serves every plane, so all planes must share
  // that size; an empty stack returns before anything is printed.
  const TiltCorrection tilt(stack.rows(0), stack.cols(0), angle);
  return correct_planes(stack, out, [&](ImageI& plane) { tilt.apply(plane); });
}

ImageI& correct_slant_one(ImageI& image, double angle, double centre_row) {
  const double theta = radians(angle);
  Eigen::ArrayXd displacement(image.rows());
  // Row j moves by (j − centre_row)·θ, so the centre row stays in place.
  for (Eigen::Index j = 0; j < image.rows(); ++j) displacement[j] = (static_cast<double>(j) - centre_row) * theta;
  shift_plane_rows(image, displacement);
  return image;
}

FrameStack& correct_slant(FrameStack& stack, double angle, double centre_row, std::ostream& out) {
  return correct_planes(stack, out, [&](ImageI& plane) { correct_slant_one(plane, angle, centre_row); });
}

ImageI& correct_smile_one(ImageI& image, double centre_row, double radius) {
  check_smile_radius(radius);
  Eigen::ArrayXd displacement(image.rows());
  for (Eigen::Index j = 0; j < image.rows(); ++j)
    displacement[j] = smile_displacement(static_cast<double>(j) - centre_row, radius);
  shift_plane_rows(image, displacement);
  return image;
}

FrameStack& correct_smile(FrameStack& stack, double centre_row, double radius, std::ostream& out) {
  // Checked before the loop so that a zero radius stops before any dot is printed.
  check_smile_radius(radius);
  return correct_planes(stack, out, [&](ImageI& plane) { correct_smile_one(plane, centre_row, radius); });
}

FrameStack& vertical_shift(FrameStack& stack, const Eigen::ArrayXd& shifts, const std::string& kind) {
  check_interpolation_kind(kind);
  assert(shifts.size() == static_cast<Eigen::Index>(stack.size()));
  for (std::size_t n = 0; n < stack.size(); ++n) {
    ImageI& plane = stack[n];
    // Every column of plane n moves by the same shifts[n], so the whole plane moves vertically.
    geometry::detail::shift_columns(plane,
                                    Eigen::ArrayXd::Constant(plane.cols(), shifts[static_cast<Eigen::Index>(n)]));
  }
  return stack;
}

FrameStack& horizontal_shift(FrameStack& stack, const Eigen::ArrayXd& shifts, const std::string& kind) {
  check_interpolation_kind(kind);
  assert(shifts.size() == static_cast<Eigen::Index>(stack.size()));
  for (std::size_t n = 0; n < stack.size(); ++n) {
    ImageI& plane = stack[n];
    shift_plane_rows(plane, Eigen::ArrayXd::Constant(plane.rows(), shifts[static_cast<Eigen::Index>(n)]));
  }
  return stack;
}

}  // namespace corvane
