#pragma once
// Helpers shared by the test programs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane::testing {

/// Runs `fn`, expects it to stop the run with exactly these lines, "End." when `end_line`, and `status`.
void expect_stop(const std::function<void()>& fn, const std::vector<std::string>& lines, int status = 1,
                 bool end_line = true);

/// A fresh empty folder under the system's temporary folder, removed when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  /// The folder's path ending with the separator.
  [[nodiscard]] std::string path() const { return path_.string() + "/"; }
  [[nodiscard]] const std::filesystem::path& fs() const { return path_; }
  /// Writes `text` into the file `relative` of the folder (creating sub-folders) and returns its full name.
  std::string write(const std::string& relative, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

/// A file system of `bytes` mounted on `folder` for as long as the object lives, to fill a disk in a
/// test. mounted() is false where the test may not mount one (no root rights): skip the test then.
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, std::uintmax_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  [[nodiscard]] bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

/// The rules the program prints around its run banner and around each target's name.
inline const std::string kRunRule(49, '-');
inline const std::string kTargetRule(52, '*');

/// Splits text into its lines (without the line breaks).
[[nodiscard]] std::vector<std::string> lines_of(const std::string& text);

}  // namespace corvane::testing

namespace corvane::testing {

/// What a command printed (standard output and error together) and its exit status.
struct CommandResult {
  int status = -1;
  std::string output;
};

/// Runs `command` through the shell from the folder `folder`.
[[nodiscard]] CommandResult run_command(const std::string& command, const std::string& folder);

/// A program started in the background from `folder`, its standard output and error read through a
/// pipe as they come; SIGINT and SIGTERM at their default actions, whatever the test's own are.
/// A program still running when the object goes is killed.
class StartedProgram {
 public:
  StartedProgram(const std::string& program, const std::string& folder);
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  [[nodiscard]] int pid() const { return pid_; }
  /// Reads the output until it holds `text` (true), or the program closes it or `timeout` passes.
  bool wait_for(const std::string& text, std::chrono::milliseconds timeout);
  /// Reads the rest of the output and waits for the program's end. The status is the exit status,
  /// or minus the signal that ended the program.
  CommandResult finish();

 private:
  // Reads what is there within `timeout`; false at the end of the output or on the timeout.
  bool read_some(std::chrono::milliseconds timeout);

  int pid_ = -1;
  int output_ = -1;
  std::string text_;
};

/// The path of the built corvane program.
[[nodiscard]] std::string corvane_program();

/// The path of the built corvane-synth program.
[[nodiscard]] std::string synth_program();

/// Writes the synthetic night of corvane-synth's `arguments` (without --out) into `folder`.
/// The program gives the same bytes for the same arguments, so each night is written once per build
/// of the program into a shared cache and copied from there, its working path set to `folder`.
[[nodiscard]] CommandResult write_synthetic_night(const std::string& arguments, const std::string& folder);

}  // namespace corvane::testing
