#include "core/block_median.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/mirror.hpp"
#include "core/sorting_network.hpp"
#include "core/vector_kernel.hpp"

namespace corvane {

namespace {

// Output columns are produced in chunks of a fixed width so that the compiler turns every
// compare-exchange into vector operations over the whole chunk.
constexpr Eigen::Index kChunk = 64;

using Lane = int32_t[kChunk];

inline void order(int32_t* __restrict low, int32_t* __restrict high) { order_lanes<kChunk>(low, high); }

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

[[gnu::always_inline]] inline void order_values(int32_t& low, int32_t& high) {
  const int32_t smaller = std::min(low, high);
  high = std::max(low, high);
  low = smaller;
}

// The column medians of two neighbouring rows at once, for padded columns k in [begin, end) whose
// source column is k + shift. The squares of rows r and r + 1 share Side − 1 source rows, `shared`;
// each adds one of its own, `own_first` and `own_second`. With the shared samples of a column sorted,
// s(0) <= ... <= s(Side − 2), the middle of the Side samples is the own sample held between
// s(half − 1) and s(half): what lies below or above that pair does not move the middle.
template <int Side>
CORVANE_VECTOR_KERNEL void middles_of_two_rows(const std::array<const int32_t*, Side - 1>& shared,
                                               const int32_t* own_first, const int32_t* own_second, Eigen::Index shift,
                                               std::size_t begin, std::size_t end, int32_t* __restrict first_out,
                                               int32_t* __restrict second_out) {
  const auto first = static_cast<Eigen::Index>(begin);
  const auto last = static_cast<Eigen::Index>(end);
  const int32_t* __restrict e0 = own_first + shift;
  const int32_t* __restrict e1 = own_second + shift;
  if constexpr (Side == 3) {
    const int32_t* __restrict r0 = shared[0] + shift;
    const int32_t* __restrict r1 = shared[1] + shift;
    for (Eigen::Index k = first; k < last; ++k) {
      int32_t v0 = r0[k];
      int32_t v1 = r1[k];
      order_values(v0, v1);
      first_out[k] = std::max(v0, std::min(v1, e0[k]));
      second_out[k] = std::max(v0, std::min(v1, e1[k]));
    }
  } else {
    const int32_t* __restrict r0 = shared[0] + shift;
    const int32_t* __restrict r1 = shared[1] + shift;
    const int32_t* __restrict r2 = shared[2] + shift;
    const int32_t* __restrict r3 = shared[3] + shift;
    for (Eigen::Index k = first; k < last; ++k) {
      int32_t v0 = r0[k];
      int32_t v1 = r1[k];
      int32_t v2 = r2[k];
      int32_t v3 = r3[k];
      order_values(v0, v1);
      order_values(v2, v3);
      order_values(v0, v2);
      order_values(v1, v3);
      order_values(v1, v2);
      first_out[k] = std::max(v1, std::min(v2, e0[k]));
      second_out[k] = std::max(v1, std::min(v2, e1[k]));
    }
  }
}

// The median filter of one block, a row at a time: the padded source rows of a row are gathered,
// their columns sorted, and the output chunks taken from the sorted ranks.
template <int Side>
class BlockFilter {
 public:
  static constexpr int kHalf = Side / 2;

  BlockFilter(const ImageI& image, Eigen::Index column_begin, Eigen::Index column_end)
      : image_(image), width_(column_end - column_begin) {
    // Padded source rows: block column k − half mirrored into the block, then zeros up to whole lanes.
    chunks_ = (width_ + kChunk - 1) / kChunk;
    lanes_ = (chunks_ * kChunk + 2 * kHalf + kChunk - 1) / kChunk;
    const Eigen::Index padded_width = lanes_ * kChunk;
    source_column_.resize(static_cast<std::size_t>(width_ + 2 * kHalf));
    for (Eigen::Index k = 0; k < width_ + 2 * kHalf; ++k)
      source_column_[static_cast<std::size_t>(k)] = column_begin + mirror_index(k - kHalf, width_);
    // The longest run of padded columns k .. whose sources are consecutive columns.
    std::size_t best_begin = 0;
    std::size_t best_end = 0;
    for (std::size_t begin = 0; begin < source_column_.size();) {
      std::size_t end = begin + 1;
      while (end < source_column_.size() && source_column_[end] == source_column_[end - 1] + 1) ++end;
      if (end - begin > best_end - best_begin) {
        best_begin = begin;
        best_end = end;
      }
      begin = end;
    }
    direct_begin_ = best_begin;
    direct_end_ = best_end;
    padded_.assign(static_cast<std::size_t>(Side * padded_width), 0);
    for (auto& medians : medians_) medians.assign(static_cast<std::size_t>(padded_width), 0);
    filtered_.resize(static_cast<std::size_t>(chunks_ * kChunk));
    for (int r = 0; r < Side; ++r) sorted_[static_cast<std::size_t>(r)] = padded_.data() + r * padded_width;
  }

