#pragma once
// The strength scales of the built-in lamp lists: strengths of one scale were measured together.

namespace corvane::calibration::detail {

inline constexpr int kNeonScale = 1;
inline constexpr int kMercuryScale = 2;

}  // namespace corvane::calibration::detail
