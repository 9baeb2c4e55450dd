// Any text as a batch file: every record is checked as the run loop checks it, against a fixed
// configuration; a record either passes or stops the run with its message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/batch.hpp"
#include "config/yaml_reader.hpp"
#include "core/run_stop.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const corvane::Configuration config = [] {
    corvane::Configuration c;
    c.working_folder = "/nonexistent-corvane-fuzz/";
    c.fits_ext = ".fits";
    return c;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string problem;
  try {
    const auto root = corvane::parse_yaml(text, problem);
    if (!root || !root->IsMap()) return 0;
    for (const auto& entry : *root) {
      if (!entry.first.IsScalar()) continue;
      (void)corvane::validate_record(config, entry.first.Scalar(), entry.second);
    }
  } catch (const corvane::RunStop&) {
  }
  return 0;
}
