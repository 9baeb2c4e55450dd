#pragma once
// Row ranges of the sky bands and extraction windows, cut at the last row of the image.

#include <Eigen/Core>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/image.hpp"

namespace corvane::extraction::detail {

/// Rows `begin` up to (not including) `end` as asked, before any cut.
struct RowRange {
  int64_t begin = 0;
  int64_t end = 0;

  /// True when the range asks for at least one row.
  [[nodiscard]] bool asks_rows() const { return end > begin; }
  /// The rows of the range inside an image of `rows` rows, for a range that starts at row 0 or later.
  /// The rows at or beyond the last row are absent; an empty result has end ≤ begin.
  [[nodiscard]] RowRange inside(Eigen::Index rows) const {
    return RowRange{std::min<int64_t>(begin, rows), std::min<int64_t>(end, rows)};
  }
  [[nodiscard]] Eigen::Index count() const { return end > begin ? static_cast<Eigen::Index>(end - begin) : 0; }
};

/// Copies the rows `band` (inside the image) of `image` into `out` column by column:
/// out[column·count + k] is row band.begin + k, so each column's samples lie side by side.
inline void gather_columns(const ImageI& image, const RowRange& band, std::vector<double>& out) {
  const Eigen::Index columns = image.cols();
  const Eigen::Index count = band.count();
  out.resize(static_cast<std::size_t>(columns * count));
  for (Eigen::Index k = 0; k < count; ++k) {
    const int32_t* row = image.row(static_cast<Eigen::Index>(band.begin) + k).data();
    for (Eigen::Index c = 0; c < columns; ++c) out[static_cast<std::size_t>(c * count + k)] = row[c];
  }
}

}  // namespace corvane::extraction::detail
