/*
 * Helpers shared by the tests. expect_stop checks that a call ends in a RunStop with the expected
 * lines, status and end flag. TempFolder and SmallDisk give a scratch folder and a size-limited
 * tmpfs mount. run_command runs a shell command to completion, while StartedProgram forks a
 * program and reads its merged output over a pipe as it arrives. write_synthetic_night runs the
 * generator once for each argument string into a shared cache. File locks serialise that cache
 * between test processes, and each caller gets a copy whose working paths point at its own folder.
 */
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "core/run_stop.hpp"

namespace corvane::testing {

// Only RunStop is caught; any other exception passes out of the test body. A run that returns
// normally is reported with the first expected line.
void expect_stop(const std::function<void()>& fn, const std::vector<std::string>& lines, int status, bool end_line) {
  try {
    fn();
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.lines, lines);
    EXPECT_EQ(stop.status, status);
    EXPECT_EQ(stop.end_line, end_line);
    return;
  }
  ADD_FAILURE() << "the run did not stop; expected: " << (lines.empty() ? std::string("(no message)") : lines.front());
}

SmallDisk::SmallDisk(const std::string& folder, std::uintmax_t bytes) : folder_(folder) {
  const std::string command = "mount -t tmpfs -o size=" + std::to_string(bytes) + " tmpfs " + folder + " 2>/dev/null";
  // Mounting needs privilege and may fail silently; mounted_ lets the destructor unmount only what
  // this object mounted.
  mounted_ = std::system(command.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) (void)std::system(("umount " + folder_).c_str());
}

