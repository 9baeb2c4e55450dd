// The reduction of a target's lamp exposures with the master frames its target reduction made.
#include <optional>
#include <ostream>
#include <string>

#include "core/frame_name.hpp"
#include "core/plane_sum.hpp"
#include "fitsio/fitsio.hpp"
#include "reduction/detail/frames.hpp"
#include "reduction/reduction.hpp"

namespace corvane {

using reduction::detail::check_same_size;
using reduction::detail::dark_exposure_time;
using reduction::detail::RowReduction;
using reduction::detail::SizeReference;
using reduction::detail::store_row;

ImageI preprocessing_calib(const std::string& path, const std::string& calib_name, int64_t calib_number,
                           const LampMasters& masters, const std::string& fits_ext, std::ostream& out,
                           const std::function<void(ImageI& plane, int64_t number, const Header& header)>& each_plane,
                           const std::vector<std::string>& calib_frames) {
  out << "Processing calibration...\n";
  // Every lamp frame must have the masters' size, or without masters the first frame's.
  SizeReference reference;
  const MasterFrame* size_master = masters.offset ? &*masters.offset : masters.dark ? &*masters.dark : nullptr;
  if (size_master != nullptr) {
    check_same_size(reference, size_master->rows(), size_master->cols(), masters.reference_file);
  } else if (masters.flat) {
    check_same_size(reference, masters.flat->flat().rows(), masters.flat->flat().cols(), masters.reference_file);
  }
  FrameSamples frame;
  std::optional<PlaneSum> sum;
  ImageI plane;                      // the whole plane, for each_plane
  std::vector<int32_t> reduced_row;  // without it, one row at a time
  for (int64_t i = 1; i <= calib_number; ++i) {
    const std::string base = path + frame_name(calib_name, calib_frames, i);
    const std::string file = base + fits_ext;
    read_frame_samples(base, fits_ext, frame, masters.layout);
    check_same_size(reference, frame.rows, frame.columns, file);
    if (!sum) sum.emplace(frame.rows, frame.columns);
    const double coefficient = masters.dark ? exposure_time(frame.header, file) / masters.dark_time : 0.0;
    // Lamp frames are divided by the flat whatever the flat mode.
    RowReduction reduction(masters.offset ? &*masters.offset : nullptr, masters.dark ? &*masters.dark : nullptr,
                           coefficient, masters.flat ? &*masters.flat : nullptr, i == 1, frame.columns);
    if (!each_plane) {
      reduced_row.resize(static_cast<std::size_t>(frame.columns));
      for (Eigen::Index row = 0; row < frame.rows; ++row) {
        reduction.reduce_row(frame, row, reduced_row.data(), file);
        sum->add_row(row, reduced_row.data());
      }
      continue;
    }
    plane.resize(frame.rows, frame.columns);
    for (Eigen::Index row = 0; row < frame.rows; ++row) reduction.reduce_row(frame, row, &plane(row, 0), file);
    each_plane(plane, i, frame.header);
    sum->add(plane);
  }
  if (!sum) return ImageI();  // no frame: the batch check asks for at least one
  return std::move(*sum).total("lamp");
}

}  // namespace corvane
