#pragma once
// File-system helpers shared by the stages.

#include <cstdint>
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

/// Writes `text` to `name` (a product) through `name`.partial: every write, the flush and the close
/// are checked and the size on disk must equal the text's before the file is renamed into place. Any
/// failure removes the partial file and stops the run with "ERROR: Cannot write {name}: {cause}.".
/// A partial file left by a killed run is replaced.
void write_product_text(const std::string& name, const std::string& text);

/// Stops the run, after removing `partial`, unless the file `partial` holds exactly `expected`
/// bytes: a write that a full disk cut short is never renamed into place as `name`.
void check_written_size(const std::string& partial, std::uintmax_t expected, const std::string& name);

}  // namespace corvane