TempFolder::TempFolder() {
  std::random_device seed;
  std::mt19937_64 draw(seed());
  // A random 64-bit suffix keeps folders of parallel test processes apart.
  path_ = std::filesystem::temp_directory_path() / ("corvane-test-" + std::to_string(draw()));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::write(const std::string& relative, const std::string& text) const {
  const auto file = path_ / relative;
  // Creating the parent lets `relative` name subfolders. The full path is returned for passing to
  // the code under test.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  return file.string();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace corvane::testing

namespace corvane::testing {

CommandResult run_command(const std::string& command, const std::string& folder) {
  CommandResult result;
  // The shell enters the quoted folder first, and stderr is merged into the captured output.
  const std::string line = "cd '" + folder + "' && " + command + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (size_t read; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, read);
  const int status = pclose(pipe);
  // The exit code, or -1 when the shell did not exit normally.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

StartedProgram::StartedProgram(const std::string& program, const std::string& folder) {
  int ends[2];
  // O_CLOEXEC keeps the pipe ends from leaking into other children after exec; dup2 gives the
  // child fresh descriptors without the flag.
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::dup2(ends[1], STDOUT_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // The child restores default signal handling and an empty mask, so SIGKILL and SIGTERM from
    // the test act as usual. A failed chdir or exec exits with 127.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(folder.c_str()) == 0) ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[1]);
  // The parent closed its write end above, so a read returns 0 once the child and its copies are
  // gone.
  output_ = ends[0];
}

StartedProgram::~StartedProgram() {
  // Kills and reaps a child still running, so none outlives the test or remains a zombie.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) ::close(output_);
}

// Waits up to `timeout` for data, retrying the poll when a signal interrupts it. It returns false
// on timeout or poll error. At end of file or a read error, output_ is closed and set to -1, so
// later calls return false at once.
bool StartedProgram::read_some(std::chrono::milliseconds timeout) {
  if (output_ < 0) return false;
  pollfd ready{output_, POLLIN, 0};
  int events = 0;
  while ((events = ::poll(&ready, 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
  }
  if (events <= 0) return false;
  char buffer[4096];
  const ssize_t read = ::read(output_, buffer, sizeof buffer);
  if (read <= 0) {
    ::close(output_);
    output_ = -1;
    return false;
  }
  text_.append(buffer, static_cast<std::size_t>(read));
  return true;
}

// Reads in turn until `text` appears in everything read so far, within one overall deadline. The
// final check counts text that arrived with the last read.
bool StartedProgram::wait_for(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (text_.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_some(left)) return text_.find(text) != std::string::npos;
  }
  return true;
}

CommandResult StartedProgram::finish() {
  CommandResult result;
  // Reads until the pipe closes or five minutes pass without output.
  while (read_some(std::chrono::minutes(5))) {
  }
  if (output_ >= 0 && pid_ > 0) ::kill(pid_, SIGKILL);  // silent for minutes: a hung program fails the test
  result.output = text_;
  int status = 0;
  if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
    // A signalled child reports the negative signal number, for example -9 after the kill above.
    // Clearing pid_ keeps the destructor from killing a reused id.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
    pid_ = -1;
  }
  return result;
}

std::string corvane_program() { return CORVANE_PROGRAM; }

std::string synth_program() { return CORVANE_SYNTH_PROGRAM; }

namespace {

// FNV-1a of the text: names a cached night by its arguments.
uint64_t text_hash(const std::string& text) {
  uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  return hash;
}

// What tells one build of the generator from another: its size and modification time.
std::string program_stamp(const std::string& program) {
  struct stat status {};
  // A missing program still yields a stamp, so the cache check below always has a string to
  // compare.
  if (::stat(program.c_str(), &status) != 0) return "none";
  return std::to_string(status.st_size) + "-" + std::to_string(status.st_mtim.tv_sec) + "-" +
         std::to_string(status.st_mtim.tv_nsec);
}

// Holds an exclusive lock on a file for the life of the object: one test process writes a night
// while the others that want it wait.
class FileLock {
 public:
  // flock blocks until the lock is free; closing the descriptor releases it. If open fails, the
  // object holds no lock.
  explicit FileLock(const std::string& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// The written configurations name the folder they were written into (or a folder in it) as their
// working path: each is moved to the same place under `to`.
void move_working_paths(const std::string& to, const std::string& from) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(to)) {
    // Only files directly inside a folder named _configuration are rewritten, and only their first
    // working_path occurrence.
    if (!entry.is_regular_file() || entry.path().parent_path().filename() != "_configuration") continue;
    std::stringstream text;
    text << std::ifstream(entry.path(), std::ios::binary).rdbuf();
    std::string content = text.str();
    const std::string old_value = "working_path: '" + from;
    const auto at = content.find(old_value);
    if (at == std::string::npos) continue;
    content.replace(at, old_value.size(), "working_path: '" + to);
    std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << content;
  }
}

}  // namespace

CommandResult write_synthetic_night(const std::string& arguments, const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path cache = CORVANE_TEST_NIGHTS;
  std::error_code error;
  fs::create_directories(cache, error);
  const std::string program = synth_program();
  const std::string stamp = program_stamp(program);
  {
    // Nights of an earlier build of the generator go: they would only fill the disk.
    FileLock lock((cache / "stamp.lock").string());
    std::stringstream recorded;
    recorded << std::ifstream(cache / "stamp").rdbuf();
    // Deleting everything except the lock file keeps the file that other processes may be waiting
    // on.
    if (recorded.str() != stamp) {
      for (const auto& entry : fs::directory_iterator(cache, error)) {
        if (entry.path().filename() != "stamp.lock") fs::remove_all(entry.path(), error);
      }
      std::ofstream(cache / "stamp") << stamp;
    }
  }
  const std::string key = std::to_string(text_hash(arguments));
  const fs::path night = cache / key;
  const std::string night_folder = night.string() + "/";
  CommandResult result{0, ""};
  {
    FileLock lock((cache / (key + ".lock")).string());
    // truth.yaml marks a finished night. A folder without it is left from a failed or interrupted
    // run and is cleared before running again.
    if (!fs::exists(night / "truth.yaml")) {
      fs::remove_all(night, error);
      result = run_command(program + " " + arguments + " --out " + night_folder, cache.string());
      if (result.status != 0) {
        // A failed run leaves no folder, so the next caller retries rather than copying partial
        // output.
        fs::remove_all(night, error);
        return result;
      }
    }
  }
  // The copy happens after the lock is released; a night with truth.yaml is not rewritten while
  // the generator stamp stays the same.
  fs::copy(night, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
  if (error) return {1, "cannot copy the cached night " + night_folder + ": " + error.message()};
  std::string target = folder;
  // The trailing slash matches night_folder's. For example, "working_path: '<cache>/<key>/"
  // becomes "working_path: '<folder>/".
  if (target.empty() || target.back() != '/') target += '/';
  move_working_paths(target, night_folder);
  // A cache hit returns status 0 with empty output.
  return result;
}

}  // namespace corvane::testing
