#pragma once
// The one way a run stops early: a RunStop carries the lines to print, whether "End." follows,
// and the exit status. Only the program entry catches it.

#include <exception>
#include <string>
#include <vector>

namespace corvane {

struct RunStop : std::exception {
  std::vector<std::string> lines;  // printed in order, one per line
  bool end_line = true;            // print "End." after the lines
  int status = 1;                  // exit status of the program

  RunStop(std::vector<std::string> message_lines, bool print_end, int exit_status);
  [[nodiscard]] const char* what() const noexcept override;
};

/// Stops the run with one message line, then "End.", exit status 1.
[[noreturn]] void stop(std::string message);

/// Stops the run with several lines, then "End.", exit status 1.
[[noreturn]] void stop_lines(std::vector<std::string> lines);

/// Stops the run with the given status and no message at all.
[[noreturn]] void stop_silently(int status);

}  // namespace corvane
