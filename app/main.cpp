#if defined(__GLIBC__)
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.hpp"
#include "app/interruption.hpp"

namespace {

// A night allocates frame-sized buffers (tens of megabytes) over and over, and the first touch of
// every fresh page costs a fault and the system's clearing of it: a third of a whole run on a virtual
// machine. So glibc's allocator is set to ask for transparent huge pages (one fault maps 2 MB), to
// serve blocks up to its largest threshold (32 MB) from its heap, and to keep what is freed there
// for the next frame instead of handing it back. glibc reads these settings once, as a program
// starts: the program sets them and starts itself again, once. Settings the user gave come after
// ours and so take precedence.
void start_with_huge_pages(const std::vector<std::string>& arguments, char** argv) {
#if defined(__GLIBC__)
  constexpr const char* kMarker = "CORVANE_HUGE_PAGES";
  if (std::getenv(kMarker) != nullptr) return;
  if (!arguments.empty() && arguments.front().starts_with("--")) return;  // --version reduces nothing
  std::string tunables =
      "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824";
  if (const char* given = std::getenv("GLIBC_TUNABLES")) tunables += std::string(":") + given;
  if (setenv(kMarker, "1", 1) != 0 || setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not restarted (no /proc, say): the run goes on with the ordinary pages.
#else
  (void)arguments;
  (void)argv;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  start_with_huge_pages(arguments, argv);
  std::ostream& console = corvane::program_console();
  corvane::handle_interruptions();
  std::error_code error;
  const std::string current_folder = std::filesystem::current_path(error).string();
  if (error) {
    console << "ERROR: the current folder cannot be read." << '\n' << "End." << '\n';
    return 1;
  }
  return corvane::run_program(arguments, current_folder, console);
}
