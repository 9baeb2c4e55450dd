#include "core/frame_stack.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "core/run_stop.hpp"
#include "core/temporary_files.hpp"

namespace corvane {

// Planes of one size side by side in a file that has no name: it is unlinked as soon as it is made, so
// the system removes it when it is closed or the process ends, even killed. Its one name is fixed: a
// run has one working folder to itself, and a file left by a run killed between the two calls is
// replaced, never read.
class FrameStack::PlaneFile {
 public:
  PlaneFile(const std::string& folder, Eigen::Index rows, Eigen::Index columns)
      : name_(folder + ".corvane-planes.tmp"),
        rows_(rows),
        columns_(columns),
        bytes_(static_cast<std::size_t>(rows * columns) * sizeof(int32_t)) {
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

  void write(std::size_t slot, const ImageI& plane) const {
    const auto* bytes = reinterpret_cast<const char*>(plane.data());
    std::size_t done = 0;
    while (done < bytes_) {
      const ssize_t written = ::pwrite(descriptor_, bytes + done, bytes_ - done, offset(slot) + done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        stop(fmt::format("ERROR: Cannot write the target planes into {}: {}.", name_,
                         written < 0 ? std::strerror(errno) : "the disk is full"));
      }
      done += static_cast<std::size_t>(written);
    }
  }

  void read(std::size_t slot, ImageI& plane) const {
    plane.resize(rows_, columns_);
    auto* bytes = reinterpret_cast<char*>(plane.data());
    std::size_t done = 0;
    while (done < bytes_) {
      const ssize_t got = ::pread(descriptor_, bytes + done, bytes_ - done, offset(slot) + done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        stop(fmt::format("ERROR: Cannot read the target planes back from {}: {}.", name_,
                         got < 0 ? std::strerror(errno) : "the file is shorter than written"));
      }
      done += static_cast<std::size_t>(got);
    }
  }

 private:
  [[nodiscard]] off_t offset(std::size_t slot) const { return static_cast<off_t>(slot * bytes_); }

  std::string name_;
  Eigen::Index rows_;
  Eigen::Index columns_;
  std::size_t bytes_;
  int descriptor_ = -1;
};

namespace {
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
}

FrameStack::FrameStack() : held_limit_(kNone), buffer_plane_(kNone) {}

FrameStack::FrameStack(std::initializer_list<ImageI> planes) : held_(planes), held_limit_(kNone), buffer_plane_(kNone) {}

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
  if (buffer_plane_ != kNone && buffer_changed_) file_->write(buffer_plane_ - held_.size(), buffer_);
  buffer_changed_ = false;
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
