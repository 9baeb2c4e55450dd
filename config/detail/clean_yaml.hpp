#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace corvane::config::detail {

/// Replaces every tab of the YAML file `file` by one space on disk and returns the cleaned text.
/// A missing file prints its name alone on one line and gives nullopt. The new text goes to
/// {folder}tempo_config.{process id}.yaml, renamed over `file` in one step so the file is never missing.
std::optional<std::string> clean_yaml(const std::string& folder, const std::string& file, std::ostream& out);

}  // namespace corvane::config::detail
