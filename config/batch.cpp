/*
 * Reads the observation batch file and checks each target record against the configuration before
 * any reduction starts. read_batch_file cleans tabs from the file, parses it and returns its
 * top-level entries as label and node pairs in file order. validate_record then turns one such
 * node into a BatchRecord. A record is a list of 12 or 13 items whose positions fix their meaning,
 * and each check stops the run at the first failure. After the item types and the '#' runs of the
 * names pass, the frames that patterns and list files name are resolved and the files the record
 * needs are checked in the working folder.
 */
#include "config/batch.hpp"
#include "config/detail/batch_error.hpp"

#include <fmt/format.h>

#include <cmath>

#include "config/detail/clean_yaml.hpp"
#include "core/files.hpp"
#include "core/frame_name.hpp"
#include "core/run_stop.hpp"
#include "core/text.hpp"

namespace corvane {
namespace {

using config::detail::clean_yaml;

using config::detail::kBatchError;

// Every batch message starts with kBatchError, so all of them share one opening whatever check
// raised them.
std::string batch_error(const std::string& text) { return kBatchError + text; }

// A leading '@' marks a list file. An empty name is never a list, and any other name is a pattern
// or a plain base name.
bool is_list(const std::string& name) { return !name.empty() && name.front() == '@'; }

// The frames of a pattern or a list source that the reduction reads.
void list_source(const Configuration& config, CalibrationSource& source, const std::string& kind) {
  // An unused source, or a count of 0 (one ready master file), lists no frames, so `frames` is
  // left as it was.
  if (!source.used() || source.count < 1) return;
  source.frames = listed_frames(config.working_folder, source.name, source.count, config.fits_ext, kind);
}

std::string text_item(const YAML::Node& item, const std::string& wrong) {
  // Stops with `wrong` unless the resolved item is text; the text is returned as resolve_scalar
  // gives it.
  const Scalar value = resolve_scalar(item);
  if (value.kind != ScalarKind::text) stop(wrong);
  return value.text;
}

int64_t count_item(const YAML::Node& item, const std::string& wrong) {
  // Stops with `wrong` unless the resolved item is an integer, whose value is returned.
  const Scalar value = resolve_scalar(item);
  if (!value.is_integer()) stop(wrong);
  return value.as_integer();
}

// A base name places the frame number in at most one run of '#' (see frame_name); a pattern or a
// list places none.
void check_number_runs(const std::string& name, const std::string& kind) {
  // A pattern or a list names its frames itself, so any '#' in it stops the run; the message says
  // "list" or "pattern" in both places, chosen by the leading '@'.
  if (names_frames_by_pattern_or_list(name) && number_runs(name) > 0) {
    stop(batch_error(fmt::format("the {} {} '{}' holds a '#': a {} names its frames without a number.", kind,
                                 is_list(name) ? "list" : "pattern", name, is_list(name) ? "list" : "pattern")));
  }
  // For a plain base name, "dark_###" holds one run and passes, while "dark_##_##" holds two and
  // stops, because the frame number goes into only one place.
  if (number_runs(name) > 1)
    stop(batch_error("the " + kind + " base name '" + name + "' holds more than one run of '#'."));
}

CalibrationSource source_item(const YAML::Node& record, size_t index, const std::string& kind) {
  // Reads the name and count pair at record[index] and record[index + 1]: flat uses 5 and 6, dark
  // 7 and 8, offset 9 and 10.
  CalibrationSource source;
  source.name = text_item(record[index], batch_error(kind + " name parameter is not a string."));
  source.count = count_item(record[index + 1], batch_error("number of " + kind + " files is not an integer."));
  // An unused source returns before its count is checked, so none of the count rules below apply
  // to it.
  if (!source.used()) return source;
  // Negative counts stop. A count of 0 means one ready master, and 1 or more means a series of
  // frames.
  if (source.count < 0) stop(batch_error("number of " + kind + " files is incorrect (>=0)."));
  check_number_runs(source.name, kind);
  // A count of 0 names one ready master file: a run of '#' would be read as part of its name.
  if (source.count == 0 && number_runs(source.name) > 0) {
    stop(batch_error("the " + kind + " base name '" + source.name +
                     "' has a '#' run but names one ready master (count 0): no frame number goes into it."));
  }
  // A ready master is one named file, so a pattern or a list cannot stand for it.
  if (source.count == 0 && names_frames_by_pattern_or_list(source.name)) {
    stop(batch_error(fmt::format("the {} base name '{}' is a {} but names one ready master (count 0): give the "
                                 "master's file name.",
                                 kind, source.name, is_list(source.name) ? "list" : "pattern")));
  }
  return source;
}

}  // namespace

bool is_none(const std::string& name) { return to_lower(name) == "none"; }

bool BatchRecord::has_atmospheric() const { return !is_none(atmospheric); }

BatchEntries read_batch_file(const Configuration& config, std::ostream& out) {
  // The batch file is the configured batch_name with ".yaml" appended, taken from the working
  // folder.
  const std::string file = config.working_folder + config.batch_name + ".yaml";
  out << "Observation file: " << file << '\n';
  // clean_yaml prints the path and returns nullopt when the file is missing; otherwise it returns
  // the tab-free text.
  const auto text = clean_yaml(config.working_folder, file, out);
  file_exist(file);
  std::string problem;
  // value_or("") gives parse_yaml a text even when clean_yaml found no file; a failed parse leaves
  // root empty and `problem` holding the parser's message.
  const auto root = parse_yaml(text.value_or(""), problem);
  if (!root) stop_lines({"Error while parsing " + config.batch_name + ".yaml file:", problem});
  // A file that parses but holds a list or a scalar at the top has no labelled records, so it
  // stops here.
  if (!root->IsMap()) stop(batch_error("the batch file " + file + " does not hold a mapping of target records."));
  BatchEntries entries;
  for (const auto& entry : *root) {
    // A key that is not a scalar, such as a list used as a key, is labelled by its YAML dump, so
    // every entry keeps a label.
    entries.emplace_back(entry.first.IsScalar() ? entry.first.Scalar() : YAML::Dump(entry.first), entry.second);
  }
  return entries;
}

std::optional<BatchRecord> validate_record(const Configuration& config, const std::string& label,
                                           const YAML::Node& node) {
  if (!node.IsSequence()) stop(batch_error("the record of " + label + " object is not a list."));
  // Items 0 to 11 are mandatory. Item 12, the flat shift, is the only optional one.
  if (node.size() != 12 && node.size() != 13) stop("ERROR: Incorrect number of parameters for " + label + " object.");
  BatchRecord record;
  record.label = label;
  record.catalogue_name = text_item(node[0], batch_error("catalogue name parameter is not a string."));
  record.target_name = text_item(node[1], batch_error("object name parameter is not a string."));
  record.target_count = count_item(node[2], batch_error("object number parameter is not an integer."));
  // A count of 0 skips the target before any later item is read, so the rest of such a record is
  // never checked.
  if (record.target_count == 0) return std::nullopt;
  if (record.target_count < 0) stop(batch_error("object number parameter is incorrect (>=0)."));
  check_number_runs(record.target_name, "object");

  record.lamp_name = text_item(node[3], batch_error("calibration name parameter is not a string."));
  // The lamp count's sign is not checked here; it is only tested further down, and only in modes
  // that reduce lamp frames.
  record.lamp_count = count_item(node[4], batch_error("number of calibration files is not an integer."));
  check_number_runs(record.lamp_name, "calibration");
  record.flat = source_item(node, 5, "flat");
  record.dark = source_item(node, 7, "dark");
  record.offset = source_item(node, 9, "offset");
  record.atmospheric = text_item(node[11], batch_error("atmospheric transmission parameter is not a string."));
  // The atmospheric transmission is one file, so a '#' run in its name stops the run.
  if (number_runs(record.atmospheric) > 0) {
    stop(batch_error("the atmospheric transmission name '" + record.atmospheric +
                     "' has a '#' run but names one file: no frame number goes into it."));
  }
  if (node.size() == 13) {
    const Scalar shift = resolve_scalar(node[12]);
    // A non-number, an infinite value or a NaN stops the run. Without a 13th item, flat_shift
    // keeps its default of 0.0.
    if (!shift.is_number() || !std::isfinite(shift.as_number()))
      stop(batch_error("flat shift parameter is not a number."));
    record.flat_shift = shift.as_number();
  }

  // Only the modes that reduce lamp frames need at least one of them; in other modes any lamp
  // count is accepted and its frames are never listed.
  if (uses_lamp_frames(config.calib_mode) && record.lamp_count < 1) {
    stop(batch_error("number of calibration files is incorrect (>0)."));
  }
  const std::string& folder = config.working_folder;
  // "none" in any letter case skips this check; any other name must exist with the configured
  // extension.
  if (record.has_atmospheric()) file_exist(folder + record.atmospheric + config.fits_ext);
  // The frames are resolved before the loop so that frame_name can take the n-th listed frame when
  // a pattern or a list was given. For a plain base name the vector is empty.
  record.target_frames =
      listed_frames(folder, record.target_name, record.target_count, config.fits_ext, "object");
  // Frames are numbered from 1, so with a count of 3 the files for numbers 1, 2 and 3 are checked.
  for (int64_t n = 1; n <= record.target_count; ++n) {
    file_exist(folder + frame_name(record.target_name, record.target_frames, n) + config.fits_ext);
  }
  if (uses_lamp_frames(config.calib_mode)) {
    record.lamp_frames = listed_frames(folder, record.lamp_name, record.lamp_count, config.fits_ext, "calibration");
  }
  // Calibration sources are listed last, after every target check has passed.
  list_source(config, record.flat, "flat");
  list_source(config, record.dark, "dark");
  list_source(config, record.offset, "offset");
  return record;
}

}  // namespace corvane
