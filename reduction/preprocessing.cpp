// The reduction of one target: master offset, dark and flat from the sources its record names, written
// into the working folder, then every target exposure reduced into one integer plane.
#include <fmt/format.h>

#include <optional>
#include <ostream>
#include <string>

#include "core/run_stop.hpp"
#include "core/text.hpp"
#include "fitsio/fitsio.hpp"
#include "reduction/detail/frames.hpp"
#include "reduction/reduction.hpp"

namespace corvane {

namespace {

using reduction::detail::check_same_size;
using reduction::detail::dark_exposure_time;
using reduction::detail::FlatDivision;
using reduction::detail::FrameSeries;
using reduction::detail::SizeReference;
using reduction::detail::subtract_masters;
using reduction::detail::to_plane;

// A source of count k >= 1 is the numbered frames 1 .. k; of count 0, one ready master file.
using Source = CalibrationSource;
bool is_series(const Source& source) { return source.count >= 1; }

// What the masters leave for the target frames.
struct Masters {
  std::string path;
  std::string ext;
  std::optional<Image> offset;
  std::optional<Image> dark;
  std::optional<Image> flat;
  double dark_time = 0.0;
  // The offset's size is the reference of every later frame, with the messages of their kind. Without
  // an offset every frame is compared with the first one read, so that no mismatch reaches the arithmetic.
  SizeReference reference;
  bool offset_reference = false;

