#include "core/frame_stack.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/run_stop.hpp"
#include "core/temporary_files.hpp"
#include "core/vector_kernel.hpp"

namespace corvane {

namespace {

// The least and greatest sample of a row. Built twice, it must not throw.
CORVANE_VECTOR_KERNEL void row_bounds(const int32_t* __restrict row, Eigen::Index n, int32_t& least,
                                      int32_t& greatest) {
  int32_t low = row[0];
  int32_t high = row[0];
  for (Eigen::Index c = 1; c < n; ++c) {
    low = std::min(low, row[c]);
    high = std::max(high, row[c]);
  }
  least = low;
  greatest = high;
}

CORVANE_VECTOR_KERNEL void narrow_row(const int32_t* __restrict row, int32_t base, uint16_t* __restrict out,
                                      Eigen::Index n) {
  for (Eigen::Index c = 0; c < n; ++c)
    out[c] = static_cast<uint16_t>(static_cast<uint32_t>(row[c]) - static_cast<uint32_t>(base));
}

CORVANE_VECTOR_KERNEL void widen_row(const uint16_t* __restrict in, int32_t base, int32_t* __restrict row,
                                     Eigen::Index n) {
  for (Eigen::Index c = 0; c < n; ++c)
    row[c] = static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(in[c]));
}

// A row of 12-bit differences from `base`: their low bytes, then their high four bits two to a byte
// (the even sample's in the low half).
[[nodiscard]] std::size_t packed_bytes(Eigen::Index n) { return static_cast<std::size_t>(n + (n + 1) / 2); }

CORVANE_VECTOR_KERNEL void pack_row(const int32_t* __restrict row, int32_t base, uint8_t* __restrict out,
                                    Eigen::Index n) {
  for (Eigen::Index c = 0; c < n; ++c)
    out[c] = static_cast<uint8_t>(static_cast<uint32_t>(row[c]) - static_cast<uint32_t>(base));
  uint8_t* __restrict high = out + n;
  for (Eigen::Index k = 0; k < n / 2; ++k) {
    const uint32_t even = static_cast<uint32_t>(row[2 * k]) - static_cast<uint32_t>(base);
    const uint32_t odd = static_cast<uint32_t>(row[2 * k + 1]) - static_cast<uint32_t>(base);
    high[k] = static_cast<uint8_t>((even >> 8) | ((odd >> 8) << 4));
  }
  if (n % 2 == 1)
    high[n / 2] = static_cast<uint8_t>((static_cast<uint32_t>(row[n - 1]) - static_cast<uint32_t>(base)) >> 8);
}

CORVANE_VECTOR_KERNEL void unpack_row(const uint8_t* __restrict in, int32_t base, int32_t* __restrict row,
                                      Eigen::Index n) {
  const uint8_t* __restrict high = in + n;
  for (Eigen::Index k = 0; k < n / 2; ++k) {
    row[2 * k] = static_cast<int32_t>(static_cast<uint32_t>(base) + (in[2 * k] | ((high[k] & 0xFu) << 8)));
    row[2 * k + 1] = static_cast<int32_t>(static_cast<uint32_t>(base) + (in[2 * k + 1] | ((high[k] >> 4) << 8)));
  }
  if (n % 2 == 1)
    row[n - 1] = static_cast<int32_t>(static_cast<uint32_t>(base) + (in[n - 1] | ((high[n / 2] & 0xFu) << 8)));
}

}  // namespace

// Planes of one size in a file that has no name: it is unlinked as soon as it is made, so the system
// removes it when it is closed or the process ends, even killed. Its one name is fixed: a run has one
// working folder to itself, and a file left by a run killed between the two calls is replaced, never
// read.
//
// A plane is written coded row by row (RowCode) into the buffer that held it, whose samples are not
// needed again, and read back likewise: one write and one read a plane, and no other buffer. A plane
// written again takes its old place when its code fits there, else a place of the full size at the end.
class FrameStack::PlaneFile {
 public:
  PlaneFile(const std::string& folder, Eigen::Index rows, Eigen::Index columns)
      : name_(folder + ".corvane-planes.tmp"),
        rows_(rows),
        columns_(columns),
        full_bytes_(static_cast<std::size_t>(rows * columns) * sizeof(int32_t)),
        row_buffer_(static_cast<std::size_t>(columns)) {
    const TemporaryFile registration(name_);  // until it is unlinked
    for (int attempt = 0; attempt < 3 && descriptor_ < 0; ++attempt) {
      descriptor_ = ::open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (descriptor_ < 0 && errno == EEXIST) (void)::unlink(name_.c_str());
    }
    if (descriptor_ < 0) stop(fmt::format("ERROR: Cannot make {}: {}.", name_, std::strerror(errno)));
    (void)::unlink(name_.c_str());
  }
  PlaneFile(const PlaneFile&) = delete;
  PlaneFile& operator=(const PlaneFile&) = delete;
  ~PlaneFile() { ::close(descriptor_); }

