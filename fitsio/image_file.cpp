#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/files.hpp"
#include "core/run_stop.hpp"
#include "fitsio/detail/fits_file.hpp"
#include "fitsio/detail/frame_layout.hpp"
#include "fitsio/fitsio.hpp"

namespace corvane {

using fitsio::detail::ReadFile;

namespace {

// Two axes, or three whose last has one plane: the first NAXIS1 × NAXIS2 samples are the image.
// An axis of length 0 is valid FITS (a header with no data) but leaves no image to reduce.
void check_image_axes(const std::vector<long>& axes, const std::string& file, int hdu) {
  const std::string where = hdu == 0 ? "its primary header" : fmt::format("the header of its HDU {}", hdu);
  const std::string array = hdu == 0 ? "a primary array" : fmt::format("an array in HDU {}", hdu);
  if (axes.empty()) stop(fmt::format("ERROR: {} has no NAXIS1 in {}.", file, where));
  if (axes.size() == 1) stop(fmt::format("ERROR: {} has no NAXIS2 in {}.", file, where));
  if (axes.size() > 3 || (axes.size() == 3 && axes[2] != 1))
    stop(fmt::format("ERROR: {} holds {} of {} samples, not a 2-D image.", file, array,
                     fitsio::detail::shape_text(axes)));
  if (axes[0] <= 0 || axes[1] <= 0)
    stop(fmt::format("ERROR: {} holds an empty {} of {} samples.", file, hdu == 0 ? "primary array" : "array",
                     fitsio::detail::shape_text(axes)));
}

}  // namespace

void FrameSamples::row(Eigen::Index r, double* out) const {
  if (scaled.size() != 0) {
    std::copy_n(&scaled(r, 0), columns, out);
  } else {
    fitsio::detail::scale_16bit(stored.data() + r * columns, out, columns, scale, zero);
  }
}

void read_frame_samples(const std::string& image_name, const std::string& fits_ext, FrameSamples& into,
                        const FrameLayout& layout) {
  const std::string file = image_name + fits_ext;
  file_exist(file);
  ReadFile in(file, fmt::format("ERROR: Image {} not found.", file));
  Header header = fitsio::detail::open_image_hdu(in, layout, file);
  const std::vector<long> axes = in.axes();
  check_image_axes(axes, file, in.hdu());
  const fitsio::detail::FrameGeometry geometry = fitsio::detail::frame_geometry(header, layout, axes, file);
  const long long count = static_cast<long long>(axes[0]) * axes[1];
  if (!geometry.plain()) {
    // Cut, freed of its bias and turned as it is read.
    fitsio::detail::read_arranged(in, axes, geometry, into);
    fitsio::detail::describe_arranged(header, geometry, into.rows, into.columns);
    into.header = std::move(header);
    return;
  }
  // FITS stores NAXIS1 fastest, which is the order of a row-major image of NAXIS2 rows.
  into.rows = axes[1];
  into.columns = axes[0];
  // A camera frame's 16-bit samples are kept as stored and scaled by the program as they are used,
  // several times faster than the library's own conversion to reals.
  if (in.read_stored_16bit(into.stored, count, into.scale, into.zero)) {
    into.scaled.resize(0, 0);
  } else {
    into.stored.clear();
    into.scaled.resize(into.rows, into.columns);
    in.read_samples(into.scaled.data(), count);
  }
  into.header = std::move(header);
}

std::optional<std::array<int64_t, 2>> image_size(const std::string& image_name, const std::string& fits_ext,
                                                 const FrameLayout& layout) {
  const std::string file = image_name + fits_ext;
  if (!path_exists(file)) return std::nullopt;
  try {
    ReadFile in(file, "");
    (void)fitsio::detail::open_image_hdu(in, layout, file);
    const std::vector<long> axes = in.axes();
    if (axes.size() < 2) return std::nullopt;
    return std::array<int64_t, 2>{axes[1], axes[0]};
  } catch (const RunStop&) {
    return std::nullopt;
  }
}

FitsImage load_fits_image(const std::string& image_name, const std::string& fits_ext, const FrameLayout& layout) {
  FrameSamples frame;
  read_frame_samples(image_name, fits_ext, frame, layout);
  FitsImage result;
  result.header = std::move(frame.header);
  if (frame.scaled.size() != 0) {
    result.image = std::move(frame.scaled);
  } else {
    result.image.resize(frame.rows, frame.columns);
    for (Eigen::Index row = 0; row < frame.rows; ++row) frame.row(row, &result.image(row, 0));
  }
  return result;
}

void save_fits_image(const std::string& image_name, const Image& data, const Header& hdr, const std::string& fits_ext) {
  fitsio::detail::write_primary(image_name + fits_ext, data.data(),
                                {static_cast<long>(data.cols()), static_cast<long>(data.rows())}, hdr);
}

void save_fits_plane(const std::string& image_name, const ImageI& data, const Header& hdr,
                     const std::string& fits_ext) {
  fitsio::detail::write_primary(image_name + fits_ext, data.data(),
                                {static_cast<long>(data.cols()), static_cast<long>(data.rows())}, hdr);
}

}  // namespace corvane
