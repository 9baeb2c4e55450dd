#pragma once
// File-system helpers shared by the stages.

#include <cstdint>
#include <functional>
#include <string>

namespace corvane {

/// Returns when the file or folder `name` exists; otherwise stops the run with
/// "ERROR: File {name} not found.", naming the twin and file_extension when a .fit/.fits twin exists.
void file_exist(const std::string& name);

/// True when the file or folder exists (no stop).
[[nodiscard]] bool path_exists(const std::string& name);

/// The whole content of a text file; stops the run naming the file when it cannot be read.
[[nodiscard]] std::string read_text_file(const std::string& name);

/// Writes `text` to `name` through the file `temporary` (same folder, a name of this process's own:
/// temporary_name) renamed over `name` in one step, so `name` is never missing; stops the run naming
/// the file when that fails.
void replace_text_file(const std::string& name, const std::string& text, const std::string& temporary);

/// The name of this process's temporary file for `stem`: `stem`.{process id}`suffix`, e.g.
/// "_dark.fits.4711.partial". Two runs never write, rename or remove each other's temporary files.
[[nodiscard]] std::string temporary_name(const std::string& stem, const std::string& suffix);

/// Makes `name` anew through `temporary` (beside it, a name of this process's own): `write(temporary)`
/// writes the file and checks it, stopping the run on a failure; then the file is renamed over `name`
/// in one step, so `name` is never missing nor cut short. A leftover under `temporary` is removed
/// first; a stop inside `write` or a failed rename removes the temporary file, the latter stopping
/// the run with `rename_stop(cause)` (the system's text), by default "ERROR: Cannot write {name}: {cause}.".
void write_and_rename(const std::string& name, const std::string& temporary,
                      const std::function<void(const std::string& temporary)>& write,
                      const std::function<std::string(const std::string& cause)>& rename_stop = {});

/// Writes `text` to `name` (a product) through temporary_name(name, ".partial"): every write, the
/// flush and the close are checked and the size on disk must equal the text's before the file is
/// renamed into place. Any failure removes the partial file and stops the run with
/// "ERROR: Cannot write {name}: {cause}.".
void write_product_text(const std::string& name, const std::string& text);

/// Stops the run, after removing `partial`, unless the file `partial` holds exactly `expected`
/// bytes: a write that a full disk cut short is never renamed into place as `name`.
void check_written_size(const std::string& partial, std::uintmax_t expected, const std::string& name);

}  // namespace corvane
