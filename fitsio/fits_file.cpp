#include "fitsio/detail/fits_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "core/files.hpp"
#include "core/run_stop.hpp"
#include "core/vector_kernel.hpp"

namespace corvane::fitsio::detail {

namespace {

// Cards the writer sets itself from the written array, whatever the base header says.
bool is_structure_keyword(const std::string& keyword) {
  return keyword == "SIMPLE" || keyword == "BITPIX" || keyword == "NAXIS" || is_axis_keyword(keyword) ||
         keyword == "EXTEND" || keyword == "END";
}

std::vector<Card> written_cards(const std::vector<long>& axes, const Header& base, SampleType type) {
  std::vector<Card> cards{{"SIMPLE", true, "file does conform to FITS standard"},
                          {"BITPIX", int64_t{static_cast<int>(type)}, "number of bits per data pixel"},
                          {"NAXIS", static_cast<int64_t>(axes.size()), "number of data axes"}};
  for (std::size_t axis = 0; axis < axes.size(); ++axis)
    cards.push_back(
        {fmt::format("NAXIS{}", axis + 1), int64_t{axes[axis]}, fmt::format("length of data axis {}", axis + 1)});
  for (const Card& card : base.cards()) {
    if (is_structure_keyword(card.keyword)) continue;
    Card kept = card;
    // Inherited scaling (BZERO 32768 of a 16-bit camera frame) would make readers shift the floats:
    // the cards stay in place with the identity values, so what is read back is what was written.
    // Every other card is copied as it was read: its image holds values (a 23-digit integer) and
    // comments that a card rebuilt from the parsed fields would change or cut.
    // BLANK marks undefined pixels of integer arrays; written reals carry none, and readers refuse it there.
    if (kept.keyword == "BLANK") continue;
    if (kept.keyword == "BZERO" || kept.keyword == "BSCALE") {
      kept.value = int64_t{kept.keyword == "BZERO" ? 0 : 1};
      kept.image.clear();
    }
    cards.push_back(std::move(kept));
  }
  return cards;
}

// Round to the nearest float as IEEE arithmetic does, without the undefined cast of an
// out-of-range double: past the halfway point above FLT_MAX the value becomes infinite.
float to_float(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::isfinite(value) && std::abs(value) > kMax) {
    const double halfway = kMax + std::ldexp(1.0, 103);  // half a unit in the last place of FLT_MAX
    return static_cast<float>(
        std::copysign(std::abs(value) >= halfway ? std::numeric_limits<double>::infinity() : kMax, value));
  }
  return static_cast<float>(value);
}

}  // namespace

std::string status_text(int status) {
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  return text;
}

void stop_on_status(const std::string& action, const std::string& file, int status) {
  fits_clear_errmsg();
  stop(fmt::format("ERROR: Cannot {} {}: {}.", action, file, status_text(status)));
}

std::string shape_text(const std::vector<long>& axes) {
  if (axes.empty()) return "0 axes";
  return fmt::format("{}", fmt::join(axes, " x "));
}

ReadFile::ReadFile(const std::string& file, const std::string& missing_message) : file_(file) {
  // A FIFO would block the open forever, and a device or socket holds no image.
  std::error_code kind_error;
  const auto kind = std::filesystem::status(file, kind_error).type();
  if (!kind_error && kind != std::filesystem::file_type::regular && kind != std::filesystem::file_type::not_found)
    stop(fmt::format("ERROR: {} is not a regular file.", file));
  int status = 0;
  if (fits_open_diskfile(&fits_, file.c_str(), READONLY, &status) != 0) {
    fits_ = nullptr;
    fits_clear_errmsg();
    if (!path_exists(file)) stop(missing_message);
    stop(fmt::format("ERROR: {} is not a readable FITS file: {}.", file, status_text(status)));
  }
}

ReadFile::~ReadFile() {
  if (fits_ == nullptr) return;
  int status = 0;
  fits_close_file(fits_, &status);  // nothing was written: a failing close loses nothing
}

