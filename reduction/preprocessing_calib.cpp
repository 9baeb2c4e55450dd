// The reduction of a target's lamp exposures with the master frames its target reduction wrote.
#include <optional>
#include <ostream>
#include <string>

#include "fitsio/fitsio.hpp"
#include "reduction/detail/frames.hpp"
#include "reduction/reduction.hpp"

namespace corvane {

using reduction::detail::check_same_size;
using reduction::detail::dark_exposure_time;
using reduction::detail::FlatDivision;
using reduction::detail::SizeReference;
using reduction::detail::subtract_masters;
using reduction::detail::to_plane;

ReducedLamp preprocessing_calib(const std::string& path, const std::string& calib_name, int64_t calib_number,
                                const std::string& dark_name, const std::string& offset_name,
                                const std::string& flat_name, bool flag_dark, bool flag_offset, bool flag_flat,
                                const std::string& fits_ext, std::ostream& out) {
  // The flags alone decide which masters are read: a master left in the folder by an earlier target
  // whose flag is off is not looked at. Every image, masters included, must have one size.
  SizeReference reference;
  std::optional<Image> offset;
  std::optional<Image> dark;
  std::optional<FlatDivision> division;
  double dark_time = 0.0;
  if (flag_offset) {
    FitsImage master = load_fits_image(path + offset_name, fits_ext);
    check_same_size(reference, master.image, path + offset_name + fits_ext);
    offset = std::move(master.image);
  }
  if (flag_dark) {
    const std::string file = path + dark_name + fits_ext;
    FitsImage master = load_fits_image(path + dark_name, fits_ext);
    check_same_size(reference, master.image, file);
    dark_time = dark_exposure_time(master.header, file);
    dark = std::move(master.image);
  }
  if (flag_flat) {
    FitsImage master = load_fits_image(path + flat_name, fits_ext);
    check_same_size(reference, master.image, path + flat_name + fits_ext);
    division.emplace(std::move(master.image));
  }
  out << "Processing calibration...\n";

  ReducedLamp result;
  for (int64_t i = 1; i <= calib_number; ++i) {
    const std::string base = path + calib_name + std::to_string(i);
    const std::string file = base + fits_ext;
    FitsImage frame = load_fits_image(base, fits_ext);
    check_same_size(reference, frame.image, file);
    result.headers.push_back(frame.header);
    const double coefficient = dark ? exposure_time(frame.header, file) / dark_time : 0.0;
    subtract_masters(frame.image, offset ? &*offset : nullptr, dark ? &*dark : nullptr, coefficient);
    // Lamp frames are divided by the flat whatever the flat mode.
    if (division) division->apply(frame.image);
    result.stack.push_back(to_plane(frame.image, file));
  }
  return result;
}

}  // namespace corvane
