#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <climits>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.hpp"

namespace {

// A night allocates and frees frame-sized buffers (tens of megabytes) over and over. glibc would map
// each one afresh and unmap it when freed, and the first touch of every fresh page costs a fault;
// from the heap, and kept there once freed, the same memory serves the next buffer.
void keep_freed_buffers() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  keep_freed_buffers();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::error_code error;
  const std::string current_folder = std::filesystem::current_path(error).string();
  if (error) {
    std::cout << "ERROR: the current folder cannot be read." << '\n' << "End." << '\n';
    return 1;
  }
  return corvane::run_program(arguments, current_folder, std::cout);
}
