#pragma once
// FITS images and spectra (one primary array per file), the spectrum header template, the
// wavelength axis of a spectrum header and the exposure time of a frame.
//
// Every failure stops the run with one line naming the file:
//   "ERROR: File {file} not found."                   the file is missing
//   "ERROR: Image {file} not found."                  an image vanished between the check and the opening
//   "ERROR: {file} is not a readable FITS file: {why}." opening failed on a file that is there
//   "ERROR: {file} has no NAXISn in its primary header." the primary array has fewer axes than needed
//   "ERROR: {file} holds a primary array of {a x b x c} samples, not a 2-D image." (or "1-D spectrum")
//   "ERROR: {file} holds fewer samples than its header announces."
//   "ERROR: {file} is not a regular file."              a FIFO, device or socket (never opened)
//   "ERROR: {file} holds {n} blank pixels (BLANK = {v}), which have no value to reduce."
//   "ERROR: Cannot read {file}: {why}." / "ERROR: Cannot write {file}: {why}."
// where {why} is the FITS library's own text for its status code.

#include <Eigen/Core>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/buffer.hpp"
#include "core/header.hpp"
#include "core/image.hpp"

namespace corvane {

/// An image read from a file with its primary header, cards unchanged and in order.
struct FitsImage {
  Image image;
  Header header;
};

/// A spectrum read from a file with its primary header, cards unchanged and in order.
struct FitsSpectrum {
  Eigen::ArrayXd samples;
  Header header;
};

/// A section of a frame in its file's own axes, 1-based and inclusive: columns x1..x2, rows y1..y2.
struct Section {
  int64_t x1 = 0;
  int64_t x2 = 0;
  int64_t y1 = 0;
  int64_t y2 = 0;
  bool operator==(const Section&) const = default;
};

/// Where a section of the frames comes from: nowhere (not used), the configuration, or a header card.
struct SectionSource {
  std::optional<Section> given;
  bool from_header = false;
  [[nodiscard]] bool used() const { return given.has_value() || from_header; }
};

/// How the image of a frame is found in its file and turned before any stage sees it.
struct FrameLayout {
  std::optional<int64_t> hdu_number;    // 0 is the primary array
  std::optional<std::string> hdu_name;  // an EXTNAME; without either, the first HDU that holds an image
  std::optional<int> dispersion_axis;   // 1 or 2; absent: the frame's DISPAXIS card, else 1
  SectionSource overscan;               // header: BIASSEC
  SectionSource trim;                   // header: TRIMSEC, else DATASEC
};

/// The image of {image_name}{fits_ext}: NAXIS2 rows × NAXIS1 columns of scaled samples (stored value ×
/// BSCALE + BZERO) and its header. NAXIS 2, or NAXIS 3 with NAXIS3 = 1 (its plane); any other shape stops.
/// With a `layout` the image is that of read_frame_samples.
[[nodiscard]] FitsImage load_fits_image(const std::string& image_name, const std::string& fits_ext,
                                        const FrameLayout& layout = {});

/// The rows and columns of the image of {image_name}{fits_ext}, read from its header alone; nothing
/// when the file cannot be read as an image (reading it in full then says why).
/// The HDU is the one `layout` chooses; trim and transposition are not applied.
[[nodiscard]] std::optional<std::array<int64_t, 2>> image_size(const std::string& image_name,
                                                               const std::string& fits_ext,
                                                               const FrameLayout& layout = {});

/// A frame's samples as its file stores them: a camera's 16-bit integers with their scaling, kept
/// at a quarter of the memory of reals, or the scaled samples of any other sample type.
struct FrameSamples {
  Header header;
  Eigen::Index rows = 0;
  Eigen::Index columns = 0;
  Buffer<int16_t> stored;  // BITPIX 16: stored values, row after row
  double scale = 1.0;      // BSCALE
  double zero = 0.0;       // BZERO
  Image scaled;            // other sample types: the scaled samples

