#pragma once
// Frames named by a pattern ("ALDc2002*") or by a list file ("@science.txt") in place of a base name
// with numbers: the names of the files an observatory or a lab gives its frames.

#include <string>

namespace corvane {

/// True when `name` holds a wildcard of a pattern: '*' (any run of characters), '?' (one character)
/// or '[' (one character of a class such as [0-9] or [!a]).
[[nodiscard]] bool is_frame_pattern(const std::string& name);

/// True when `name` names a list file: it starts with '@'.
[[nodiscard]] bool is_frame_list(const std::string& name);

/// True when the whole of `text` matches `pattern` ('*', '?', '[...]' with ranges and '!' or '^' for
/// the complement; every other character itself). A '[' without its ']' stands for itself.
[[nodiscard]] bool matches_pattern(const std::string& text, const std::string& pattern);

/// True when the relative name `name` stays inside its folder: not empty, no leading '/', and no
/// component "..". Separators may repeat; "." components are harmless.
[[nodiscard]] bool stays_inside_folder(const std::string& name);

}  // namespace corvane
