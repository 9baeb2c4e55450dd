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
// compare-exchange into vector operations over the whole chunk.
constexpr Eigen::Index kChunk = 64;

using Lane = int32_t[kChunk];

// Puts the smaller of low[c], high[c] into low[c] and the larger into high[c]. The exchange is
// written with a mask (no std::min/max, which the compiler leaves unvectorised for int32 on the
// baseline instruction set).
inline void order(int32_t* __restrict low, int32_t* __restrict high) {
  for (Eigen::Index c = 0; c < kChunk; ++c) {
    const int32_t a = low[c];
    const int32_t b = high[c];
    const int32_t swap = (a ^ b) & -static_cast<int32_t>(b < a);
    low[c] = a ^ swap;
    high[c] = b ^ swap;
  }
}

// The square's samples are taken as a Side × Side matrix: its columns are first sorted (once per
// image column, shared by the squares that contain it), then each rank across the Side columns.
// A matrix sorted along both directions holds at (i, j) a sample with at least (i+1)(j+1) samples
// not above it and (Side−i)(Side−j) not below it, which rules out all but a few positions for the
// median. For side 3 these are (0,2), (1,1), (2,0) with three samples below them; for side 5
// thirteen positions with six below. The median is the middle of those candidates.

// Median of three lanes into `out`.
inline void median3(Lane& a, Lane& b, Lane& c, int32_t* out) {
  order(a, b);
  order(b, c);
  order(a, b);
  std::copy_n(b, kChunk, out);
}

// Forgetful selection of the middle of `count` (odd) lanes, which it reorders: a pool of
// (count + 1)/2 + 1 lanes loses its minimum and maximum, neither of which can be the middle, and
// takes the next lane in their place until three are left.
void middle_of(Lane* lanes, int count, int32_t* out) {
  int size = (count + 1) / 2 + 1;
  int next = size;
  Lane* pool = lanes;  // the pool is lanes[first .. first + size − 1]
  while (true) {
    for (int i = 1; i < size; ++i) order(pool[0], pool[i]);             // minimum to the front
    for (int i = 1; i < size - 1; ++i) order(pool[i], pool[size - 1]);  // maximum to the back
    if (next == count) break;
    std::copy_n(lanes[next++], kChunk, pool[0]);
    --size;
  }
  assert(size == 3);
  std::copy_n(pool[1], kChunk, out);
}

// `sorted[r]` is the rank-r row of the column-sorted padded block; output c reads its columns c .. c+Side−1.
void median3x3_chunk(const std::array<const int32_t*, 3>& sorted, int32_t* out) {
  alignas(64) Lane t[3];
  alignas(64) Lane candidate[3];
  // Rank 0: the largest of the three minima.
  for (int k = 0; k < 3; ++k) std::copy_n(sorted[0] + k, kChunk, t[k]);
  order(t[0], t[2]);
  order(t[1], t[2]);
  std::copy_n(t[2], kChunk, candidate[0]);
  // Rank 1: the middle of the three middles.
  for (int k = 0; k < 3; ++k) std::copy_n(sorted[1] + k, kChunk, t[k]);
  median3(t[0], t[1], t[2], candidate[1]);
  // Rank 2: the smallest of the three maxima.
  for (int k = 0; k < 3; ++k) std::copy_n(sorted[2] + k, kChunk, t[k]);
  order(t[0], t[1]);
  order(t[0], t[2]);
  std::copy_n(t[0], kChunk, candidate[2]);
  median3(candidate[0], candidate[1], candidate[2], out);
}