  /// Row r as load_fits_image gives it (stored value × BSCALE + BZERO) into out[0 .. columns−1].
  void row(Eigen::Index r, double* out) const;
};

/// Reads the frame {image_name}{fits_ext} into `into`, reusing its buffers; the shapes and failures
/// of load_fits_image. The `layout` chooses the HDU (its header is the primary's cards, then the
/// extension's, the extension's winning), cuts the frame to the trim section, subtracts from each line
/// along the readout the median of the overscan strip in that line, and transposes it when the
/// dispersion runs along NAXIS2 (DISPAXIS then reads 1). A missing HDU, a section outside the frame,
/// reversed or unreadable, a card missing for a `header` section, or a DISPAXIS other than 1 or 2
/// stops with one line naming the file and the key.
void read_frame_samples(const std::string& image_name, const std::string& fits_ext, FrameSamples& into,
                        const FrameLayout& layout = {});

/// The section a card holds, "[x1:x2,y1:y2]" (blanks allowed), or nothing when it holds no such text.
[[nodiscard]] std::optional<Section> parse_section(const std::string& text);

/// Writes `data` to {image_name}{fits_ext} as float samples with `hdr` as base header (see save_spec_fits).
/// An existing file is replaced whole; a folder that cannot be written stops the run.
void save_fits_image(const std::string& image_name, const Image& data, const Header& hdr, const std::string& fits_ext);
/// save_fits_image for a whole-number plane: the file holds what save_fits_image of its reals would write.
void save_fits_plane(const std::string& image_name, const ImageI& data, const Header& hdr, const std::string& fits_ext);

/// Writes `data` to the file `file` (with its extension) as 64-bit reals (BITPIX -64) under the
/// mandatory cards only. An existing file is replaced whole; a sample that is not finite stops the run.
void save_fits_image_f64(const std::string& file, const Image& data);

/// The 1-D primary array of the file `name` (with its extension), scaled as for images, and its header.
/// A primary array with other than one axis stops the run; the existence is the caller's check.
[[nodiscard]] FitsSpectrum load_spec_fits(const std::string& name);

/// Writes `data` to `name` as BITPIX -32 (floats rounded to nearest) under the cards SIMPLE, BITPIX,
/// NAXIS, NAXISn of the data, then every other card of `header` in order except SIMPLE, BITPIX, NAXIS,
/// NAXISn and EXTEND, a card read from a file as its unchanged image (see card_image). An inherited
/// BZERO or BSCALE is written as 0 or 1 so that a reader gets back exactly the written floats.
/// A header with CRVAL1 and no CRPIX1 gets CRPIX1 = 1 as its last card, so that every FITS reader puts
/// the first sample at CRVAL1. An existing file is replaced whole; a failure leaves no partial file.
void save_spec_fits(const std::string& name, const Eigen::ArrayXd& data, const Header& header);

/// A fresh spectrum header for the linear grid `wavelengths` (n samples): SIMPLE "T", BITPIX -32,
/// NAXIS1 n, CRVAL1 w0, CDELT1 (w[n−1] − w0)/(n − 1), BZERO 0, BSCALE 1, EXPTIME 0; n < 2 stops the run.
[[nodiscard]] Header spectrum_header_template(const Eigen::ArrayXd& wavelengths);

/// The header of an uncalibrated profile of n samples: the cards of spectrum_header_template with
/// CRVAL1 the integer 0 and CDELT1 the integer 1, so the axis counts columns. Never stops the run.
[[nodiscard]] Header profile_header_template(std::size_t sample_count);

/// The wavelengths CRVAL1 + CDELT1 × i for i = 0..sample_count−1 (the count is the data length, never NAXIS1).
/// A missing or non-numeric CRVAL1 or CDELT1 stops the run with "ERROR: {source} has no numeric {KEY}.".
[[nodiscard]] Eigen::ArrayXd wavelength_axis(const Header& header, std::size_t sample_count, const std::string& source);

/// The exposure time of a frame in seconds: EXPOSURE when the header has it, else EXPTIME.
/// Neither stops with "ERROR: {file} has neither EXPOSURE nor EXPTIME."; a non-number with "ERROR: {KEY} of {file} is
/// not a number."; a negative or infinite time with "ERROR: {KEY} of {file} is {value}: an exposure time is a finite
/// number of seconds, 0 or more.".
[[nodiscard]] double exposure_time(const Header& header, const std::string& file_name);

}  // namespace corvane
