// The reduction of one target: master offset, dark and flat from the sources its record names, written
// into the working folder, then every target exposure reduced into one integer plane.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/format.hpp"
#include "core/frame_name.hpp"
#include "core/run_stop.hpp"
#include "core/text.hpp"
#include "fitsio/fitsio.hpp"
#include "reduction/detail/frames.hpp"
#include "reduction/reduction.hpp"

namespace corvane {

namespace {

using reduction::detail::check_same_size;
using reduction::detail::dark_exposure_time;
using reduction::detail::FrameSeries;
using reduction::detail::neighbour_mean;
using reduction::detail::RowReduction;
using reduction::detail::SizeReference;
using reduction::detail::store_row;

// A source of count k >= 1 is the numbered frames 1 .. k; of count 0, one ready master file.
using Source = CalibrationSource;
bool is_series(const Source& source) { return source.count >= 1; }

// What the masters leave for the target frames.
struct Masters {
  std::string path;
  std::string ext;
  FrameLayout layout;
  std::optional<MasterFrame> offset;
  std::optional<MasterFrame> dark;
  std::optional<Image> flat;
  double dark_time = 0.0;
  // The offset's size is the reference of every later frame, with the messages of their kind. Without
  // an offset every frame is compared with the first one read, so that no mismatch reaches the arithmetic.
  SizeReference reference;
  bool offset_reference = false;
  FrameSeries series;  // the offset's frames, then the dark's in the same buffers
  Image plane;         // a plane of reals reused by the offset, the dark and the flat sum