  [[nodiscard]] std::string file(const std::string& name) const { return path + name + ext; }
  [[nodiscard]] std::string frame(const std::string& name, int64_t number) const {
    return path + name + std::to_string(number);
  }
};

void check_size(Masters& masters, const Image& image, const std::string& file, const char* kind) {
  if (!masters.offset_reference) {
    check_same_size(masters.reference, image, file);
    return;
  }
  if (image.rows() != masters.reference.rows || image.cols() != masters.reference.columns)
    stop(fmt::format("ERROR: incompatible images size ({}).", kind));
}

void check_counts(const std::string& target_name, int64_t target_number, const std::vector<Source>& sources) {
  if (target_number < 1)
    stop(fmt::format("ERROR: {} has a frame count of {}: at least 1 is needed.", target_name, target_number));
  for (const Source& source : sources) {
    if (source.used() && source.count < 0)
      stop(fmt::format("ERROR: {} has a negative frame count ({}).", source.name, source.count));
  }
}

void dot(std::ostream& out) { out << '.' << std::flush; }

void build_offset(const Source& source, Masters& masters, std::ostream& out) {
  if (!source.used()) return;
  if (!is_series(source)) {
    FitsImage master = load_fits_image(masters.path + source.name, masters.ext);
    check_same_size(masters.reference, master.image, masters.file(source.name));
    save_fits_image(masters.path + "_offset", master.image, master.header, masters.ext);
    out << "Offset:" << masters.file(source.name) << '\n';
    masters.offset = std::move(master.image);
  } else {
    out << "Offset processing...\n";
    FrameSeries series;
    FitsImage frame;
    for (int64_t i = 1; i <= source.count; ++i) {
      dot(out);
      read_fits_image(masters.frame(source.name, i), masters.ext, frame);
      check_same_size(masters.reference, frame.image, masters.frame(source.name, i) + masters.ext);
      series.add(frame.image);
    }
    masters.offset = series.median();
    save_fits_image(masters.path + "_offset", *masters.offset, frame.header, masters.ext);
    out << '\n';
  }
  masters.offset_reference = true;
}

void build_dark(const Source& source, Masters& masters, std::ostream& out) {
  if (!source.used()) return;
  if (!is_series(source)) {
    const std::string file = masters.file(source.name);
    FitsImage master = load_fits_image(masters.path + source.name, masters.ext);
    check_size(masters, master.image, file, "dark");
    // A ready master dark is used as it stands: it is never offset-subtracted.
    save_fits_image(masters.path + "_dark", master.image, master.header, masters.ext);
    out << "Dark:" << file << '\n';
    masters.dark_time = dark_exposure_time(master.header, file);
    masters.dark = std::move(master.image);
    return;
  }
  out << "Dark processing...\n";
  FrameSeries series;
  FitsImage frame;
  std::string last_file;
  for (int64_t i = 1; i <= source.count; ++i) {
    dot(out);
    last_file = masters.frame(source.name, i) + masters.ext;
    read_fits_image(masters.frame(source.name, i), masters.ext, frame);
    check_size(masters, frame.image, last_file, "dark");
    series.add(frame.image);
  }
  masters.dark = series.median();
  if (masters.offset) *masters.dark -= *masters.offset;
  save_fits_image(masters.path + "_dark", *masters.dark, frame.header, masters.ext);
  masters.dark_time = dark_exposure_time(frame.header, last_file);
  out << '\n';
}

void build_flat(const Source& source, double flat_shift, Masters& masters, std::ostream& out) {
  if (!source.used()) return;
  if (!is_series(source)) {
    const std::string file = masters.file(source.name);
    FitsImage master = load_fits_image(masters.path + source.name, masters.ext);
    check_size(masters, master.image, file, "flat");
    // A ready master flat is neither reduced nor shifted.
    save_fits_image(masters.path + "_flat", master.image, master.header, masters.ext);
    out << "Flat-field:" << file << '\n';
    masters.flat = std::move(master.image);
    return;
  }
  out << "Flat processing...\n";
  Image sum;
  FitsImage frame;
  for (int64_t i = 1; i <= source.count; ++i) {
    dot(out);
    const std::string file = masters.frame(source.name, i) + masters.ext;
    read_fits_image(masters.frame(source.name, i), masters.ext, frame);
    check_size(masters, frame.image, file, "flat");
    const double coefficient = masters.dark ? exposure_time(frame.header, file) / masters.dark_time : 0.0;
    subtract_masters(frame.image, masters.offset ? &*masters.offset : nullptr, masters.dark ? &*masters.dark : nullptr,
                     coefficient);
    if (i == 1) {
      sum = frame.image;
    } else {
      sum += frame.image;
    }
  }
  masters.flat = sum / static_cast<double>(source.count);
  out << '\n';
  if (flat_shift != 0.0) {
    out << "\nFlat-field shifting...\n";
    masters.flat = compute_shifted_flat_memory(*masters.flat, flat_shift, 0.0);
  }
  save_fits_image(masters.path + "_flat", *masters.flat, frame.header, masters.ext);
}

}  // namespace

bool CalibrationSource::used() const { return to_lower(name) != "none"; }

ReducedTarget preprocessing(const TargetFrames& frames, std::ostream& out) {
  const std::string& path = frames.path;
  const std::string& target_name = frames.target_name;
  const int64_t target_number = frames.target_count;
  const Source& dark = frames.dark;
  const Source& offset = frames.offset;
  const Source& flat = frames.flat;
  const int64_t flat_mode = frames.flat_mode;
  const int64_t hot_pixels = frames.hot_pixels;
  const int64_t hot_pixels2 = frames.hot_pixels2;
  const double flat_shift = frames.flat_shift;
  const std::string& fits_ext = frames.fits_ext;
  check_counts(target_name, target_number, {offset, dark, flat});

  Masters masters;
  masters.path = path;
  masters.ext = fits_ext;
  build_offset(offset, masters, out);
  build_dark(dark, masters, out);
  build_flat(flat, flat_shift, masters, out);

  const Image* offset_master = masters.offset ? &*masters.offset : nullptr;
  const Image* dark_master = masters.dark ? &*masters.dark : nullptr;
  std::optional<FlatDivision> division;
  if (masters.flat && flat_mode == 0) division.emplace(std::move(*masters.flat));

  ReducedTarget result;
  result.stack.reserve(static_cast<std::size_t>(target_number));
  result.headers.reserve(static_cast<std::size_t>(target_number));
  out << "Target processing...\n";
  FitsImage frame;
  for (int64_t i = 1; i <= target_number; ++i) {
    dot(out);
    const std::string file = masters.frame(target_name, i) + fits_ext;
    read_fits_image(masters.frame(target_name, i), fits_ext, frame);
    check_size(masters, frame.image, file, "target");
    result.headers.push_back(frame.header);
    // The raw threshold picks pixels on the raw values, offset level included.
    if (hot_pixels2 != 0) (void)remove_hot_pixels(frame.image, frame.image, static_cast<double>(hot_pixels2));
    double coefficient = 0.0;
    if (dark_master != nullptr) {
      coefficient = exposure_time(frame.header, file) / masters.dark_time;
      if (i == 1) result.dark_coefficient = coefficient;
    }
    subtract_masters(frame.image, offset_master, dark_master, coefficient);
    if (dark_master != nullptr && hot_pixels != 0)
      result.hot_pixel_count = remove_hot_pixels(frame.image, *dark_master, static_cast<double>(hot_pixels));
    if (division) division->apply(frame.image);
    result.stack.push_back(to_plane(frame.image, file));
  }
  out << '\n';
  return result;
}

}  // namespace corvane
