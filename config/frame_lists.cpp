// The frames of a batch record's series named by a pattern of the working folder's files or by a list
// file, in place of a base name that numbers them: observatories number their frames by the night
// (ALDc200205, ALDc200206, ...), some cameras by the exposure (Regolo-0015sec).
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "config/batch.hpp"
#include "config/detail/batch_error.hpp"
#include "core/files.hpp"
#include "core/frame_name.hpp"
#include "core/frame_pattern.hpp"
#include "core/run_stop.hpp"

namespace corvane {
namespace {

using config::detail::kBatchError;
constexpr const char* kInside = "give a name inside the working folder, without '..' or a leading '/'";

std::string plural(std::size_t count, const char* noun) {
  return count == 0 ? fmt::format("no {}", noun) : fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

std::string without_extension(const std::string& name, const std::string& fits_ext) {
  if (name.size() > fits_ext.size() && name.ends_with(fits_ext)) return name.substr(0, name.size() - fits_ext.size());
  return name;
}

bool is_regular_file(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(name, error);
}

// The files of the working folder that `pattern` matches, by their names without the extension, in
// sorted order. Only the file name holds wildcards: the folder part is taken as written.
std::vector<std::string> pattern_frames(const std::string& folder, const std::string& pattern, int64_t count,
                                        const std::string& fits_ext, const std::string& kind) {
  const std::string quoted = fmt::format("the {} pattern '{}'", kind, pattern);
  if (!stays_inside_folder(pattern))
    stop(fmt::format("{}{} leaves the working folder: {}.", kBatchError, quoted, kInside));
  const std::size_t slash = pattern.rfind('/');
  const std::string subfolder = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  const std::string file_part = pattern.substr(subfolder.size());
  if (is_frame_pattern(subfolder)) {
    stop(fmt::format("{}{} has a wildcard in its folder: only the file name may hold '*', '?' or '['.", kBatchError,
                     quoted));
  }
  std::vector<std::string> frames;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder + subfolder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.ends_with(fits_ext) || name.size() == fits_ext.size()) continue;
    const std::string stem = without_extension(name, fits_ext);
    if (matches_pattern(stem, file_part) && is_regular_file(folder + subfolder + name))
      frames.push_back(subfolder + stem);
  }
  std::sort(frames.begin(), frames.end());
  const std::string twin_ext = fits_ext == ".fits" ? ".fit" : ".fits";
  if (frames.empty() && !error) {
    // Cameras write .fit or .fits; the run reads one of them (file_extension).
    for (std::filesystem::directory_iterator entry(folder + subfolder, error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      if (name.ends_with(twin_ext) && matches_pattern(without_extension(name, twin_ext), file_part)) {
        stop(fmt::format("{}{} matches no {} file, but {} is there: set file_extension: {} in the configuration.",
                         kBatchError, quoted, fits_ext, folder + subfolder + name, twin_ext == ".fit" ? 1 : 0));
      }
    }
  }
  if (static_cast<int64_t>(frames.size()) < count) {
    stop(fmt::format("{}{} matches {} ({}{}{}), fewer than its count {}.", kBatchError, quoted,
                     plural(frames.size(), "file"), folder, pattern, fits_ext, count));
  }
  frames.resize(static_cast<std::size_t>(count));
  return frames;
}

// The first `count` frames that the list file names, one a line: blank lines and lines that start with
// '#' are left out, blanks around a name are not part of it, and the extension may be written or not.
std::vector<std::string> list_frames(const std::string& folder, const std::string& name, int64_t count,
                                     const std::string& fits_ext, const std::string& kind) {
  const std::string list = name.substr(1);
  if (!stays_inside_folder(list)) {
    stop(fmt::format("{}the {} list '{}' leaves the working folder: {}.", kBatchError, kind, name, kInside));
  }
  const std::string file = folder + list;
  file_exist(file);
  if (!is_regular_file(file)) stop(fmt::format("ERROR: {} is not a regular file.", file));
  std::istringstream text(read_text_file(file));
  struct Entry {
    std::string name;
    int line = 0;
  };
  std::vector<Entry> entries;
  std::string line;
  for (int number = 1; std::getline(text, line); ++number) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::size_t last = line.find_last_not_of(" \t\r");
    entries.push_back({line.substr(first, last + 1 - first), number});
  }
  if (static_cast<int64_t>(entries.size()) < count) {
    stop(fmt::format("{}the {} list '{}' names {}, fewer than its count {}.", kBatchError, kind, name,
                     plural(entries.size(), "frame"), count));
  }
  std::vector<std::string> frames;
  for (int64_t n = 0; n < count; ++n) {
    const Entry& entry = entries[static_cast<std::size_t>(n)];
    if (!stays_inside_folder(entry.name)) {
      stop(fmt::format("{}line {} of {} names '{}', which leaves the working folder: {}.", kBatchError, entry.line,
                       file, entry.name, kInside));
    }
    const std::string frame = without_extension(entry.name, fits_ext);
    if (!path_exists(folder + frame + fits_ext)) {
      stop(fmt::format("ERROR: File {}{}{} not found (line {} of {}).", folder, frame, fits_ext, entry.line, file));
    }
    frames.push_back(frame);
  }
  return frames;
}

}  // namespace

bool names_frames_by_pattern_or_list(const std::string& name) { return is_frame_list(name) || is_frame_pattern(name); }

std::vector<std::string> listed_frames(const std::string& folder, const std::string& name, int64_t count,
                                       const std::string& fits_ext, const std::string& kind) {
  if (is_frame_list(name)) return list_frames(folder, name, count, fits_ext, kind);
  if (is_frame_pattern(name)) return pattern_frames(folder, name, count, fits_ext, kind);
  return {};
}

}  // namespace corvane