void median5x5_chunk(const std::array<const int32_t*, 5>& sorted, int32_t* out) {
  alignas(64) Lane t[5];
  alignas(64) Lane candidate[13];
  int n = 0;
  auto load = [&](int rank) {
    for (int k = 0; k < 5; ++k) std::copy_n(sorted[static_cast<std::size_t>(rank)] + k, kChunk, t[k]);
  };
  auto keep = [&](int k) { std::copy_n(t[k], kChunk, candidate[n++]); };
  auto maximum_to = [&](int last) {  // the largest of t[0..last] into t[last]
    for (int k = 0; k < last; ++k) order(t[k], t[k + 1]);
  };
  auto minimum_to = [&](int first) {  // the smallest of t[first..4] into t[first]
    for (int k = 3; k >= first; --k) order(t[k], t[k + 1]);
  };
  // Rank 0: the two largest.
  load(0);
  maximum_to(4);
  maximum_to(3);
  keep(3);
  keep(4);
  // Rank 1: all but the two smallest.
  load(1);
  minimum_to(0);
  minimum_to(1);
  keep(2);
  keep(3);
  keep(4);
  // Rank 2: all but the smallest and the largest.
  load(2);
  minimum_to(0);
  maximum_to(4);
  keep(1);
  keep(2);
  keep(3);
  // Rank 3: all but the two largest.
  load(3);
  maximum_to(4);
  maximum_to(3);
  keep(0);
  keep(1);
  keep(2);
  // Rank 4: the two smallest.
  load(4);
  minimum_to(0);
  minimum_to(1);
  keep(0);
  keep(1);
  assert(n == 13);
  middle_of(candidate, 13, out);
}

// Sorts the Side lanes of every column in place: sorted[0] gets the smallest sample.
template <int Side>
void sort_columns(std::array<int32_t*, Side>& rows, Eigen::Index lanes) {
  for (Eigen::Index lane = 0; lane < lanes; ++lane) {
    const Eigen::Index at = lane * kChunk;
    if constexpr (Side == 3) {
      order(rows[0] + at, rows[1] + at);
      order(rows[1] + at, rows[2] + at);
      order(rows[0] + at, rows[1] + at);
    } else {
      constexpr int network[9][2] = {{0, 1}, {3, 4}, {2, 4}, {2, 3}, {1, 4}, {0, 3}, {0, 2}, {1, 3}, {1, 2}};
      for (const auto& pair : network)
        order(rows[static_cast<std::size_t>(pair[0])] + at, rows[static_cast<std::size_t>(pair[1])] + at);
    }
  }
}

template <int Side>
ImageI block_median_of_side(const ImageI& image, Eigen::Index column_begin, Eigen::Index column_end) {
  constexpr int half = Side / 2;
  const Eigen::Index rows = image.rows();
  const Eigen::Index width = column_end - column_begin;
  ImageI block(rows, width);
  if (rows == 0 || width == 0) return block;

  // Padded source rows: block column k − half mirrored into the block, then zeros up to whole lanes.
  const Eigen::Index chunks = (width + kChunk - 1) / kChunk;
  const Eigen::Index lanes = (chunks * kChunk + 2 * half + kChunk - 1) / kChunk;
  const Eigen::Index padded_width = lanes * kChunk;
  std::vector<Eigen::Index> source_column(static_cast<std::size_t>(width + 2 * half));
  for (Eigen::Index k = 0; k < width + 2 * half; ++k)
    source_column[static_cast<std::size_t>(k)] = column_begin + mirror_index(k - half, width);
  std::vector<int32_t> padded(static_cast<std::size_t>(Side * padded_width), 0);
  std::vector<int32_t> filtered(static_cast<std::size_t>(chunks * kChunk));
  std::array<int32_t*, Side> sorted;
  for (int r = 0; r < Side; ++r) sorted[static_cast<std::size_t>(r)] = padded.data() + r * padded_width;

  for (Eigen::Index row = 0; row < rows; ++row) {
    for (int dr = 0; dr < Side; ++dr) {
      const int32_t* source = image.row(mirror_index(row + dr - half, rows)).data();
      int32_t* target = sorted[static_cast<std::size_t>(dr)];
      for (std::size_t k = 0; k < source_column.size(); ++k) target[k] = source[source_column[k]];
    }
    sort_columns<Side>(sorted, lanes);
    for (Eigen::Index chunk = 0; chunk < chunks; ++chunk) {
      std::array<const int32_t*, Side> ranks;
      for (int r = 0; r < Side; ++r)
        ranks[static_cast<std::size_t>(r)] = sorted[static_cast<std::size_t>(r)] + chunk * kChunk;
      if constexpr (Side == 3) {
        median3x3_chunk(ranks, filtered.data() + chunk * kChunk);
      } else {
        median5x5_chunk(ranks, filtered.data() + chunk * kChunk);
      }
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
