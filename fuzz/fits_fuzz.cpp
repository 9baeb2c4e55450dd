// Any bytes as a FITS file: read as an image and as a spectrum, each either loads or stops the run
// with a message naming the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/run_stop.hpp"
#include "fitsio/fitsio.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string stem = "/tmp/corvane-fits-fuzz-" + std::to_string(getpid());
  const std::string file = stem + ".fits";
  if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  try {
    (void)corvane::load_fits_image(stem, ".fits");
  } catch (const corvane::RunStop&) {
  }
  try {
    (void)corvane::load_spec_fits(file);
  } catch (const corvane::RunStop&) {
  }
  return 0;
}
