/*
 * Ends a run early by throwing RunStop: stop and stop_lines print their lines, then "End.", with
 * status 1, while stop_silently prints nothing and passes its status through.
 */
#include "core/run_stop.hpp"

#include <utility>

namespace corvane {

RunStop::RunStop(std::vector<std::string> message_lines, bool print_end, int exit_status)
    : lines(std::move(message_lines)), end_line(print_end), status(exit_status) {}

// With no lines, as from stop_silently, what() falls back to a fixed text.
const char* RunStop::what() const noexcept { return lines.empty() ? "run stopped" : lines.front().c_str(); }

void stop(std::string message) { throw RunStop({std::move(message)}, true, 1); }

void stop_lines(std::vector<std::string> lines) { throw RunStop(std::move(lines), true, 1); }

void stop_silently(int status) { throw RunStop({}, false, status); }

}  // namespace corvane