Header ReadFile::header() const {
  int status = 0;
  int count = 0;
  fits_get_hdrspace(fits_, &count, nullptr, &status);
  std::vector<Card> cards;
  cards.reserve(static_cast<std::size_t>(std::max(count, 0)));
  char record[FLEN_CARD] = {};
  for (int index = 1; index <= count && status == 0; ++index) {
    fits_read_record(fits_, index, record, &status);
    cards.push_back(parse_card(record));
  }
  if (status != 0) stop_on_status("read", file_, status);
  return Header(std::move(cards));
}

int ReadFile::hdu_count() const {
  int status = 0;
  int count = 0;
  fits_get_num_hdus(fits_, &count, &status);
  if (status != 0) stop_on_status("read", file_, status);
  return count;
}

bool ReadFile::move_to(int number) {
  if (number < 0 || number >= hdu_count()) return false;
  int status = 0;
  if (fits_movabs_hdu(fits_, number + 1, nullptr, &status) != 0) stop_on_status("read", file_, status);
  return true;
}

bool ReadFile::move_to_name(const std::string& name) {
  int status = 0;
  fits_movnam_hdu(fits_, ANY_HDU, const_cast<char*>(name.c_str()), 0, &status);
  if (status == BAD_HDU_NUM) {
    fits_clear_errmsg();
    return false;
  }
  if (status != 0) stop_on_status("read", file_, status);
  return true;
}

int ReadFile::hdu() const {
  int number = 0;
  fits_get_hdu_num(fits_, &number);
  return number - 1;
}

bool ReadFile::holds_image() const {
  int status = 0;
  int type = 0;
  int count = 0;
  fits_get_hdu_type(fits_, &type, &status);
  if (status == 0 && type == IMAGE_HDU) fits_get_img_dim(fits_, &count, &status);
  if (status != 0) stop_on_status("read", file_, status);
  return type == IMAGE_HDU && count > 0;
}

std::vector<long> ReadFile::axes() const {
  int status = 0;
  int bitpix = 0;
  int count = 0;
  fits_get_img_type(fits_, &bitpix, &status);
  fits_get_img_dim(fits_, &count, &status);
  std::vector<long> axes(static_cast<std::size_t>(std::max(count, 0)));
  if (count > 0) fits_get_img_size(fits_, count, axes.data(), &status);
  LONGLONG header_start = 0;
  LONGLONG data_start = 0;
  LONGLONG data_end = 0;
  fits_get_hduaddrll(fits_, &header_start, &data_start, &data_end, &status);
  if (status != 0) stop_on_status("read", file_, status);
  // A header may announce more samples than the file holds; refuse before anything is allocated.
  // The size is the library's own: a compressed file is read from its decompressed copy in memory.
  double bytes = axes.empty() ? 0.0 : std::abs(bitpix) / 8.0;
  for (long length : axes) bytes *= static_cast<double>(length);
  if (static_cast<double>(data_start) + bytes > static_cast<double>(fits_->Fptr->logfilesize))
    stop(fmt::format("ERROR: {} holds fewer samples than its header announces.", file_));
  return axes;
}

int ReadFile::bitpix() const {
  int status = 0;
  int bitpix = 0;
  fits_get_img_type(fits_, &bitpix, &status);
  if (status != 0) stop_on_status("read", file_, status);
  return bitpix;
}

namespace {

// A scaling card of the header, or its default when the header has none.
double scaling_card(fitsfile* fits, const char* keyword, double absent) {
  int status = 0;
  double value = absent;
  if (fits_read_key_dbl(fits, keyword, &value, nullptr, &status) != 0) {
    fits_clear_errmsg();
    return absent;
  }
  return value;
}

}  // namespace

CORVANE_VECTOR_KERNEL void scale_16bit(const int16_t* stored, double* out, long long count, double scale, double zero) {
  if (scale == 1.0 && zero == 0.0) {
    for (long long i = 0; i < count; ++i) out[i] = stored[i];
  } else {
    for (long long i = 0; i < count; ++i) out[i] = static_cast<double>(stored[i]) * scale + zero;
  }
}

