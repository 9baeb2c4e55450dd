#pragma once
// The per-pixel median of a series of frames (offsets, darks, flats), which makes their masters.

#include <cstddef>
#include <vector>

#include "core/image.hpp"
#include "fitsio/fitsio.hpp"

namespace corvane {

/// The frames of one calibration series as their files store them, and their per-pixel median. The
/// buffers of one series serve the next one after restart().
class FrameSeries {
 public:
  /// The place of the next frame, to be read into (its buffers may hold an earlier series' frame).
  FrameSamples& next();
  /// Starts a new series, keeping the frames' buffers.
  void restart();
  [[nodiscard]] std::size_t size() const { return size_; }
  /// The last frame of the series.
  [[nodiscard]] const FrameSamples& last() const { return frames_[size_ - 1]; }
  /// The per-pixel median of the frames of the series (at least one, all of one size): the middle
  /// value of an odd count, the mean of the two middle values of an even one.
  [[nodiscard]] Image median() const;
  /// The same into `result`, whose memory is reused when it has the frames' size.
  void median(Image& result) const;

 private:
  std::vector<FrameSamples> frames_;
  std::size_t size_ = 0;
};

}  // namespace corvane
