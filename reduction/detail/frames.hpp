#pragma once
// Kernels shared by the target and lamp reductions: size checks, master subtraction, flat division,
// the store into an integer plane, and the per-pixel median and mean of a series of frames.

#include <Eigen/Core>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/header.hpp"
#include "core/image.hpp"

namespace corvane::reduction::detail {

/// The size every later frame of a reduction must have, and the file it was taken from.
struct SizeReference {
  Eigen::Index rows = -1;
  Eigen::Index columns = -1;
  std::string file;
  [[nodiscard]] bool set() const { return rows >= 0; }
};

/// Takes the size of `image` when `reference` is not set yet; otherwise compares it with the reference.
/// A difference stops with "ERROR: incompatible images size: {file} holds C x R pixels, {reference} C x R.".
void check_same_size(SizeReference& reference, const Image& image, const std::string& file);

/// The exposure time of a dark from its header; 0 stops the run since no dark can be scaled by it.
/// "ERROR: {file} has an exposure time of 0: the dark cannot be scaled.".
[[nodiscard]] double dark_exposure_time(const Header& header, const std::string& file);

/// Rewrites `frame` as frame − O − c·D, leaving out the master that is null, and returns it.
/// Masters must have the frame's size (checked by the caller).
Image& subtract_masters(Image& frame, const Image* offset, const Image* dark, double coefficient);

/// Divides frames by a master flat and multiplies them by the flat's mean. The mean of the first
/// division counts zero samples as 0; they then become 1 for good, so later frames count them as 1.
class FlatDivision {
 public:
  explicit FlatDivision(Image flat) : flat_(std::move(flat)) {}
  /// Rewrites `frame` as frame / F × m sample by sample and returns it.
  Image& apply(Image& frame);

 private:
  Image flat_;
  bool zeros_replaced_ = false;
  double mean_after_ = 0.0;  // the mean once the zeros are 1; F changes no more after that
};

/// The frame as an integer plane, each value truncated toward zero. A value that is not a number or
/// lies beyond the 32-bit range stops with a line naming `file`, the row and the column.
[[nodiscard]] ImageI to_plane(const Image& frame, const std::string& file);

/// The frames of one calibration series, kept in single precision when that holds every sample exactly
/// (camera frames always do), so that a long series of large frames costs half the memory.
class FrameSeries {
 public:
  /// Keeps a copy of `frame`, which the caller may then reuse for the next one.
  void add(const Image& frame);
  [[nodiscard]] std::size_t size() const { return frames_.size(); }
  /// The per-pixel median: the middle value of an odd count, the mean of the two middle values of an even one.
  [[nodiscard]] Image median() const;

 private:
  struct Stored {
    std::vector<int32_t> keys;  // when every sample is a float exactly: the floats' order keys
    Image exact;                // otherwise
  };
  [[nodiscard]] Image median_of_singles() const;
  [[nodiscard]] Image median_of_exact() const;

  std::vector<Stored> frames_;
  Eigen::Index rows_ = 0;
  Eigen::Index columns_ = 0;
};

}  // namespace corvane::reduction::detail