  [[nodiscard]] Eigen::Index width() const { return width_; }

  // Gathers the Side source rows around `row` and sorts every padded column: afterwards sorted_[r][k]
  // is the r-th smallest sample of padded column k, whose block column is k − half.
  void sort_around(Eigen::Index row) {
    const Eigen::Index rows = image_.rows();
    for (int dr = 0; dr < Side; ++dr) {
      const int32_t* source = image_.row(mirror_index(row + dr - kHalf, rows)).data();
      int32_t* target = sorted_[static_cast<std::size_t>(dr)];
      // Padded columns whose source runs on one by one are copied as a block; only the mirrored
      // edges go by the column table.
      std::copy_n(source + source_column_[direct_begin_], direct_end_ - direct_begin_, target + direct_begin_);
      for (std::size_t k = 0; k < direct_begin_; ++k) target[k] = source[source_column_[k]];
      for (std::size_t k = direct_end_; k < source_column_.size(); ++k) target[k] = source[source_column_[k]];
    }
    sort_columns<Side>(sorted_, lanes_);
  }

  // The median of every padded column k (block column k − half; zeros past the padded columns) of
  // the Side source rows around `row` and around `row + 1` (mirrored, as any row past the last), read
  // straight from the image rows: no row is copied and nothing but the middle is ordered.
  std::array<const int32_t*, 2> column_medians_of_two_rows(Eigen::Index row) {
    const Eigen::Index rows = image_.rows();
    auto source_row = [&](Eigen::Index r) { return image_.row(mirror_index(r, rows)).data(); };
    std::array<const int32_t*, Side - 1> shared;
    for (int dr = 1; dr < Side; ++dr) shared[static_cast<std::size_t>(dr - 1)] = source_row(row + dr - kHalf);
    const int32_t* own_first = source_row(row - kHalf);
    const int32_t* own_second = source_row(row + kHalf + 1);
    int32_t* first = medians_[0].data();
    int32_t* second = medians_[1].data();
    const Eigen::Index shift = source_column_[direct_begin_] - static_cast<Eigen::Index>(direct_begin_);
    middles_of_two_rows<Side>(shared, own_first, own_second, shift, direct_begin_, direct_end_, first, second);
    auto edge = [&](std::size_t k) {
      const Eigen::Index column = source_column_[k] - static_cast<Eigen::Index>(k);
      middles_of_two_rows<Side>(shared, own_first, own_second, column, k, k + 1, first, second);
    };
    for (std::size_t k = 0; k < direct_begin_; ++k) edge(k);
    for (std::size_t k = direct_end_; k < source_column_.size(); ++k) edge(k);
    return {first, second};
  }

  // The sum of the filtered row `row`.
  int64_t filtered_sum(Eigen::Index row) {
    sort_around(row);
    const int32_t* filtered = filter_sorted();
    int64_t sum = 0;
    for (Eigen::Index c = 0; c < width_; ++c) sum += filtered[c];
    return sum;
  }

  // The filtered row after sort_around: `width` samples.
  const int32_t* filter_sorted() {
    for (Eigen::Index chunk = 0; chunk < chunks_; ++chunk) {
      std::array<const int32_t*, Side> ranks;
      for (int r = 0; r < Side; ++r)
        ranks[static_cast<std::size_t>(r)] = sorted_[static_cast<std::size_t>(r)] + chunk * kChunk;
      if constexpr (Side == 3) {
        median3x3_chunk(ranks, filtered_.data() + chunk * kChunk);
      } else {
        median5x5_chunk(ranks, filtered_.data() + chunk * kChunk);
      }
    }
    return filtered_.data();
  }

