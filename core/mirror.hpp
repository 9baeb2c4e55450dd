#pragma once
// Mirrored edges: the extension every median and Gaussian filter uses beyond the samples it sees.

#include <cstddef>

namespace corvane {

/// The index in 0..n−1 that position j reads when the samples a b c d are extended as
/// … c b a | a b c d | d c b …, repeated as often as needed for any j; n must be at least 1.
[[nodiscard]] inline std::ptrdiff_t mirror_index(std::ptrdiff_t j, std::ptrdiff_t n) {
  if (j >= 0 && j < n) return j;
  const std::ptrdiff_t period = 2 * n;
  std::ptrdiff_t m = j % period;
  if (m < 0) m += period;
  return m < n ? m : period - 1 - m;
}

}  // namespace corvane
