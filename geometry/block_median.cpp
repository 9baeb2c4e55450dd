#include "geometry/detail/block_median.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <vector>

#include "core/mirror.hpp"

namespace corvane::geometry::detail {

namespace {

// Output columns are produced in chunks of a fixed width so that the compiler turns every
// compare-exchange into vector min/max over the whole chunk.
constexpr Eigen::Index kChunk = 64;

inline void order(int32_t* __restrict low, int32_t* __restrict high) {
  for (Eigen::Index c = 0; c < kChunk; ++c) {
    const int32_t a = low[c];
    const int32_t b = high[c];
    low[c] = std::min(a, b);
    high[c] = std::max(a, b);
  }
}

// The median of side² samples for kChunk neighbouring outputs, where slots[s][c] is sample s of the
// square of output c. Forgetful selection: a pool of (n + 1)/2 + 1 samples can lose its minimum and
// its maximum, neither of which can be the median of the n; the next sample takes their place until
// all have entered and three are left, whose middle one is the median. Only min/max, no branches.
template <int Side>
void median_chunk(const std::array<const int32_t*, Side * Side>& slots, int32_t* out) {
  constexpr int n = Side * Side;
  constexpr int pool_size = (n + 1) / 2 + 1;
  alignas(64) int32_t pool[pool_size][kChunk];
  for (int p = 0; p < pool_size; ++p) std::copy_n(slots[p], kChunk, pool[p]);
  int size = pool_size;
  int next = pool_size;
  while (true) {
    for (int i = 1; i < size; ++i) order(pool[0], pool[i]);             // minimum to the front
    for (int i = 1; i < size - 1; ++i) order(pool[i], pool[size - 1]);  // maximum to the back
    if (next == n) break;
    std::copy_n(slots[next++], kChunk, pool[0]);
    --size;
  }
  assert(size == 3);
  std::copy_n(pool[1], kChunk, out);
}

template <int Side>
ImageI block_median_of_side(const ImageI& image, Eigen::Index column_begin, Eigen::Index column_end) {
  constexpr int half = Side / 2;
  const Eigen::Index rows = image.rows();
  const Eigen::Index width = column_end - column_begin;
  ImageI block(rows, width);
  if (rows == 0 || width == 0) return block;

  // Padded source rows: block column k − half mirrored into the block, then zeros up to whole chunks.
  const Eigen::Index chunks = (width + kChunk - 1) / kChunk;
  const Eigen::Index padded_width = chunks * kChunk + 2 * half;
  std::vector<Eigen::Index> source_column(static_cast<std::size_t>(width + 2 * half));
  for (Eigen::Index k = 0; k < width + 2 * half; ++k)
    source_column[static_cast<std::size_t>(k)] = column_begin + mirror_index(k - half, width);
  std::vector<int32_t> padded(static_cast<std::size_t>(Side * padded_width), 0);
  std::vector<int32_t> filtered(static_cast<std::size_t>(chunks * kChunk));

  for (Eigen::Index row = 0; row < rows; ++row) {
    for (int dr = 0; dr < Side; ++dr) {
      const int32_t* source = image.row(mirror_index(row + dr - half, rows)).data();
      int32_t* target = padded.data() + dr * padded_width;
      for (std::size_t k = 0; k < source_column.size(); ++k) target[k] = source[source_column[k]];
    }
    for (Eigen::Index chunk = 0; chunk < chunks; ++chunk) {
      std::array<const int32_t*, Side * Side> slots;
      for (int dr = 0; dr < Side; ++dr)
        for (int dc = 0; dc < Side; ++dc) slots[dr * Side + dc] = padded.data() + dr * padded_width + chunk * kChunk + dc;
      median_chunk<Side>(slots, filtered.data() + chunk * kChunk);
    }
    std::copy_n(filtered.data(), width, block.row(row).data());
  }
  return block;
}

}  // namespace

ImageI block_median(const ImageI& image, Eigen::Index column_begin, Eigen::Index column_end, int side) {
  assert(column_begin >= 0 && column_begin <= column_end && column_end <= image.cols());
  assert(side == 3 || side == 5);
  return side == 3 ? block_median_of_side<3>(image, column_begin, column_end)
                   : block_median_of_side<5>(image, column_begin, column_end);
}

}  // namespace corvane::geometry::detail
