// Any text as a configuration file: parsed and validated, it either gives a configuration or stops
// the run with its message; it never crashes, hangs or leaks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/configuration.hpp"
#include "config/yaml_reader.hpp"
#include "core/run_stop.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string problem;
  try {
    if (const auto root = corvane::parse_yaml(text, problem)) {
      (void)corvane::validate_configuration(*root, "fuzz.yaml", text);
    }
  } catch (const corvane::RunStop&) {
  }
  return 0;
}
