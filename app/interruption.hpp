#pragma once
// How the program ends on SIGINT or SIGTERM, and the console that lets it end cleanly. For the
// program's main only: in-process runs (the tests) keep the default actions and their own streams.

#include <ostream>

namespace corvane {

/// The program's console: standard output with no buffer of its own, each piece of text written to
/// the descriptor as it comes, so that an interruption loses nothing printed before it and knows
/// whether a line is open.
[[nodiscard]] std::ostream& program_console();

/// Installs the handlers of SIGINT and SIGTERM: remove the run's temporary files, print
/// "Interrupted." on a line of its own and end with status 128 + the signal (130, 143). A signal the
/// program was started with set to be ignored (a background job of a shell script) stays ignored.
void handle_interruptions();

}  // namespace corvane
