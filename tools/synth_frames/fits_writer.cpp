// Camera frames on disk: unsigned 16-bit FITS images (BITPIX 16, BZERO 32768) with the cards a
// camera control program writes.

#include <fitsio.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/run_stop.hpp"
#include "tools/synth_frames/random.hpp"
#include "tools/synth_frames/frames.hpp"

namespace corvane::synth {

namespace {

/// Stops the run when CFITSIO reported an error, with its own text.
void check(int status, const std::string& file_name) {
  if (status == 0) return;
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  stop(fmt::format("ERROR: cannot write {}: {}", file_name, text));
}

void write_text(fitsfile* file, const char* keyword, const std::string& value, const char* comment, int& status) {
  fits_write_key(file, TSTRING, keyword, const_cast<char*>(value.c_str()), comment, &status);
}

// The cards of the observation: its start (`date_obs`, described by `date_comment`), exposure,
// instrument, frame type, object and, when known, the target's coordinates.
void write_observation_cards(fitsfile* file, const FrameHeader& header, const std::string& date_obs,
                             const char* date_comment, int& status) {
  write_text(file, "DATE-OBS", date_obs, date_comment, status);
  double exptime = header.exptime;
  fits_write_key_fixdbl(file, "EXPTIME", exptime, 1, "exposure time (s)", &status);
  write_text(file, "INSTRUME", header.instrument, "instrument", status);
  if (!header.image_type.empty()) write_text(file, "IMAGETYP", header.image_type, "type of frame", status);
  write_text(file, "OBJECT", header.object, "object observed", status);
  if (header.ra && header.dec) {
    fits_write_key_fixdbl(file, "RA", *header.ra, 6, "right ascension of the target (deg, J2000)", &status);
    fits_write_key_fixdbl(file, "DEC", *header.dec, 6, "declination of the target (deg, J2000)", &status);
  }
}

}  // namespace

void write_camera_frame(const std::string& file_name, const RawFrame& frame, const FrameHeader& header) {
  int status = 0;
  fitsfile* file = nullptr;
  const std::string replace = "!" + file_name;  // '!' makes CFITSIO replace an existing file
  fits_create_file(&file, replace.c_str(), &status);
  check(status, file_name);
  long axes[2] = {static_cast<long>(frame.cols()), static_cast<long>(frame.rows())};
  // USHORT_IMG is stored as BITPIX 16 with BZERO 32768; CFITSIO applies the offset on writing.
  fits_create_img(file, USHORT_IMG, 2, axes, &status);
  write_observation_cards(file, header, header.date_obs, "UTC start of exposure", status);
  fits_write_img(file, TUSHORT, 1, static_cast<LONGLONG>(frame.size()), const_cast<uint16_t*>(frame.data()), &status);
  int close_status = 0;
  fits_close_file(file, &close_status);
  check(status != 0 ? status : close_status, file_name);
}

double observatory_bias(const ObservatoryLayout& layout, int row, int height) {
  return std::round(layout.bias + layout.drift * row / std::max(height - 1, 1) + 6.0 * std::sin(row / 9.0));
}

void write_observatory_frame(const std::string& file_name, const RawFrame& frame, const FrameHeader& header,
                             const std::string& local_date_obs, const ObservatoryLayout& layout) {
  // The raw frame: the camera's columns become rows, with the margins and the overscan strip around them.
  const int image_rows = static_cast<int>(frame.cols());
  const int image_columns = static_cast<int>(frame.rows());
  const int height = image_rows + 2 * layout.margin;
  const int width = image_columns + 2 * layout.margin + layout.overscan;
  std::vector<uint32_t> samples(static_cast<std::size_t>(width) * height);
  detail::Random random(layout.seed);
  for (int y = 0; y < height; ++y) {
    const double bias = observatory_bias(layout, y, height);
    uint32_t* row = samples.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      double value = bias;
      const int image_row = y - layout.margin;
      const int image_column = x - layout.margin;
      if (image_row >= 0 && image_row < image_rows && image_column >= 0 && image_column < image_columns)
        value += frame(image_column, image_row);
      if (x >= width - layout.overscan && layout.overscan_noise > 0.0)
        value = std::max(0.0, std::round(value + layout.overscan_noise * random.normal()));
      row[x] = static_cast<uint32_t>(value);
    }
  }

  int status = 0;
  fitsfile* file = nullptr;
  const std::string replace = "!" + file_name;
  fits_create_file(&file, replace.c_str(), &status);
  check(status, file_name);
  fits_create_img(file, SHORT_IMG, 0, nullptr, &status);  // the primary holds the observation cards only
  write_observation_cards(file, header, local_date_obs, "local start of exposure, with its zone", status);
  long axes[2] = {width, height};
  // ULONG_IMG is stored as BITPIX 32 with BZERO 2147483648.
  fits_create_img(file, ULONG_IMG, 2, axes, &status);
  write_text(file, "EXTNAME", "im1", "the detector's image", status);
  int inherit = 1;
  fits_write_key(file, TLOGICAL, "INHERIT", &inherit, "the primary header's cards apply", &status);
  long dispaxis = 2;
  fits_write_key(file, TLONG, "DISPAXIS", &dispaxis, "dispersion along NAXIS2", &status);
  const std::string biassec = fmt::format("[{}:{},1:{}]", width - layout.overscan + 1, width, height);
  const std::string trimsec = fmt::format("[{}:{},{}:{}]", layout.margin + 1, layout.margin + image_columns,
                                          layout.margin + 1, layout.margin + image_rows);
  write_text(file, "BIASSEC", biassec, "overscan strip", status);
  write_text(file, "TRIMSEC", trimsec, "exposed image", status);
  fits_write_img(file, TUINT, 1, static_cast<LONGLONG>(samples.size()), samples.data(), &status);
  int close_status = 0;
  fits_close_file(file, &close_status);
  check(status != 0 ? status : close_status, file_name);
}

}  // namespace corvane::synth
