#pragma once
// The end of the planes' stages, shared by the stage-by-stage order and the one pass: the aligned
// 2-D sum and the standard extraction, taken a plane at a time, each with its stop held until the
// lines before it are printed.

#include <cstdint>
#include <optional>
#include <utility>

#include "core/image.hpp"
#include "core/run_stop.hpp"
#include "extraction/extraction.hpp"
#include "geometry/geometry.hpp"

namespace corvane::app::detail {

/// The stop of one stage of planes taken in turn, held until the stages before it have printed their
/// lines.
class HeldStop {
 public:
  [[nodiscard]] bool held() const { return stop_.has_value(); }
  /// Runs `work`, holding the stop it ends in.
  template <class Work>
  void run(Work&& work) {
    try {
      work();
    } catch (const RunStop& stop) {
      stop_ = stop;
    }
  }
  /// Throws the held stop, if any.
  void release() const {
    if (stop_) throw *stop_;
  }

 private:
  std::optional<RunStop> stop_;
};

/// The aligned sum and the profiles [plane, column] of the standard extraction of the planes of
/// `stack`. A stage that stops takes no further plane, and the extraction none once the sum stopped.
class SumAndProfiles {
 public:
  SumAndProfiles(const FrameStack& stack, int64_t bin_size)
      : sum_(stack.rows(0), stack.cols(0), "aligned target"),
        profiles_(Image::Zero(static_cast<Eigen::Index>(stack.size()), stack.cols(0))),
        bin_size_(bin_size) {}

  /// Adds plane n, of trace row `trace_row`, moved onto `first_row`, the first plane's.
  void add(const ImageI& plane, std::size_t n, int64_t trace_row, int64_t first_row) {
    if (sum_stop_.held()) return;
    sum_stop_.run([&] { sum_.add(plane, first_row - trace_row); });
    if (sum_stop_.held() || extraction_stop_.held()) return;
    extraction_stop_.run([&] {
      add_extraction_rows(plane, n, trace_row, bin_size_, profiles_.row(static_cast<Eigen::Index>(n)).data());
    });
  }
  /// The sum of the planes added, or the sum's stop.
  [[nodiscard]] ImageI sum() {
    sum_stop_.release();
    return sum_.finish();
  }
  /// The profiles, or the extraction's stop.
  [[nodiscard]] Image profiles() {
    extraction_stop_.release();
    return std::move(profiles_);
  }

 private:
  AlignedSum sum_;
  HeldStop sum_stop_;
  Image profiles_;
  HeldStop extraction_stop_;
  int64_t bin_size_;
};

}  // namespace corvane::app::detail