bool ReadFile::read_stored_16bit(Buffer<int16_t>& stored, long long count, double& scale, double& zero) const {
  if (bitpix() != SHORT_IMG) return false;
  scale = scaling_card(fits_, "BSCALE", 1.0);
  zero = scaling_card(fits_, "BZERO", 0.0);
  stored.resize(static_cast<std::size_t>(std::max(count, 0LL)));
  if (count <= 0) return true;
  int status = 0;
  int any_null = 0;
  fits_set_bscale(fits_, 1.0, 0.0, &status);
  const short null_value = 0;  // 0 turns the library's null checks off, as for reals
  fits_read_img_sht(fits_, 1, 1, count, null_value, stored.data(), &any_null, &status);
  check_read_status(status);
  if (const std::optional<long long> blank = blank_value()) {
    const auto blanks = static_cast<long long>(std::count(stored.data(), stored.data() + count, *blank));
    check_no_blanks(blanks, *blank);
  }
  return true;
}

void ReadFile::read_samples(double* out, long long count) const { check_no_blanks(read_scaled(out, 0, count)); }

long long ReadFile::read_scaled(double* out, long long first, long long count) const {
  if (count <= 0) return 0;
  int status = 0;
  int any_null = 0;
  // A null value of 0 turns the library's null checks off: every stored value is scaled and kept.
  // With a BLANK card the blank pixels come back as NaN, which no integer sample can be, to be counted.
  const std::optional<long long> blank = blank_value();
  fits_read_img_dbl(fits_, 1, first + 1, count, blank ? std::numeric_limits<double>::quiet_NaN() : 0.0, out, &any_null,
                    &status);
  check_read_status(status);
  if (!blank || any_null == 0) return 0;
  return static_cast<long long>(std::count_if(out, out + count, [](double v) { return std::isnan(v); }));
}

std::optional<std::pair<double, double>> ReadFile::use_stored_integers() const {
  const int type = bitpix();
  if (type != BYTE_IMG && type != SHORT_IMG && type != LONG_IMG) return std::nullopt;
  const double scale = scaling_card(fits_, "BSCALE", 1.0);
  const double zero = scaling_card(fits_, "BZERO", 0.0);
  int status = 0;
  fits_set_bscale(fits_, 1.0, 0.0, &status);
  if (status != 0) stop_on_status("read", file_, status);
  return std::pair{scale, zero};
}

long long ReadFile::read_stored(int32_t* out, long long first, long long count) const {
  static_assert(sizeof(int) == sizeof(int32_t), "the FITS library reads 32-bit samples as int");
  if (count <= 0) return 0;
  int status = 0;
  int any_null = 0;
  const int null_value = 0;  // 0 turns the library's null checks off: blanks are counted here
  fits_read_img_int(fits_, 1, first + 1, count, null_value, out, &any_null, &status);
  check_read_status(status);
  const std::optional<long long> blank = blank_value();
  if (!blank) return 0;
  return static_cast<long long>(std::count(out, out + count, *blank));
}

void ReadFile::check_no_blanks(long long blanks) const {
  if (blanks > 0) check_no_blanks(blanks, blank_value().value_or(0));
}

std::optional<long long> ReadFile::blank_value() const {
  // BLANK marks undefined pixels of integer arrays only; on reals it has no meaning.
  if (bitpix() < 0) return std::nullopt;
  int status = 0;
  LONGLONG value = 0;
  if (fits_read_key_lnglng(fits_, "BLANK", &value, nullptr, &status) != 0) {
    fits_clear_errmsg();
    return std::nullopt;
  }
  return value;
}

void ReadFile::check_no_blanks(long long blanks, long long blank) const {
  // An undefined pixel has no count to reduce: read as a value it would bias every sum over it.
  if (blanks > 0)
    stop(fmt::format("ERROR: {} holds {} blank pixel{} (BLANK = {}), which have no value to reduce.", file_, blanks,
                     blanks == 1 ? "" : "s", blank));
}

void ReadFile::check_read_status(int status) const {
  if (status == END_OF_FILE || status == READ_ERROR) {
    fits_clear_errmsg();
    stop(fmt::format("ERROR: {} holds fewer samples than its header announces.", file_));
  }
  if (status != 0) stop_on_status("read", file_, status);
}

