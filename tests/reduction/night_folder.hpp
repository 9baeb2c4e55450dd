#pragma once
// A working folder of tiny frames for the reduction tests, and a batch record with plain defaults.

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "fitsio/fitsio.hpp"
#include "reduction/reduction.hpp"
#include "support/test_support.hpp"

namespace corvane::testing {

/// The frames and parameters of one target, as a batch record and the configuration give them.
struct Record {
  std::string target = "star";
  int64_t targets = 1;
  std::string dark = "none";
  int64_t darks = 0;
  std::string offset = "none";
  int64_t offsets = 0;
  std::string flat = "none";
  int64_t flats = 0;
  bool flat_divides_targets = true;
  int64_t hot_pixels = 0;
  int64_t hot_pixels2 = 0;
  double flat_shift = 0.0;
};

class NightFolder {
 public:
  /// Writes {folder}{name}.fits with an EXPTIME card (none when exptime is negative).
  void frame(const std::string& name, const Image& image, double exptime = 10.0) const {
    Header header;
    if (exptime >= 0.0) header.set("EXPTIME", exptime);
    save_fits_image(path() + name, image, header, ".fits");
  }
  [[nodiscard]] Image read(const std::string& name) const { return load_fits_image(path() + name, ".fits").image; }
  [[nodiscard]] bool has(const std::string& name) const { return std::filesystem::exists(path() + name + ".fits"); }
  [[nodiscard]] std::string path() const { return folder_.path(); }

  /// Runs the target reduction of `record`; the console text is kept in `console`.
  ReducedTarget reduce(const Record& r) {
    console.str("");
    TargetFrames frames;
    frames.path = path();
    frames.target_name = r.target;
    frames.target_count = r.targets;
    frames.dark = {r.dark, r.darks};
    frames.offset = {r.offset, r.offsets};
    frames.flat = {r.flat, r.flats};
    frames.flat_divides_targets = r.flat_divides_targets;
    frames.hot_pixels = r.hot_pixels;
    frames.hot_pixels2 = r.hot_pixels2;
    frames.flat_shift = r.flat_shift;
    return preprocessing(frames, console);
  }

  std::ostringstream console;

 private:
  TempFolder folder_;
};

/// An image of `rows` × `columns` filled row by row with first, first + step, first + 2·step ...
[[nodiscard]] inline Image ramp(Eigen::Index rows, Eigen::Index columns, double first, double step) {
  Image image(rows, columns);
  for (Eigen::Index i = 0; i < image.size(); ++i) image.data()[i] = first + step * static_cast<double>(i);
  return image;
}

}  // namespace corvane::testing
