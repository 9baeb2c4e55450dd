#include <algorithm>
#include <cmath>
#include <vector>

#include "core/gaussian_filter.hpp"
#include "core/interpolate.hpp"
#include "fitsio/fitsio.hpp"
#include "reduction/reduction.hpp"

namespace corvane {

namespace {

// Mean of the flat over the central zone; NaN when the zone is empty.
double zone_mean(const Image& flat, const Zone& zone) {
  const Eigen::Index rows = zone.row_end - zone.row_begin;
  const Eigen::Index columns = zone.column_end - zone.column_begin;
  if (rows <= 0 || columns <= 0) return std::nan("");
  return flat.block(zone.row_begin, zone.column_begin, rows, columns).mean();
}

}  // namespace

Zone central_zone(Eigen::Index rows, Eigen::Index columns) {
  const double cx = static_cast<double>(columns) / 2.0;
  const double cy = static_cast<double>(rows) / 2.0;
  // static_cast truncates toward zero, the int() of the zone rule.
  return Zone{static_cast<Eigen::Index>(cy - 0.07 * static_cast<double>(rows)),
              static_cast<Eigen::Index>(cy + 0.07 * static_cast<double>(rows)),
              static_cast<Eigen::Index>(cx - 0.1 * static_cast<double>(columns)),
              static_cast<Eigen::Index>(cx + 0.1 * static_cast<double>(columns))};
}

Image& horizontal_shift_one(Image& image, double shift, const std::string& mode) {
  check_interpolation_kind(mode);
  std::vector<double> old_row(static_cast<std::size_t>(image.cols()));
  for (Eigen::Index row = 0; row < image.rows(); ++row) {
    // The old row is read whole before the row is rewritten.
    std::copy_n(image.row(row).data(), image.cols(), old_row.data());
    shift_line(old_row.data(), image.row(row).data(), image.cols(), shift);
  }
  return image;
}

ImageI& horizontal_shift_one(ImageI& image, double shift, const std::string& mode) {
  check_interpolation_kind(mode);
  shift_plane_rows(image, Eigen::ArrayXd::Constant(image.rows(), shift));
  return image;
}

Image compute_shifted_flat_memory(const Image& flat, double shift_value, double sigma_filter) {
  const double mean = zone_mean(flat, central_zone(flat.rows(), flat.cols()));
  // Without smoothing S is the flat itself: no copy of it is made.
  const bool smoothed = gaussian_kernel(sigma_filter).size() > 1;
  const Image smooth_storage = smoothed ? gaussian_filter(flat, sigma_filter) : Image();
  const Image& smooth = smoothed ? smooth_storage : flat;
  Image result = smooth;  // becomes S′, then S′ × R / m in place
  horizontal_shift_one(result, shift_value, "linear");

  // The steps S′ × (m × flat / S) / m are kept as they are (m cancels only up to rounding); where
  // m cannot divide, the form they reduce to is used. Where S is 0 the ratio is undefined and the
  // sample carries no flat information: it becomes 0, which the target reduction treats as 1.
  const bool use_mean = std::isfinite(mean) && mean != 0.0;
  double* out = result.data();
  for (Eigen::Index i = 0; i < flat.size(); ++i) {
    const double s = smooth.data()[i];
    const double f = flat.data()[i];
    if (s == 0.0) {
      out[i] = 0.0;
    } else if (use_mean) {
      out[i] = out[i] * (mean * f / s) / mean;
    } else {
      out[i] = out[i] * f / s;
    }
  }
  return result;
}

void compute_shifted_flat_file(const std::string& path, const std::string& flat_in, const std::string& flat_out,
                               const std::string& fits_ext, double shift_value, double sigma_filter) {
  const FitsImage flat = load_fits_image(path + flat_in, fits_ext);
  save_fits_image(path + flat_out, compute_shifted_flat_memory(flat.image, shift_value, sigma_filter), flat.header,
                  fits_ext);
}

}  // namespace corvane
