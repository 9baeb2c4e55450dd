#pragma once
// The prefix of every stop that a batch file's record causes.

namespace corvane::config::detail {

inline constexpr const char* kBatchError = "BATCH FILE ERROR: ";

}  // namespace corvane::config::detail
