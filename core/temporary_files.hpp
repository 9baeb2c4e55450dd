#pragma once
// The files a run has made and must not leave behind if it is interrupted (partial products, the
// temporary copy of a YAML file being rewritten, the run's lock file), kept where a signal handler
// can find them: a few fixed slots of plain characters, read without allocating or locking.

#include <string>

namespace corvane {

/// Registers `path` for as long as the object lives, so that remove_temporary_files() removes it if
/// the run is interrupted meanwhile. Make it before the file is created; let it go only once the
/// file is renamed into place or removed. A path longer than a path may be (no file can be made
/// under it anyway) or a full registry leaves the file unregistered.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
  int slot_ = -1;
};

/// Removes every registered file with unlink(2) and nothing else: async-signal-safe, for the
/// handler of an interrupting signal, which ends the process right after.
void remove_temporary_files() noexcept;

}  // namespace corvane