  [[nodiscard]] bool fits(const ImageI& plane) const { return plane.rows() == rows_ && plane.cols() == columns_; }

  // Writes `plane` as plane `slot` of the file; its samples are lost.
  void write(std::size_t slot, ImageI& plane) {
    if (slot >= places_.size()) places_.resize(slot + 1);
    Place& place = places_[slot];
    const std::size_t bytes = code_in_place(plane, place.codes);
    if (bytes > place.capacity) {
      place.offset = end_;
      place.capacity = place.capacity == 0 ? bytes : full_bytes_;
      end_ += place.capacity;
    }
    const auto* data = reinterpret_cast<const char*>(plane.data());
    std::size_t done = 0;
    while (done < bytes) {
      const ssize_t written = ::pwrite(descriptor_, data + done, bytes - done, place.offset + done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        stop(fmt::format("ERROR: Cannot write the target planes into {}: {}.", name_,
                         written < 0 ? std::strerror(errno) : "the disk is full"));
      }
      done += static_cast<std::size_t>(written);
    }
    place.bytes = bytes;
  }

  void read(std::size_t slot, ImageI& plane) {
    const Place& place = places_[slot];
    plane.resize(rows_, columns_);
    auto* data = reinterpret_cast<char*>(plane.data());
    std::size_t done = 0;
    while (done < place.bytes) {
      const ssize_t got = ::pread(descriptor_, data + done, place.bytes - done, place.offset + done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        stop(fmt::format("ERROR: Cannot read the target planes back from {}: {}.", name_,
                         got < 0 ? std::strerror(errno) : "the file is shorter than written"));
      }
      done += static_cast<std::size_t>(got);
    }
    decode_in_place(plane, place.codes, place.bytes);
  }

 private:
  // A row whose samples span at most 2^12 − 1 is kept as 12-bit differences from its least sample, one
  // that spans at most 2^16 − 1 as 16-bit ones: three eighths or half the bytes to write and read back.
  // Any other row is kept as it is.
  enum class RowKind : uint8_t { packed, narrow, wide };
  struct RowCode {
    int32_t base = 0;
    RowKind kind = RowKind::wide;
  };

  [[nodiscard]] std::size_t coded_bytes(RowKind kind) const {
    switch (kind) {
      case RowKind::packed:
        return packed_bytes(columns_);
      case RowKind::narrow:
        return static_cast<std::size_t>(columns_) * sizeof(uint16_t);
      case RowKind::wide:
        break;
    }
    return static_cast<std::size_t>(columns_) * sizeof(int32_t);
  }
  struct Place {
    off_t offset = 0;
    std::size_t capacity = 0;
    std::size_t bytes = 0;
    std::vector<RowCode> codes;
  };

  // Codes the rows of `plane` one after the other from its first byte: a row's code never reaches
  // past its own samples, and it is made in the row buffer before it is stored. Returns the bytes.
  std::size_t code_in_place(ImageI& plane, std::vector<RowCode>& codes) {
    codes.assign(static_cast<std::size_t>(rows_), RowCode{});
    if (columns_ == 0) return 0;
    auto* bytes = reinterpret_cast<char*>(plane.data());
    std::size_t at = 0;
    for (Eigen::Index r = 0; r < rows_; ++r) {
      const int32_t* row = plane.row(r).data();
      RowCode& code = codes[static_cast<std::size_t>(r)];
      int32_t least = 0;
      int32_t greatest = 0;
      row_bounds(row, columns_, least, greatest);
      const int64_t span = int64_t{greatest} - least;
      code.base = least;
      code.kind = span < (1 << 12) ? RowKind::packed : span < (1 << 16) ? RowKind::narrow : RowKind::wide;
      const std::size_t size = coded_bytes(code.kind);
      if (code.kind == RowKind::wide) {
        std::memmove(bytes + at, row, size);
      } else {
        if (code.kind == RowKind::packed) {
          pack_row(row, least, reinterpret_cast<uint8_t*>(row_buffer_.data()), columns_);
        } else {
          narrow_row(row, least, row_buffer_.data(), columns_);
        }
        std::memcpy(bytes + at, row_buffer_.data(), size);
      }
      at += size;
    }
    return at;
  }

  // The reverse of code_in_place, from the last row: a row's samples never reach below its own code.
  void decode_in_place(ImageI& plane, const std::vector<RowCode>& codes, std::size_t bytes) {
    const auto* data = reinterpret_cast<const char*>(plane.data());
    std::size_t at = bytes;
    for (Eigen::Index r = rows_ - 1; r >= 0; --r) {
      int32_t* row = plane.row(r).data();
      const RowCode& code = codes[static_cast<std::size_t>(r)];
      const std::size_t size = coded_bytes(code.kind);
      at -= size;
      if (code.kind == RowKind::wide) {
        std::memmove(row, data + at, size);
        continue;
      }
      std::memcpy(row_buffer_.data(), data + at, size);
      if (code.kind == RowKind::packed) {
        unpack_row(reinterpret_cast<const uint8_t*>(row_buffer_.data()), code.base, row, columns_);
      } else {
        widen_row(row_buffer_.data(), code.base, row, columns_);
      }
    }
  }

