// Camera frames on disk: unsigned 16-bit FITS images (BITPIX 16, BZERO 32768) with the cards a
// camera control program writes.

#include <fitsio.h>
#include <fmt/format.h>

#include "core/run_stop.hpp"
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
  write_text(file, "DATE-OBS", header.date_obs, "UTC start of exposure", status);
  double exptime = header.exptime;
  fits_write_key_fixdbl(file, "EXPTIME", exptime, 1, "exposure time (s)", &status);
  write_text(file, "INSTRUME", header.instrument, "instrument", status);
  write_text(file, "IMAGETYP", header.image_type, "type of frame", status);
  write_text(file, "OBJECT", header.object, "object observed", status);
  if (header.ra && header.dec) {
    fits_write_key_fixdbl(file, "RA", *header.ra, 6, "right ascension of the target (deg, J2000)", &status);
    fits_write_key_fixdbl(file, "DEC", *header.dec, 6, "declination of the target (deg, J2000)", &status);
  }
  fits_write_img(file, TUSHORT, 1, static_cast<LONGLONG>(frame.size()), const_cast<uint16_t*>(frame.data()), &status);
  int close_status = 0;
  fits_close_file(file, &close_status);
  check(status != 0 ? status : close_status, file_name);
}

}  // namespace corvane::synth
