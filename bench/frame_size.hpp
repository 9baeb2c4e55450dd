#pragma once
// The frame size of the benchmarks: that of a large night.

namespace corvane::bench {

constexpr int kColumns = 3000;
constexpr int kRows = 2000;

}  // namespace corvane::bench
