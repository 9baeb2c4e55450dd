#pragma once
// The line kernels of every geometric correction: each line of a plane moved by its own displacement
// with linear interpolation and zero fill, the new samples truncated toward zero on store.

#include <Eigen/Core>
#include <cstdint>
#include <string>
#include <vector>

#include "core/image.hpp"

namespace corvane::geometry::detail {

/// Rewrites column i of `plane` with its old samples at rows j − displacement[i] (zero outside).
/// Whole positions keep their samples exactly; values are truncated toward zero on store.
void shift_columns(ImageI& plane, const Eigen::ArrayXd& displacement);

/// Where the rows of one column come from (line_cover), and whether they come regularly.
struct ColumnShift {
  std::ptrdiff_t first = 0;       // the first row whose position is inside the column
  std::ptrdiff_t end = 0;         // the first row past it whose position is beyond the last row
  std::ptrdiff_t offset = 0;      // i = k + offset for the rows [first, paired_end) of a regular column
  std::ptrdiff_t paired_end = 0;  // from there on, old[i + 1] would leave the column
  bool regular = false;           // whether every row of [first, paired_end) has i = k + offset
};

/// shift_columns for every plane of one size and one displacement, planned once: what each column
/// reads, and which columns go as vector work together. A plane is rewritten in place.
class ColumnShifter {
 public:
  ColumnShifter(Eigen::Index rows, const Eigen::ArrayXd& displacement);
  ~ColumnShifter();
  ColumnShifter(const ColumnShifter&) = delete;
  ColumnShifter& operator=(const ColumnShifter&) = delete;
  /// Shifts a plane of the planned size, as shift_columns does.
  void apply(ImageI& plane) const;

 private:
  struct Piece;

  Eigen::Index rows_;
  Eigen::ArrayXd displacement_;
  std::vector<ColumnShift> shifts_;
  std::vector<Piece> rising_;      // columns moved up
  std::vector<Piece> falling_;     // the others
  std::ptrdiff_t saved_rows_ = 1;  // the rows a column moved down reads back, the one it writes included
};

}  // namespace corvane::geometry::detail
