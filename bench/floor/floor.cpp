// corvane-floor FOLDER: the input and output a reduction of the night cannot avoid, and nothing
// else. Every raw frame of FOLDER is read once as 16-bit samples into one reused buffer, summed,
// and five float images of the frame size are written back as _floor1.fits .. _floor5.fits.

#include <fitsio.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

/// Throws with CFITSIO's text for `status`, naming the file.
void check(int status, const std::string& file_name) {
  if (status == 0) return;
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  throw std::runtime_error(file_name + ": " + text);
}

/// The night's raw frames: every .fits file of the folder, in name order. Names starting with '_'
/// are products (masters, spectra, this program's own output); those starting with '@' are the
/// diagnostic files of a checking run.
std::vector<fs::path> raw_frames(const fs::path& folder) {
  std::vector<fs::path> frames;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && entry.path().extension() == ".fits" && name[0] != '_' && name[0] != '@')
      frames.push_back(entry.path());
  }
  std::sort(frames.begin(), frames.end());
  return frames;
}

struct FrameSize {
  long columns = 0;
  long rows = 0;
  [[nodiscard]] long pixels() const { return columns * rows; }
  bool operator==(const FrameSize&) const = default;
};

/// Reads the 16-bit frame into `samples` (grown when needed) and adds it to `sum`, which takes
/// the size of the first frame.
void add_frame(const fs::path& path, std::vector<uint16_t>& samples, std::vector<float>& sum, FrameSize& size) {
  const std::string name = path.string();
  int status = 0;
  fitsfile* file = nullptr;
  fits_open_file(&file, name.c_str(), READONLY, &status);
  check(status, name);
  int type = 0, naxis = 0;
  long axes[2] = {0, 0};
  fits_get_img_equivtype(file, &type, &status);
  fits_get_img_dim(file, &naxis, &status);
  fits_get_img_size(file, 2, axes, &status);
  check(status, name);
  if (naxis != 2 || (type != SHORT_IMG && type != USHORT_IMG)) {
    fits_close_file(file, &status);
    throw std::runtime_error(name + ": not a two-dimensional 16-bit frame");
  }
  const FrameSize frame{axes[0], axes[1]};
  if (sum.empty()) {
    size = frame;
    sum.assign(size.pixels(), 0.0f);
  } else if (!(frame == size)) {
    fits_close_file(file, &status);
    throw std::runtime_error(name + ": not the size of the night's first frame");
  }
  if (samples.size() < static_cast<std::size_t>(frame.pixels())) samples.resize(frame.pixels());
  const bool is_signed = type == SHORT_IMG;
  // Signed and unsigned samples share the buffer: a short may be read through its unsigned type.
  fits_read_img(file, is_signed ? TSHORT : TUSHORT, 1, frame.pixels(), nullptr, samples.data(), nullptr, &status);
  fits_close_file(file, &status);
  check(status, name);
  for (long k = 0; k < frame.pixels(); ++k)
    sum[k] += is_signed ? static_cast<float>(static_cast<int16_t>(samples[k])) : static_cast<float>(samples[k]);
}

/// Writes `pixels` as a BITPIX -32 image, replacing any file of that name.
void write_float_image(const fs::path& path, const FrameSize& size, std::vector<float>& pixels) {
  const std::string name = path.string();
  const std::string replace = "!" + name;  // CFITSIO's prefix to overwrite an existing file
  int status = 0;
  fitsfile* file = nullptr;
  long axes[2] = {size.columns, size.rows};
  fits_create_file(&file, replace.c_str(), &status);
  fits_create_img(file, FLOAT_IMG, 2, axes, &status);
  fits_write_img(file, TFLOAT, 1, size.pixels(), pixels.data(), &status);
  fits_close_file(file, &status);
  check(status, name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Usage: corvane-floor FOLDER\n"
                 "Reads every raw frame of FOLDER once and writes _floor1.fits .. _floor5.fits there.\n";
    return 2;
  }
  try {
    const fs::path folder = argv[1];
    const auto frames = raw_frames(folder);
    if (frames.empty()) throw std::runtime_error(folder.string() + ": no frame to read");
    std::vector<uint16_t> samples;
    std::vector<float> image;
    FrameSize size;
    for (const auto& frame : frames) add_frame(frame, samples, image, size);
    const float scale = 1.0f / static_cast<float>(frames.size());
    for (auto& value : image) value *= scale;
    // As many float images as a reduction writes at least: masters and the rectified sums.
    for (int n = 1; n <= 5; ++n) write_float_image(folder / ("_floor" + std::to_string(n) + ".fits"), size, image);
    std::cout << frames.size() << " frames read\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "ERROR: " << error.what() << '\n';
    return 1;
  }
}
