#include "app/interruption.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <streambuf>

#include "core/temporary_files.hpp"

namespace corvane {
namespace {

// Whether the last byte that reached standard output was not a line break (something printed).
volatile std::sig_atomic_t console_mid_line = 0;

// Writes the whole text to standard output; false when the system refuses it.
bool write_all(const char* text, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, text, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text += written;
    count -= static_cast<std::size_t>(written);
    console_mid_line = text[-1] != '\n';
  }
  return true;
}

// The interrupting signals are held back while text is written and the line state follows it:
// the handler always sees the state of what is on the descriptor, never a write half counted.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_{};
};

// A stream buffer without a buffer: nothing waits in memory where a handler that ends the process
// would lose it, and stdio's buffer (full on a pipe) is not used at all. A run prints a few hundred
// short lines, so a write per piece costs nothing that shows.
class ConsoleBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    const SignalsHeld held;
    return write_all(&byte, 1) ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (count <= 0) return 0;
    const SignalsHeld held;
    return write_all(text, static_cast<std::size_t>(count)) ? count : 0;
  }
};

// The thread of the program, set before the handlers are installed.
pid_t main_thread = 0;

// Only async-signal-safe calls: unlink(2) of the registered files, write(2), _exit(2).
void on_interruption(int signal) {
  // The plotting library's text layout runs short-lived threads of its own, which the system may
  // pick for a signal while the main thread holds it back for a write: the signal is handed on to
  // the main thread, which takes it once its write is done.
  if (::gettid() != main_thread) {
    ::tgkill(::getpid(), main_thread, signal);
    return;
  }
  remove_temporary_files();
  if (console_mid_line != 0) write_all("\n", 1);
  constexpr char kMessage[] = "Interrupted.\n";
  write_all(kMessage, sizeof kMessage - 1);
  ::_exit(128 + signal);
}

}  // namespace

std::ostream& program_console() {
  static ConsoleBuffer buffer;
  static std::ostream console(&buffer);
  return console;
}

void handle_interruptions() {
  main_thread = ::gettid();
  struct sigaction action {};
  action.sa_handler = on_interruption;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);  // one handler at a time
  sigaddset(&action.sa_mask, SIGTERM);
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace corvane