  [[nodiscard]] std::string file(const std::string& name) const { return path + name + ext; }
  [[nodiscard]] std::string frame(const Source& source, int64_t number) const {
    return path + frame_name(source.name, source.frames, number);
  }
};

void check_size(Masters& masters, Eigen::Index rows, Eigen::Index columns, const std::string& file, const char* kind) {
  if (!masters.offset_reference) {
    check_same_size(masters.reference, rows, columns, file);
    return;
  }
  if (rows == masters.reference.rows && columns == masters.reference.columns) return;
  // Frames cut to sections of their own headers differ where the cards do: the file and the key say which.
  if (masters.layout.trim.used())
    stop(fmt::format("ERROR: {} holds {} x {} pixels after trim_section, the offset {} x {}.", file, columns, rows,
                     masters.reference.columns, masters.reference.rows));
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

const MasterFrame* pointer(const std::optional<MasterFrame>& master) { return master ? &*master : nullptr; }

void build_offset(const Source& source, Masters& masters, std::ostream& out) {
  if (!source.used()) return;
  if (!is_series(source)) {
    FitsImage master = load_fits_image(masters.path + source.name, masters.ext, masters.layout);
    check_same_size(masters.reference, master.image.rows(), master.image.cols(), masters.file(source.name));
    save_fits_image(masters.path + "_offset", master.image, master.header, masters.ext);
    out << "Offset:" << masters.file(source.name) << '\n';
    masters.offset.emplace(std::move(master.image));
  } else {
    out << "Offset processing...\n";
    FrameSeries& series = masters.series;
    series.restart();
    for (int64_t i = 1; i <= source.count; ++i) {
      dot(out);
      FrameSamples& frame = series.next();
      read_frame_samples(masters.frame(source, i), masters.ext, frame, masters.layout);
      check_same_size(masters.reference, frame.rows, frame.columns, masters.frame(source, i) + masters.ext);
    }
    series.median(masters.plane);
    save_fits_image(masters.path + "_offset", masters.plane, series.last().header, masters.ext);
    masters.offset = MasterFrame::from(masters.plane);
    out << '\n';
  }
  masters.offset_reference = true;
}

void build_dark(const Source& source, Masters& masters, std::ostream& out) {
  if (!source.used()) return;
  if (!is_series(source)) {
    const std::string file = masters.file(source.name);
    FitsImage master = load_fits_image(masters.path + source.name, masters.ext, masters.layout);
    check_size(masters, master.image.rows(), master.image.cols(), file, "dark");
    // A ready master dark is used as it stands: it is never offset-subtracted.
    save_fits_image(masters.path + "_dark", master.image, master.header, masters.ext);
    out << "Dark:" << file << '\n';
    masters.dark_time = dark_exposure_time(master.header, file);
    masters.dark.emplace(std::move(master.image));
    return;
  }
  out << "Dark processing...\n";
  FrameSeries& series = masters.series;
  series.restart();
  std::string last_file;
  for (int64_t i = 1; i <= source.count; ++i) {
    dot(out);
    last_file = masters.frame(source, i) + masters.ext;
    FrameSamples& frame = series.next();
    read_frame_samples(masters.frame(source, i), masters.ext, frame, masters.layout);
    check_size(masters, frame.rows, frame.columns, last_file, "dark");
  }
  const Header& last = series.last().header;
  Image& dark = masters.plane;
  series.median(dark);
  if (masters.offset) {
    std::vector<double> offset_row(static_cast<std::size_t>(dark.cols()));
    for (Eigen::Index row = 0; row < dark.rows(); ++row) {
      masters.offset->row(row, offset_row.data());
      dark.row(row) -= Eigen::Map<const Eigen::ArrayXd>(offset_row.data(), dark.cols()).transpose();
    }
  }
  save_fits_image(masters.path + "_dark", dark, last, masters.ext);
  masters.dark_time = dark_exposure_time(last, last_file);
  masters.dark = MasterFrame::from(dark);
  out << '\n';
}

// A flat whose mean is 0 (all zeros, or shifted off the frame) or not a number would turn every
// divided frame into zeros or NaN, and the run would stop later on a message that says nothing of it.
void check_flat_mean(const Image& flat, const std::string& file) {
  const double mean = flat.mean();
  if (std::isfinite(mean) && mean != 0.0) return;
  stop(fmt::format("ERROR: the master flat {} has a mean of {}: it cannot divide the frames.", file, shortest(mean)));
}

// With normalisation on, the master flat loses its spectral shape before it is written and used.
void normalize(Image& flat, bool normalization, std::ostream& out) {
  if (!normalization) return;
  out << "Flat-field normalization...\n";
  normalize_flat(flat);
}

void build_flat(const Source& source, double flat_shift, bool normalization, Masters& masters, std::ostream& out) {
  if (!source.used()) return;
  if (!is_series(source)) {
    const std::string file = masters.file(source.name);
    FitsImage master = load_fits_image(masters.path + source.name, masters.ext, masters.layout);
    check_size(masters, master.image.rows(), master.image.cols(), file, "flat");
    // A ready master flat is neither reduced nor shifted.
    normalize(master.image, normalization, out);
    save_fits_image(masters.path + "_flat", master.image, master.header, masters.ext);
    out << "Flat-field:" << file << '\n';
    check_flat_mean(master.image, file);
    masters.flat = std::move(master.image);
    return;
  }
  out << "Flat processing...\n";
  Image sum = std::move(masters.plane);
  FrameSamples frame;
  for (int64_t i = 1; i <= source.count; ++i) {
    dot(out);
    const std::string file = masters.frame(source, i) + masters.ext;
    read_frame_samples(masters.frame(source, i), masters.ext, frame, masters.layout);
    check_size(masters, frame.rows, frame.columns, file, "flat");
    const double coefficient = masters.dark ? exposure_time(frame.header, file) / masters.dark_time : 0.0;
    if (i == 1) sum.resize(frame.rows, frame.columns);
    RowReduction reduction(pointer(masters.offset), pointer(masters.dark), coefficient, nullptr, false, frame.columns);
    std::vector<double> samples(static_cast<std::size_t>(frame.columns));
    for (Eigen::Index row = 0; row < frame.rows; ++row) {
      double* target = i == 1 ? &sum(row, 0) : samples.data();
      frame.row(row, target);
      reduction.subtract(target, row);
      if (i > 1) sum.row(row) += Eigen::Map<const Eigen::ArrayXd>(samples.data(), frame.columns).transpose();
    }
  }
  sum /= static_cast<double>(source.count);
  masters.flat = std::move(sum);
  out << '\n';
  if (flat_shift != 0.0) {
    out << "\nFlat-field shifting...\n";
    masters.flat = compute_shifted_flat_memory(*masters.flat, flat_shift, 0.0);
  }
  normalize(*masters.flat, normalization, out);
  save_fits_image(masters.path + "_flat", *masters.flat, frame.header, masters.ext);
  check_flat_mean(*masters.flat, masters.file("_flat"));
}

// The positions of a dark map whose samples exceed the hot-pixel threshold: the same for every
// frame, so found once, as one bit a pixel (a threshold under the dark's level makes every pixel
// hot). Those on the border are counted but have no eight neighbours to replace them.
class HotPixels {
 public:
  HotPixels() = default;
  HotPixels(const MasterFrame& map, double threshold)
      : words_((map.cols() + 63) / 64), bits_(static_cast<std::size_t>(map.rows() * words_), 0) {
    const Eigen::Index rows = map.rows();
    const Eigen::Index columns = map.cols();
    std::vector<double> row(static_cast<std::size_t>(columns));
    for (Eigen::Index y = 0; y < rows; ++y) {
      map.row(y, row.data());
      for (Eigen::Index x = 0; x < columns; ++x) {
        if (!(row[static_cast<std::size_t>(x)] > threshold)) continue;
        ++count_;
        if (x > 0 && x < columns - 1 && y > 0 && y < rows - 1)
          bits_[static_cast<std::size_t>(y * words_ + x / 64)] |= uint64_t{1} << (x % 64);
      }
    }
  }
  [[nodiscard]] int64_t count() const { return count_; }

  // Replaces the hot pixels of inner row y by the mean of their eight neighbours as they stand, in
  // row-major order, as remove_hot_pixels does: `line(r)` gives row r, for r of y − 1 up to y + 1.
  template <class Line>
  void repair_row(Eigen::Index y, Line&& line) const {
    const double* above = line(y - 1);
    double* here = line(y);
    const double* below = line(y + 1);
    for (Eigen::Index word = 0; word < words_; ++word) {
      for (uint64_t bits = bits_[static_cast<std::size_t>(y * words_ + word)]; bits != 0; bits &= bits - 1) {
        const Eigen::Index x = word * 64 + __builtin_ctzll(bits);
        here[x] = neighbour_mean(above, here, below, x);
      }
    }
  }

 private:
  Eigen::Index words_ = 0;  // a row's words
  std::vector<uint64_t> bits_;
  int64_t count_ = 0;
};

// Adds a stored row to the planes' sum, wrapping in 32 bits.
void add_to_sum(const int32_t* row, int32_t* sum, Eigen::Index columns) {
  for (Eigen::Index c = 0; c < columns; ++c)
    sum[c] = static_cast<int32_t>(static_cast<uint32_t>(sum[c]) + static_cast<uint32_t>(row[c]));
}

// One target frame reduced into `plane` with its hot pixels replaced after the subtraction and before
// the division, three rows at a time: a row is repaired once the row below it is subtracted, and
// divided and stored once the row below it is repaired, when nothing can read it any more.
void reduce_repairing(const FrameSamples& frame, RowReduction& reduction, const HotPixels& hot, ImageI& plane,
                      ImageI& sum, const std::string& file) {
  const Eigen::Index rows = frame.rows;
  const Eigen::Index columns = frame.columns;
  std::array<std::vector<double>, 3> window;
  for (std::vector<double>& line : window) line.resize(static_cast<std::size_t>(columns));
  const auto line = [&](Eigen::Index r) { return window[static_cast<std::size_t>(r % 3)].data(); };
  const auto finish = [&](Eigen::Index r) {
    reduction.divide(line(r), r);
    store_row(line(r), &plane(r, 0), columns, r, file, &reduction);
    add_to_sum(&plane(r, 0), &sum(r, 0), columns);
  };
  for (Eigen::Index r = 0; r < rows; ++r) {
    frame.row(r, line(r));
    reduction.subtract(line(r), r);
    if (r >= 2) {
      hot.repair_row(r - 1, line);
      finish(r - 2);
    }
  }
  for (Eigen::Index r = std::max<Eigen::Index>(rows - 2, 0); r < rows; ++r) finish(r);
}

// The masters as their files now hold them (floats), for the lamp frames. Offsets and darks of camera
// frames are floats exactly, so they are shared with the target's own. With `share_flat` the lamp
// frames will divide by the target frames' flat, rounded as they use it: only the two means of the
// rounded flat are taken now, into `flat_means`; otherwise the lamp division is made of the rounded flat.
LampMasters lamp_masters(Masters& masters, bool share_flat, std::optional<std::array<double, 2>>& flat_means) {
  LampMasters lamp;
  auto rounded = [](std::optional<MasterFrame>& master, std::optional<MasterFrame>& into) {
    if (!master) return;
    into = master->single() ? std::move(*master) : MasterFrame::rounded(master->image());
  };
  rounded(masters.offset, lamp.offset);
  rounded(masters.dark, lamp.dark);
  if (masters.flat) {
    Image rounded = masters.flat->cast<float>().cast<double>();
    if (share_flat) {
      flat_means = FlatDivision::means(rounded);
    } else {
      lamp.flat.emplace(std::move(rounded));
    }
  }
  lamp.dark_time = masters.dark_time;
  lamp.layout = masters.layout;
  if (lamp.offset || lamp.dark || masters.flat)
    lamp.reference_file = masters.file(lamp.offset ? "_offset" : lamp.dark ? "_dark" : "_flat");
  return lamp;
}

}  // namespace

bool CalibrationSource::used() const { return to_lower(name) != "none"; }

ReducedTarget preprocessing(const TargetFrames& frames, std::ostream& out) {
  const std::string& target_name = frames.target_name;
  const int64_t target_number = frames.target_count;
  const Source target{target_name, target_number, frames.target_frames};
  const std::string& fits_ext = frames.fits_ext;
  check_counts(target_name, target_number, {frames.offset, frames.dark, frames.flat});

  Masters masters;
  masters.path = frames.path;
  masters.ext = fits_ext;
  masters.layout = frames.layout;
  build_offset(frames.offset, masters, out);
  build_dark(frames.dark, masters, out);
  masters.series = FrameSeries();  // its buffers are not needed any more
  build_flat(frames.flat, frames.flat_shift, frames.flat_normalization, masters, out);

  ReducedTarget result;
  // Offsets and darks that are floats exactly serve both the lamp frames and the target frames.
  const bool offset_shared = !masters.offset || masters.offset->single();
  const bool dark_shared = !masters.dark || masters.dark->single();
  // When the target frames are divided by the flat, the lamp frames take the same flat afterwards,
  // rounded as they use it, rather than a rounded copy held beside it.
  const bool target_division = masters.flat && frames.flat_divides_targets;
  std::optional<std::array<double, 2>> lamp_flat_means;
  result.lamp_masters = std::make_unique<LampMasters>(lamp_masters(masters, target_division, lamp_flat_means));
  const MasterFrame* offset_master = offset_shared ? pointer(result.lamp_masters->offset) : pointer(masters.offset);
  const MasterFrame* dark_master = dark_shared ? pointer(result.lamp_masters->dark) : pointer(masters.dark);
  std::optional<FlatDivision> division;
  if (target_division) division.emplace(std::move(*masters.flat));
  masters.flat.reset();
  // The hot pixels of the dark map are found once, for every frame.
  const bool hot_from_dark = dark_master != nullptr && frames.hot_pixels != 0;
  const HotPixels hot = hot_from_dark ? HotPixels(*dark_master, static_cast<double>(frames.hot_pixels)) : HotPixels();
  if (hot_from_dark) result.hot_pixel_count = hot.count();

  result.stack.hold_at_most(frames.held_planes, frames.path);
  result.stack.reserve(std::min<std::size_t>(static_cast<std::size_t>(target_number), frames.held_planes));
  result.headers.reserve(static_cast<std::size_t>(target_number));
  out << "Target processing...\n";
  FrameSamples frame;
  Image whole;
  for (int64_t i = 1; i <= target_number; ++i) {
    dot(out);
    const std::string file = masters.frame(target, i) + fits_ext;
    read_frame_samples(masters.frame(target, i), fits_ext, frame, masters.layout);
    check_size(masters, frame.rows, frame.columns, file, "target");
    result.headers.push_back(frame.header);
    double coefficient = 0.0;
    if (dark_master != nullptr) {
      coefficient = exposure_time(frame.header, file) / masters.dark_time;
      if (i == 1) result.dark_coefficient = coefficient;
    }
    RowReduction reduction(offset_master, dark_master, coefficient, division ? &*division : nullptr, i == 1,
                           frame.columns);
    ImageI& plane = result.stack.emplace_back(frame.rows, frame.columns);
    ImageI& sum = result.plane_sum;
    if (i == 1) sum = ImageI::Zero(frame.rows, frame.columns);
    if (frames.hot_pixels2 == 0 && !hot_from_dark) {
      for (Eigen::Index row = 0; row < frame.rows; ++row) {
        reduction.reduce_row(frame, row, &plane(row, 0), file);
        add_to_sum(&plane(row, 0), &sum(row, 0), frame.columns);
      }
      continue;
    }
    if (frames.hot_pixels2 == 0) {
      reduce_repairing(frame, reduction, hot, plane, sum, file);
      continue;
    }
    // The raw threshold judges each pixel on the frame's own raw values, offset level included:
    // the whole frame is needed at once.
    whole.resize(frame.rows, frame.columns);
    for (Eigen::Index row = 0; row < frame.rows; ++row) frame.row(row, &whole(row, 0));
    (void)remove_hot_pixels(whole, whole, static_cast<double>(frames.hot_pixels2));
    for (Eigen::Index row = 0; row < frame.rows; ++row) reduction.subtract(&whole(row, 0), row);
    if (hot_from_dark) {
      for (Eigen::Index y = 1; y + 1 < frame.rows; ++y) hot.repair_row(y, [&](Eigen::Index r) { return &whole(r, 0); });
    }
    for (Eigen::Index row = 0; row < frame.rows; ++row) {
      reduction.divide(&whole(row, 0), row);
      store_row(&whole(row, 0), &plane(row, 0), frame.columns, row, file, &reduction);
      add_to_sum(&plane(row, 0), &sum(row, 0), frame.columns);
    }
  }
  out << '\n';
  if (lamp_flat_means) result.lamp_masters->flat.emplace(std::move(*division).rounded(*lamp_flat_means));
  return result;
}

}  // namespace corvane
