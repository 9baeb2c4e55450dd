#pragma once
// File-system helpers shared by the stages.

#include <string>

namespace corvane {

/// Returns when the file or folder `name` exists; otherwise stops the run with
/// "ERROR: File {name} not found.", "End.", exit status 1.
void file_exist(const std::string& name);

/// True when the file or folder exists (no stop).
[[nodiscard]] bool path_exists(const std::string& name);

/// The whole content of a text file; stops the run naming the file when it cannot be read.
[[nodiscard]] std::string read_text_file(const std::string& name);

/// Writes `text` to `name` through the file `temporary` (same folder) renamed over `name` in one
/// step, so `name` is never missing; stops the run naming the file when that fails.
void replace_text_file(const std::string& name, const std::string& text, const std::string& temporary);

}  // namespace corvane