 private:
  const ImageI& image_;
  Eigen::Index width_;
  Eigen::Index chunks_ = 0;
  Eigen::Index lanes_ = 0;
  std::vector<Eigen::Index> source_column_;
  std::size_t direct_begin_ = 0;  // padded columns direct_begin_ .. direct_end_−1 are consecutive sources
  std::size_t direct_end_ = 0;
  std::vector<int32_t> padded_;
  std::array<std::vector<int32_t>, 2> medians_;
  std::vector<int32_t> filtered_;
  std::array<int32_t*, Side> sorted_{};
};

template <int Side>
ImageI block_median_of_side(const ImageI& image, Eigen::Index column_begin, Eigen::Index column_end,
                            Eigen::Index row_begin, Eigen::Index row_count) {
  ImageI block(row_count, column_end - column_begin);
  if (row_count == 0 || block.cols() == 0) return block;
  BlockFilter<Side> filter(image, column_begin, column_end);
  for (Eigen::Index k = 0; k < row_count; ++k) {
    filter.sort_around(row_begin + k);
    std::copy_n(filter.filter_sorted(), block.cols(), block.row(k).data());
  }
  return block;
}

template <int Side>
std::vector<int64_t> row_sums_of_side(const ImageI& image, Eigen::Index column_begin, Eigen::Index column_end) {
  std::vector<int64_t> sums(static_cast<std::size_t>(image.rows()), 0);
  if (column_end == column_begin) return sums;
  BlockFilter<Side> filter(image, column_begin, column_end);
  for (Eigen::Index row = 0; row < image.rows(); ++row) sums[static_cast<std::size_t>(row)] = filter.filtered_sum(row);
  return sums;
}

struct RowBounds {
  int64_t low = 0;
  int64_t high = 0;
};

// The bounds of one row from its column medians (padded column k = block column k − half): the
// smallest and largest column median of each square, summed along the row.
template <int Side>
CORVANE_VECTOR_KERNEL RowBounds square_bounds(const int32_t* __restrict middle, Eigen::Index width) {
  RowBounds sums;
  for (Eigen::Index c = 0; c < width; ++c) {
    int32_t low = middle[c];
    int32_t high = middle[c];
    for (int k = 1; k < Side; ++k) {
      low = std::min(low, middle[c + k]);
      high = std::max(high, middle[c + k]);
    }
    sums.low += low;
    sums.high += high;
  }
  return sums;
}

// The median of a square lies between the smallest and the largest median of its columns: when every
// column median is at most M, every column holds more than half its samples at most M, and so does
// the square (likewise from below). Summed over a row these bounds leave, for the brightest row, only
// the rows whose upper bound reaches the best lower bound; only those are filtered in full.
template <int Side>
Eigen::Index brightest_row_of_side(const ImageI& image, Eigen::Index column_begin, Eigen::Index column_end) {
  const Eigen::Index rows = image.rows();
  BlockFilter<Side> filter(image, column_begin, column_end);
  const Eigen::Index width = filter.width();
  std::vector<int64_t> upper(static_cast<std::size_t>(rows));
  int64_t best_lower = std::numeric_limits<int64_t>::min();
  auto bound_row = [&](Eigen::Index row, const int32_t* middle) {
    const RowBounds bounds = square_bounds<Side>(middle, width);
    upper[static_cast<std::size_t>(row)] = bounds.high;
    best_lower = std::max(best_lower, bounds.low);
  };
  for (Eigen::Index row = 0; row < rows; row += 2) {
    // The pair's second row may lie past the last: its medians are then not used.
    const std::array<const int32_t*, 2> middles = filter.column_medians_of_two_rows(row);
    bound_row(row, middles[0]);
    if (row + 1 < rows) bound_row(row + 1, middles[1]);
  }
  Eigen::Index best = -1;
  int64_t best_sum = 0;
  for (Eigen::Index row = 0; row < rows; ++row) {
    if (upper[static_cast<std::size_t>(row)] < best_lower) continue;  // below the maximum for certain
    const int64_t sum = filter.filtered_sum(row);
    if (best < 0 || sum > best_sum) {
      best = row;
      best_sum = sum;
    }
  }
  return std::max<Eigen::Index>(best, 0);
}

}  // namespace

ImageI block_median(const ImageI& image, Eigen::Index column_begin, Eigen::Index column_end, int side) {
  return block_median_rows(image, column_begin, column_end, side, 0, image.rows());
}

ImageI block_median_rows(const ImageI& image, Eigen::Index column_begin, Eigen::Index column_end, int side,
                         Eigen::Index row_begin, Eigen::Index row_count) {
  assert(column_begin >= 0 && column_begin <= column_end && column_end <= image.cols());
  assert(row_begin >= 0 && row_count >= 0 && row_begin + row_count <= image.rows());
  assert(side == 3 || side == 5);
  return side == 3 ? block_median_of_side<3>(image, column_begin, column_end, row_begin, row_count)
                   : block_median_of_side<5>(image, column_begin, column_end, row_begin, row_count);
}

std::vector<int64_t> block_median_row_sums(const ImageI& image, Eigen::Index column_begin, Eigen::Index column_end,
                                           int side) {
  assert(column_begin >= 0 && column_begin <= column_end && column_end <= image.cols());
  assert(side == 3 || side == 5);
  return side == 3 ? row_sums_of_side<3>(image, column_begin, column_end)
                   : row_sums_of_side<5>(image, column_begin, column_end);
}

Eigen::Index brightest_filtered_row(const ImageI& image, Eigen::Index column_begin, Eigen::Index column_end, int side) {
  assert(column_begin >= 0 && column_begin < column_end && column_end <= image.cols() && image.rows() > 0);
  assert(side == 3 || side == 5);
  return side == 3 ? brightest_row_of_side<3>(image, column_begin, column_end)
                   : brightest_row_of_side<5>(image, column_begin, column_end);
}

}  // namespace corvane
