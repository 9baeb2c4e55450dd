#pragma once
// The file traffic shared by images and spectra: an open FITS file that always closes, the
// primary header as cards, the primary array, and the one writer of both kinds of files.

#include <fitsio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/buffer.hpp"
#include "core/header.hpp"

namespace corvane::fitsio::detail {

/// NAXISn: a card that the array itself sets.
inline bool is_axis_keyword(const std::string& keyword) {
  return keyword.size() > 5 && keyword.starts_with("NAXIS") &&
         keyword.find_first_not_of("0123456789", 5) == std::string::npos;
}

/// The FITS library's own short text for a status code.
[[nodiscard]] std::string status_text(int status);

/// Stops the run with "ERROR: Cannot {action} {file}: {text of status}.".
[[noreturn]] void stop_on_status(const std::string& action, const std::string& file, int status);

/// A FITS file opened for reading; closed when the object goes.
class ReadFile {
 public:
  /// Opens `file` (no extended file-name syntax). A file that is not there stops with `missing_message`;
  /// any other failure with "ERROR: {file} is not a readable FITS file: {text}.".
  ReadFile(const std::string& file, const std::string& missing_message);
  ~ReadFile();
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;

  /// Every card of the current HDU's header (at first the primary's), in order, each keeping its card image.
  [[nodiscard]] Header header() const;

  /// The number of HDUs in the file.
  [[nodiscard]] int hdu_count() const;
  /// Makes HDU `number` (0 the primary) the current one; false when the file has no such HDU.
  bool move_to(int number);
  /// Makes the first HDU whose EXTNAME is `name` (letter case aside) the current one; false when there is none.
  bool move_to_name(const std::string& name);
  /// The number of the current HDU, 0 for the primary.
  [[nodiscard]] int hdu() const;
  /// Whether the current HDU is an image of at least one axis.
  [[nodiscard]] bool holds_image() const;

  /// The lengths of the current HDU's array axes (at first the primary array's), NAXIS1 first.
  [[nodiscard]] std::vector<long> axes() const;

  /// Reads the `count` scaled samples of the primary array into `out`, the first axis fastest.
  /// A file shorter than its header announces stops with "ERROR: {file} holds fewer samples than its header
  /// announces.".
  void read_samples(double* out, long long count) const;

  /// Reads the `count` scaled samples from sample `first` (0-based, first axis fastest) into `out` and
  /// returns how many of them are blank (0 without a BLANK card). A short file stops as read_samples does.
  [[nodiscard]] long long read_scaled(double* out, long long first, long long count) const;

  /// For an array of whole numbers of at most 32 bits (BITPIX 8, 16 or 32): the BSCALE and BZERO its
  /// stored values are scaled by, after which read_stored reads them unscaled. Other types: nothing.
  [[nodiscard]] std::optional<std::pair<double, double>> use_stored_integers() const;

  /// Reads `count` stored samples from sample `first` unscaled into `out` (after use_stored_integers) and
  /// returns how many of them equal BLANK (0 without a BLANK card). A short file stops as read_samples does.
  [[nodiscard]] long long read_stored(int32_t* out, long long first, long long count) const;

  /// Stops when `blanks` > 0 with "ERROR: {file} holds {blanks} blank pixels (BLANK = {v}), which have no
  /// value to reduce."; the BLANK card is read again for the message.
  void check_no_blanks(long long blanks) const;

  /// For a primary array of 16-bit integers (BITPIX 16): reads its `count` stored samples unscaled
  /// into `stored` (resized), sets the BSCALE and BZERO they are scaled by and returns true. For any
  /// other sample type reads nothing and returns false. A short file stops as read_samples does.
  bool read_stored_16bit(Buffer<int16_t>& stored, long long count, double& scale, double& zero) const;

  /// The value of BITPIX: 16 for a camera's 16-bit samples, -32 for floats and so on.
  [[nodiscard]] int bitpix() const;

 private:
  // Stops on a failed read: a short file with the message of read_samples, any other failure naming the status.
  void check_read_status(int status) const;
  // The BLANK value of an integer primary array, when its header has one.
  [[nodiscard]] std::optional<long long> blank_value() const;
  // Stops when the array holds blank pixels: "ERROR: {file} holds {n} blank pixels (BLANK = {v}), which
  // have no value to reduce.".
  void check_no_blanks(long long blanks, long long blank) const;

  std::string file_;
  fitsfile* fits_ = nullptr;
};

/// The sample type of a written primary array, by its BITPIX.
enum class SampleType { float32 = -32, float64 = -64 };

/// Writes a primary array with the axes `axes` (NAXIS1 first) and the samples `samples` (first axis
/// fastest; rounded to float for float32) to `file`, under the mandatory cards and the cards of
/// `base` as the writer rules say. The file is written beside `file` and renamed over it; a sample
/// that is not finite once stored stops the run before anything is written.
void write_primary(const std::string& file, const double* samples, const std::vector<long>& axes, const Header& base,
                   SampleType type = SampleType::float32);
/// The same for whole-number samples, written as floats: each sample as a real, rounded to float.
void write_primary(const std::string& file, const int32_t* samples, const std::vector<long>& axes, const Header& base);

/// out[i] = stored[i] × scale + zero for i < count, exactly as the FITS library scales them.
void scale_16bit(const int16_t* stored, double* out, long long count, double scale, double zero);

/// "a x b x c": the axis lengths of a primary array, NAXIS1 first ("0 axes" when there is none).
[[nodiscard]] std::string shape_text(const std::vector<long>& axes);

}  // namespace corvane::fitsio::detail
