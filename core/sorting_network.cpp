#include "core/sorting_network.hpp"

namespace corvane {

std::vector<Comparator> sorting_network(std::size_t count) {
  std::vector<Comparator> steps;
  if (count < 2) return steps;
  // Merge exchange for any count (Batcher's odd-even merge generalised): t = ceil(log2 count).
  std::size_t top = 1;
  while (top < count) top <<= 1;
  for (std::size_t p = top >> 1; p > 0; p >>= 1) {
    std::size_t q = top >> 1;
    std::size_t r = 0;
    std::size_t d = p;
    while (true) {
      for (std::size_t i = 0; i + d < count; ++i) {
        if ((i & p) == r) steps.push_back({i, i + d});
      }
      if (q == p) break;
      d = q - p;
      q >>= 1;
      r = p;
    }
  }
  return steps;
}

}  // namespace corvane
