#pragma once
// One run at a time in a working folder: two runs there would rename or remove each other's files
// and read each other's master frames back.

#include <optional>
#include <ostream>
#include <string>

#include "core/temporary_files.hpp"

namespace corvane {

/// Holds the lock of the working folder `folder` (ending with the separator) while the object lives:
/// an flock(2) on {folder}.corvane.lock, a file holding the owner's process id as text and removed
/// when the lock is let go or the run interrupted. A run killed outright leaves the file behind but
/// not its lock, which the system drops: a stale file never blocks the next run.
/// Stops the run with "ERROR: another run is using the working folder {folder} (process {id})."
/// while another process holds it, and with "ERROR: Cannot write {file}: {cause}." when the file
/// cannot be made or locked.
class RunLock {
 public:
  explicit RunLock(const std::string& folder);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  std::string file_;
  int descriptor_ = -1;
  std::optional<TemporaryFile> registered_;  // removed by the handler of an interruption
};

/// Removes the files `NAME.{id}.partial` in `folder` that no live run is writing, left by runs killed
/// outright: those whose process `id` has ended, is this process, or is not one of Corvane's programs.
/// For the holder of the folder's lock only; prints "Removed {n} partial file(s) left by ..." when it
/// removed any, nothing otherwise.
void remove_leftover_partials(const std::string& folder, std::ostream& out);

}  // namespace corvane
