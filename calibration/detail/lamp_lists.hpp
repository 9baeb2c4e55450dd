#pragma once
// The strength scale of the built-in lamp lists: strengths of one scale were measured together.

namespace corvane::calibration::detail {

inline constexpr int kTableScale = 1;

}  // namespace corvane::calibration::detail
