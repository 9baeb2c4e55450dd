// The master flat divided by its own spectral shape. A flat lamp's colour (a halogen's steep rise to
// the red) divided into every frame would print its inverse on every target: what the flat should
// take out is the pixels' response and the slit's illumination, which stay once its shape is gone.
#include <Eigen/QR>

#include <algorithm>
#include <cmath>
#include <vector>

#include "reduction/reduction.hpp"

namespace corvane {
namespace {

// A row is lit when its median reaches this fraction of the brightest row's.
constexpr double kLitFraction = 0.5;
// Columns per piece of the spline, and the most pieces: the shape follows a lamp's colour and a
// spectrograph's throughput, never the pixels.
constexpr Eigen::Index kColumnsPerPiece = 40;
constexpr Eigen::Index kMostPieces = 24;
// Where the shape falls below this fraction of its largest value, it divides as that much.
constexpr double kLeastShape = 0.01;

double row_median(const Image& image, Eigen::Index row) {
  std::vector<double> values(image.row(row).begin(), image.row(row).end());
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle)));
}

// The least-squares cubic spline of `values` on uniform knots: `pieces` pieces over the samples.
Eigen::ArrayXd cubic_spline_fit(const Eigen::ArrayXd& values, Eigen::Index pieces) {
  const Eigen::Index count = values.size();
  const double span = static_cast<double>(std::max<Eigen::Index>(count - 1, 1));
  Eigen::MatrixXd design = Eigen::MatrixXd::Zero(count, pieces + 3);
  for (Eigen::Index i = 0; i < count; ++i) {
    const double u = static_cast<double>(i) / span * static_cast<double>(pieces);
    const Eigen::Index piece = std::min<Eigen::Index>(static_cast<Eigen::Index>(u), pieces - 1);
    const double t = u - static_cast<double>(piece);
    const double s = 1.0 - t;
    design(i, piece) = s * s * s / 6.0;
    design(i, piece + 1) = (3.0 * t * t * t - 6.0 * t * t + 4.0) / 6.0;
    design(i, piece + 2) = (-3.0 * t * t * t + 3.0 * t * t + 3.0 * t + 1.0) / 6.0;
    design(i, piece + 3) = t * t * t / 6.0;
  }
  const Eigen::VectorXd coefficients = design.colPivHouseholderQr().solve(values.matrix());
  return (design * coefficients).array();
}

}  // namespace

Eigen::ArrayXd compute_flat_shape(const Image& flat) {
  const Eigen::Index rows = flat.rows();
  const Eigen::Index columns = flat.cols();
  Eigen::ArrayXd shape = Eigen::ArrayXd::Ones(columns);
  if (rows == 0 || columns == 0) return shape;
  std::vector<double> levels(static_cast<std::size_t>(rows));
  for (Eigen::Index row = 0; row < rows; ++row) levels[static_cast<std::size_t>(row)] = row_median(flat, row);
  const double brightest = *std::max_element(levels.begin(), levels.end());
  if (!(brightest > 0.0) || !std::isfinite(brightest)) return shape;
  Eigen::ArrayXd mean = Eigen::ArrayXd::Zero(columns);
  int64_t lit = 0;
  for (Eigen::Index row = 0; row < rows; ++row) {
    if (!(levels[static_cast<std::size_t>(row)] >= kLitFraction * brightest)) continue;
    mean += flat.row(row).transpose();
    ++lit;
  }
  mean /= static_cast<double>(lit);
  const Eigen::Index pieces = std::clamp<Eigen::Index>(columns / kColumnsPerPiece, 1, kMostPieces);
  shape = columns >= 4 ? cubic_spline_fit(mean, pieces) : Eigen::ArrayXd::Constant(columns, mean.mean());
  const double largest = shape.maxCoeff();
  if (!(largest > 0.0) || !std::isfinite(largest)) return Eigen::ArrayXd::Ones(columns);
  return shape.max(kLeastShape * largest);
}

Image& normalize_flat(Image& flat) {
  const Eigen::ArrayXd shape = compute_flat_shape(flat);
  flat.rowwise() /= shape.transpose();
  return flat;
}

}  // namespace corvane
