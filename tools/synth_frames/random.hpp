#pragma once
// Deterministic random numbers for the synthetic night. Only the raw 64-bit engine of the standard
// library is used: uniform, normal and Poisson draws are made here so that the frames do not depend
// on how a standard library implements its distributions.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string_view>

namespace corvane::synth::detail {

/// One step of SplitMix64: spreads nearby seeds over the whole 64-bit range.
inline uint64_t mix_seed(uint64_t value) {
  value += 0x9E3779B97F4A7C15ULL;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
  return value ^ (value >> 31);
}

/// The seed of a named stream of a night: FNV-1a of the name mixed with the night's seed.
inline uint64_t stream_seed(uint64_t night_seed, std::string_view name) {
  uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  return mix_seed(night_seed ^ mix_seed(hash));
}

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}

  /// Uniform in [0, 1) with 53 random bits.
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

  /// Uniform whole number in [0, count).
  int below(int count) { return static_cast<int>(uniform() * count); }

  /// Standard normal deviate by the Box-Muller transform; the second value of a pair is kept.
  double normal() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    double u1 = uniform();
    while (u1 <= 0.0) u1 = uniform();
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = 6.283185307179586 * uniform();
    spare_ = radius * std::sin(angle);
    has_spare_ = true;
    return radius * std::cos(angle);
  }

  /// Poisson deviate of mean `mean`: Knuth's product of uniforms up to 30, the rounded normal
  /// approximation above (its error is far below the read noise there).
  double poisson(double mean) {
    if (mean <= 0.0) return 0.0;
    if (mean > 30.0) return std::max(0.0, std::floor(mean + std::sqrt(mean) * normal() + 0.5));
    if (mean != limit_mean_) {  // most pixels of a dark share one mean: reuse its exponential
      limit_mean_ = mean;
      limit_ = std::exp(-mean);
    }
    const double limit = limit_;
    double product = uniform();
    int count = 0;
    while (product > limit) {
      product *= uniform();
      ++count;
    }
    return count;
  }

 private:
  std::mt19937_64 engine_;
  double spare_ = 0.0;
  bool has_spare_ = false;
  double limit_mean_ = -1.0;
  double limit_ = 1.0;
};

}  // namespace corvane::synth::detail
