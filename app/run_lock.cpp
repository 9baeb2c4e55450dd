#include "app/run_lock.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/run_stop.hpp"

namespace corvane {
namespace {

// Whether `file` still names the file open as `descriptor`: its owner removes it while it holds
// the lock, so a lock taken on a file that has lost its name guards nothing.
bool names_open_file(const std::string& file, int descriptor) {
  struct stat by_name {};
  struct stat open_file {};
  return ::stat(file.c_str(), &by_name) == 0 && ::fstat(descriptor, &open_file) == 0 &&
         by_name.st_dev == open_file.st_dev && by_name.st_ino == open_file.st_ino;
}

// The process id its owner wrote at the start of the file; empty while there is none yet.
std::string owner_of(int descriptor) {
  char text[32] = {};
  const ssize_t read = ::pread(descriptor, text, sizeof text - 1, 0);
  std::string digits;
  for (ssize_t i = 0; i < read && text[i] >= '0' && text[i] <= '9'; ++i) digits += text[i];
  return digits;
}

[[noreturn]] void stop_writing(const std::string& file, int cause) {
  stop(fmt::format("ERROR: Cannot write {}: {}.", file, std::strerror(cause)));
}

// Opens and locks `file` for this process and writes its id into it; returns the descriptor.
int take_lock(const std::string& file, const std::string& folder) {
  // Between another run's lock and the id it writes next there is no id to name yet.
  int waits_for_id = 100;
  for (;;) {
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) stop_writing(file, errno);
    const bool locked = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    const int cause = errno;
    if (!locked && cause != EWOULDBLOCK) {
      ::close(descriptor);
      stop_writing(file, cause);
    }
    if (!names_open_file(file, descriptor)) {  // its owner has just let it go: start over
      ::close(descriptor);
      continue;
    }
    if (locked) {
      const std::string id = fmt::format("{}\n", ::getpid());
      errno = 0;
      if (::ftruncate(descriptor, 0) != 0 || ::pwrite(descriptor, id.data(), id.size(), 0) != ssize_t(id.size())) {
        const int failure = errno == 0 ? ENOSPC : errno;  // a short write sets no cause
        ::unlink(file.c_str());
        ::close(descriptor);
        stop_writing(file, failure);
      }
      return descriptor;
    }
    const std::string owner = owner_of(descriptor);
    ::close(descriptor);
    if (owner.empty() && waits_for_id-- > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    stop(fmt::format("ERROR: another run is using the working folder {} (process {}).", folder,
                     owner.empty() ? "unknown" : owner));
  }
}

// The process id in a name `NAME.{id}.partial`, or nothing for a name of another form.
std::optional<pid_t> writer_of(const std::string& name) {
  constexpr std::string_view kEnd = ".partial";
  if (!name.ends_with(kEnd)) return std::nullopt;
  const std::string_view stem(name.data(), name.size() - kEnd.size());
  const std::size_t dot = stem.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == stem.size()) return std::nullopt;
  pid_t id = 0;
  const char* first = stem.data() + dot + 1;
  const char* last = stem.data() + stem.size();
  const auto [end, error] = std::from_chars(first, last, id);
  if (error != std::errc() || end != last || *first < '0' || *first > '9') return std::nullopt;
  return id;
}

// Whether process `id` may be writing a partial file still: it is alive and one of Corvane's
// programs (the run holding the lock, another program writing into the folder such as corvane-setup,
// which takes no lock). This process writes none before it holds the lock. A process whose program
// cannot be read is taken for a run, so that a live run's file is never removed.
bool is_live_run(pid_t id) {
  if (id <= 0 || id == ::getpid()) return false;
  if (::kill(id, 0) != 0 && errno != EPERM) return false;
  std::ifstream comm(fmt::format("/proc/{}/comm", id));
  std::string program;
  // No name to read: /proc is missing or hidden, or the process ended meanwhile.
  if (!std::getline(comm, program)) return ::kill(id, 0) == 0 || errno == EPERM;
  return program.starts_with("corvane");
}

}  // namespace

void remove_leftover_partials(const std::string& folder, std::ostream& out) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  int removed = 0;
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    const std::optional<pid_t> writer = writer_of(name);
    std::error_code ignored;
    if (!writer || !entries->is_regular_file(ignored) || entries->is_symlink(ignored) || is_live_run(*writer)) continue;
    if (std::filesystem::remove(entries->path(), ignored)) ++removed;
  }
  if (removed == 1) out << "Removed 1 partial file left by a run that was killed." << '\n';
  if (removed > 1) out << fmt::format("Removed {} partial files left by runs that were killed.", removed) << '\n';
}

RunLock::RunLock(const std::string& folder) : file_(folder + ".corvane.lock"), descriptor_(take_lock(file_, folder)) {
  registered_.emplace(file_);
}

RunLock::~RunLock() {
  // Unregistered first: once the name is gone another run may make a new lock file under it, which
  // an interruption of this run must not remove. The file is removed while still locked, so a run
  // that opened it meanwhile finds it nameless after its own lock and starts over.
  registered_.reset();
  if (names_open_file(file_, descriptor_)) ::unlink(file_.c_str());
  ::close(descriptor_);
}

}  // namespace corvane
