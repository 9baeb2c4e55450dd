#pragma once
// The observation batch file: one record per target, read from the working folder.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.hpp"
#include "reduction/reduction.hpp"

namespace corvane {

/// One validated batch record.
struct BatchRecord {
  std::string label;
  std::string catalogue_name;
  std::string target_name;  // base name of the target frames, named by frame_name
  int64_t target_count = 0;
  std::vector<std::string> target_frames;  // the frames a pattern or a list named (no extension); empty: numbered
  std::string lamp_name;                   // base name of the lamp frames, likewise
  int64_t lamp_count = 0;
  std::vector<std::string> lamp_frames;
  CalibrationSource flat;
  CalibrationSource dark;
  CalibrationSource offset;
  std::string atmospheric;  // "none" in any case: no atmospheric correction
  double flat_shift = 0.0;
  [[nodiscard]] bool has_atmospheric() const;
};

/// Entries of the batch file in file order: the label and the record's node.
using BatchEntries = std::vector<std::pair<std::string, YAML::Node>>;

/// True when `name` is "none" in any letter case.
[[nodiscard]] bool is_none(const std::string& name);

/// True when a series' base name is a pattern of file names ('*', '?', '[') or names a list file ('@').
[[nodiscard]] bool names_frames_by_pattern_or_list(const std::string& name);

/// The frames of the working folder `folder` (names without the extension) that the pattern or the
/// list file `name` names for a series of `count` frames of `kind`; empty for a plain base name. A
/// pattern takes the matching files in sorted order, a list its lines; both take the first `count`.
/// Fewer than `count`, a name that leaves the folder, or a listed frame that is missing stop the run.
[[nodiscard]] std::vector<std::string> listed_frames(const std::string& folder, const std::string& name,
                                                     int64_t count, const std::string& fits_ext,
                                                     const std::string& kind);

/// Prints the batch file's name, removes its tabs, checks it exists and parses it.
/// Stops with the parse-error lines, or "BATCH FILE ERROR: ..." when it is not a mapping of records.
[[nodiscard]] BatchEntries read_batch_file(const Configuration& config, std::ostream& out);

/// Validates one record in the order of its checks; nullopt when its target count is 0 (skipped).
/// Stops at the first failing check with its message, "End." and exit status 1.
[[nodiscard]] std::optional<BatchRecord> validate_record(const Configuration& config, const std::string& label,
                                                         const YAML::Node& node);

}  // namespace corvane