namespace {

long long sample_count(const std::vector<long>& axes) {
  long long count = 1;
  for (long length : axes) count *= length;
  return std::max(count, 0LL);
}

// A product never holds a sample that is not a number: a stage that made one has failed, and
// nothing is written.
void check_finite(const std::string& file, double stored, std::size_t index) {
  if (!std::isfinite(stored))
    stop(fmt::format("ERROR: Cannot write {}: sample {} is not a finite number.", file, index));
}

// The samples rounded to floats, each checked as it is stored.
template <class Sample>
std::vector<float> rounded_floats(const std::string& file, const Sample* samples, std::size_t size) {
  std::vector<float> floats(size);
  for (std::size_t i = 0; i < size; ++i) {
    floats[i] = to_float(static_cast<double>(samples[i]));
    check_finite(file, floats[i], i);
  }
  return floats;
}

// Writes the samples already checked: `floats` for float32, `reals` for float64.
void write_checked(const std::string& file, const float* floats, const double* reals, const std::vector<long>& axes,
                   const Header& base, SampleType type) {
  const long long count = sample_count(axes);
  const auto size = static_cast<std::size_t>(count);
  // The new file is built beside the old one and renamed over it, so a failure never leaves a
  // partial file under the final name and the old file is replaced in one step.
  write_and_rename(file, temporary_name(file, ".partial"), [&](const std::string& partial) {
    int status = 0;
    fitsfile* fits = nullptr;
    errno = 0;
    if (fits_create_diskfile(&fits, partial.c_str(), &status) != 0) stop_on_status("write", file, status);

    const std::vector<Card> cards = written_cards(axes, base, type);
    for (const Card& card : cards) fits_write_record(fits, card_image(card).c_str(), &status);
    fits_set_hdustruc(fits, &status);
    fits_set_bscale(fits, 1.0, 0.0, &status);  // no scaling on write, whatever the cards say

    if (count > 0 && status == 0) {
      if (type == SampleType::float32) {
        fits_write_img_flt(fits, 1, 1, count, const_cast<float*>(floats), &status);
      } else {
        fits_write_img_dbl(fits, 1, 1, count, const_cast<double*>(reals), &status);
      }
    }
    int close_status = 0;
    fits_close_file(fits, &close_status);
    if (status == 0) status = close_status;
    if (status != 0) {
      // The library's text ("error writing to FITS file") hides the cause the system gave it.
      const int cause = errno;
      fits_clear_errmsg();
      if (cause == ENOSPC || cause == EDQUOT || cause == EIO) {
        stop(fmt::format("ERROR: Cannot write {}: {}.", file, std::strerror(cause)));
      }
      stop_on_status("write", file, status);
    }
    // A full disk may cut the last block short while the close still reports success.
    const auto blocks = [](std::uintmax_t bytes) { return (bytes + 2879) / 2880 * 2880; };
    const std::uintmax_t header_bytes = blocks((cards.size() + 1) * 80);  // and END
    const std::uintmax_t data_bytes = blocks(static_cast<std::uintmax_t>(size) * (type == SampleType::float32 ? 4 : 8));
    check_written_size(partial, header_bytes + data_bytes, file);
  });
}

}  // namespace

void write_primary(const std::string& file, const double* samples, const std::vector<long>& axes, const Header& base,
                   SampleType type) {
  // The samples are converted before the file is created.
  const auto size = static_cast<std::size_t>(sample_count(axes));
  if (type == SampleType::float32) {
    const std::vector<float> floats = rounded_floats(file, samples, size);
    write_checked(file, floats.data(), nullptr, axes, base, type);
    return;
  }
  for (std::size_t i = 0; i < size; ++i) check_finite(file, samples[i], i);
  write_checked(file, nullptr, samples, axes, base, type);
}

void write_primary(const std::string& file, const int32_t* samples, const std::vector<long>& axes, const Header& base) {
  const std::vector<float> floats = rounded_floats(file, samples, static_cast<std::size_t>(sample_count(axes)));
  write_checked(file, floats.data(), nullptr, axes, base, SampleType::float32);
}

}  // namespace corvane::fitsio::detail
