#pragma once
// The master frames as the reduction's row kernels read them, and the masters a target hands on to
// its lamp frames. The reduction's own: the run sees only the opaque LampMasters of ReducedTarget.

#include <Eigen/Core>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/image.hpp"
#include "fitsio/fitsio.hpp"

namespace corvane {

namespace reduction::detail {

/// Whether every one of the `count` samples is a float exactly.
[[nodiscard]] bool exact_in_single(const double* samples, std::size_t count);

/// A flat sample as a division by the flat's file uses it: rounded to float, and 1 where that is 0 up
/// to `zero_bound`.
[[gnu::always_inline]] inline double rounded_divisor(double sample, double zero_bound) {
  const auto single = static_cast<double>(static_cast<float>(sample));
  return std::abs(single) <= zero_bound ? 1.0 : single;
}

}  // namespace reduction::detail

/// A master frame (offset, dark or flat), kept in single precision when that holds every sample
/// exactly (the masters of camera frames mostly do), so that it costs half the memory.
class MasterFrame {
 public:
  MasterFrame() = default;  // an empty frame
  /// `image` as it stands.
  explicit MasterFrame(Image image);
  /// `image` as it stands, taking its memory only when it is kept in double precision: otherwise
  /// `image` is left as it was, for the caller to reuse.
  [[nodiscard]] static MasterFrame from(Image& image);
  /// `image` rounded to floats, as a file written by save_fits_image holds it (every sample must be
  /// finite once rounded, as the writer checks).
  [[nodiscard]] static MasterFrame rounded(const Image& image);

  [[nodiscard]] Eigen::Index rows() const { return rows_; }
  [[nodiscard]] Eigen::Index cols() const { return columns_; }
  /// Whether the frame is held in single precision (every sample a float exactly).
  [[nodiscard]] bool single() const { return exact_.size() == 0; }
  /// Row r into out[0 .. cols()−1].
  void row(Eigen::Index r, double* out) const;
  /// Row r where it is held: one of the two is null.
  [[nodiscard]] const float* single_row(Eigen::Index r) const {
    return single() ? single_.data() + r * columns_ : nullptr;
  }
  [[nodiscard]] const double* exact_row(Eigen::Index r) const { return single() ? nullptr : &exact_(r, 0); }
  /// The whole frame.
  [[nodiscard]] Image image() const;

 private:
  std::vector<float> single_;  // when every sample is a float exactly
  Image exact_;                // otherwise
  Eigen::Index rows_ = 0;
  Eigen::Index columns_ = 0;
};

/// A master flat as frames are divided by it: frame / F × m sample by sample, with m the flat's mean.
/// The mean of the first division counts zero samples as 0; they then become 1 for good, so later
/// frames count them as 1.
class FlatDivision {
 public:
  /// Both means are taken here, on the flat as given, the zeros (up to zero_bound) then replaced.
  explicit FlatDivision(Image flat);
  /// The mean that the first frame, or any later one, is multiplied by.
  [[nodiscard]] double mean(bool first_frame) const { return first_frame ? first_mean_ : later_mean_; }
  /// The flat with its zeros (up to zero_bound) replaced by 1.
  [[nodiscard]] const MasterFrame& flat() const { return flat_; }
  /// The division by this flat as its file holds it: each sample rounded to float (and 1 where
  /// that gives 0) as it is used, with `rounded_means`, means() of the rounded flat. The same
  /// division as a FlatDivision of the rounded flat, made from this one's memory instead of a second flat.
  [[nodiscard]] FlatDivision rounded(const std::array<double, 2>& rounded_means) &&;
  /// The two means of a division by `flat`, whose zeros are then replaced by 1.
  [[nodiscard]] static std::array<double, 2> means(Image& flat);
  /// Whether the samples are rounded to floats as they are used.
  [[nodiscard]] bool rounds() const { return rounds_; }
  /// The largest magnitude of a flat sample that counts as 0, for a flat of mean `mean`: 1e-9·|mean|.
  /// It holds the rounding residues of the arithmetic that made the flat (−2.2e-16 where the exact
  /// value is 0), and lies far below any value a camera's flat can take.
  [[nodiscard]] static double zero_bound(double mean) { return 1e-9 * std::abs(mean); }
  /// The largest magnitude of a sample, as the division uses it, that counts as 0 and divides as 1.
  [[nodiscard]] double zero_bound() const { return zero_bound_; }
  /// The sample of the flat at (row, column) as the division uses it (rounded, 0 counted as 1).
  [[nodiscard]] double divisor(Eigen::Index row, Eigen::Index column) const;

 private:
  FlatDivision() = default;
  bool rounds_ = false;
  double zero_bound_ = 0.0;
  double first_mean_ = 0.0;
  double later_mean_ = 0.0;  // the mean once the zeros are 1
  MasterFrame flat_;
};

/// The masters a target's lamp frames are reduced with, as the target reduction wrote them into
/// {path}_offset, _dark and _flat: absent when the record names no such source.
struct LampMasters {
  std::optional<MasterFrame> offset;
  std::optional<MasterFrame> dark;
  std::optional<FlatDivision> flat;  // divides every lamp frame
  double dark_time = 0.0;            // the written dark's exposure time
  std::string reference_file;        // the first master's file, named when a lamp frame's size differs
  FrameLayout layout;                // how the lamp frames are read, as the target's were
};

}  // namespace corvane
