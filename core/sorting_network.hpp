#pragma once
// Sorting networks: a fixed list of compare-exchange steps that sorts any `count` values. Applied to
// many independent sets at once (one per lane), every step is a vector minimum and maximum.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

/// One compare-exchange: afterwards position `low` holds the smaller value, `high` the larger.
struct Comparator {
  std::size_t low = 0;
  std::size_t high = 0;
};

/// Puts the smaller of low[k], high[k] into low[k] and the larger into high[k] for every k below
/// Lanes. The exchange is written with a mask (no std::min/max, which the compiler leaves
/// unvectorised for int32 on the baseline instruction set), so each call is a few vector operations.
template <std::size_t Lanes>
inline void order_lanes(int32_t* __restrict low, int32_t* __restrict high) {
  for (std::size_t k = 0; k < Lanes; ++k) {
    const int32_t a = low[k];
    const int32_t b = high[k];
    const int32_t swap = (a ^ b) & -static_cast<int32_t>(b < a);
    low[k] = a ^ swap;
    high[k] = b ^ swap;
  }
}

/// As above for 16-bit samples, whose minimum and maximum the baseline instruction set has: eight
/// lanes per vector operation.
template <std::size_t Lanes>
inline void order_lanes(int16_t* __restrict low, int16_t* __restrict high) {
  for (std::size_t k = 0; k < Lanes; ++k) {
    const int16_t a = low[k];
    const int16_t b = high[k];
    low[k] = b < a ? b : a;
    high[k] = b < a ? a : b;
  }
}

/// The steps of Batcher's merge exchange for `count` values (any count; none for fewer than two).
[[nodiscard]] std::vector<Comparator> sorting_network(std::size_t count);

}  // namespace corvane