  std::string name_;
  Eigen::Index rows_;
  Eigen::Index columns_;
  std::size_t full_bytes_;
  std::vector<uint16_t> row_buffer_;
  std::vector<Place> places_;
  off_t end_ = 0;
  int descriptor_ = -1;
};

namespace {
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
}

FrameStack::FrameStack() : held_limit_(kNone), buffer_plane_(kNone) {}

FrameStack::FrameStack(std::initializer_list<ImageI> planes)
    : held_(planes), held_limit_(kNone), buffer_plane_(kNone) {}

FrameStack::FrameStack(std::size_t count, const ImageI& plane)
    : held_(count, plane), held_limit_(kNone), buffer_plane_(kNone) {}

FrameStack::FrameStack(const FrameStack& other) : FrameStack() {
  held_.reserve(other.size());
  for (const ImageI& plane : other) held_.push_back(plane);
}

FrameStack& FrameStack::operator=(const FrameStack& other) {
  if (this != &other) *this = FrameStack(other);
  return *this;
}

FrameStack::FrameStack(FrameStack&& other) noexcept : FrameStack() { *this = std::move(other); }

FrameStack& FrameStack::operator=(FrameStack&& other) noexcept {
  if (this == &other) return *this;
  held_ = std::move(other.held_);
  held_limit_ = other.held_limit_;
  folder_ = std::move(other.folder_);
  filed_ = other.filed_;
  filed_rows_ = other.filed_rows_;
  filed_cols_ = other.filed_cols_;
  file_ = std::move(other.file_);
  buffer_ = std::move(other.buffer_);
  buffer_plane_ = other.buffer_plane_;
  buffer_changed_ = other.buffer_changed_;
  other.held_.clear();
  other.filed_ = 0;
  other.buffer_plane_ = kNone;
  other.buffer_changed_ = false;
  return *this;
}

FrameStack::~FrameStack() = default;

void FrameStack::hold_at_most(std::size_t held, std::string folder) {
  held_limit_ = std::max<std::size_t>(held, 1);
  folder_ = std::move(folder);
}

ImageI& FrameStack::operator[](std::size_t n) {
  if (n < held_.size()) return held_[n];
  bring(n);
  buffer_changed_ = true;
  return buffer_;
}

ImageI& FrameStack::for_last_use(std::size_t n) {
  if (n < held_.size()) return held_[n];
  bring(n);
  return buffer_;
}

const ImageI& FrameStack::operator[](std::size_t n) const {
  if (n < held_.size()) return held_[n];
  bring(n);
  return buffer_;
}

void FrameStack::push_back(ImageI plane) {
  if (held_.size() < held_limit_) {
    held_.push_back(std::move(plane));
  } else {
    (void)new_filed_plane(std::move(plane));
  }
}

ImageI& FrameStack::new_filed_plane(ImageI&& plane) {
  keep_buffer();
  buffer_ = std::move(plane);
  return buffer_as_new_plane();
}

ImageI& FrameStack::emplace_back(Eigen::Index rows, Eigen::Index columns) {
  if (held_.size() < held_limit_) return held_.emplace_back(rows, columns);
  keep_buffer();
  // The buffer keeps its memory: no fresh pages to clear for each new plane.
  buffer_.resize(rows, columns);
  return buffer_as_new_plane();
}

ImageI& FrameStack::buffer_as_new_plane() {
  if (!file_) {
    file_ = std::make_unique<PlaneFile>(folder_, buffer_.rows(), buffer_.cols());
    filed_rows_ = buffer_.rows();
    filed_cols_ = buffer_.cols();
  }
  if (!file_->fits(buffer_)) {
    stop(fmt::format("ERROR: a target plane of {} x {} pixels differs in size from those before it.", buffer_.cols(),
                     buffer_.rows()));
  }
  buffer_plane_ = held_.size() + filed_;
  buffer_changed_ = true;
  ++filed_;
  return buffer_;
}

void FrameStack::bring(std::size_t n) const {
  if (n == buffer_plane_) return;
  keep_buffer();
  file_->read(n - held_.size(), buffer_);
  buffer_plane_ = n;
}

void FrameStack::keep_buffer() const {
  const std::size_t plane = buffer_plane_;
  const bool changed = buffer_changed_;
  // Written back, the buffer holds the plane's code, no longer its samples.
  buffer_plane_ = kNone;
  buffer_changed_ = false;
  if (plane != kNone && changed) file_->write(plane - held_.size(), buffer_);
}

void FrameStack::clear() {
  held_.clear();
  filed_ = 0;
  file_.reset();
  buffer_ = ImageI();
  buffer_plane_ = kNone;
  buffer_changed_ = false;
}

}  // namespace corvane
