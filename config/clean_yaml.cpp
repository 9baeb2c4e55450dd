/*
 * Replaces each tab of a YAML file with one space before parsing, rewriting the file on disk only
 * when it held a tab.
 */
#include "config/detail/clean_yaml.hpp"

#include <algorithm>

#include "core/files.hpp"

namespace corvane::config::detail {

std::optional<std::string> clean_yaml(const std::string& folder, const std::string& file, std::ostream& out) {
  if (!path_exists(file)) {
    // A missing file prints only its path; the caller decides what to do next.
    out << file << '\n';
    return std::nullopt;
  }
  std::string text = read_text_file(file);
  if (text.find('\t') == std::string::npos) return text;  // nothing to rewrite
  std::replace(text.begin(), text.end(), '\t', ' ');
  replace_text_file(file, text, temporary_name(folder + "tempo_config", ".yaml"));
  return text;
}

}  // namespace corvane::config::detail
