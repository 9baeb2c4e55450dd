#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "core/run_stop.hpp"

namespace corvane::testing {

void expect_stop(const std::function<void()>& fn, const std::vector<std::string>& lines, int status, bool end_line) {
  try {
    fn();
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.lines, lines);
    EXPECT_EQ(stop.status, status);
    EXPECT_EQ(stop.end_line, end_line);
    return;
  }
  ADD_FAILURE() << "the run did not stop; expected: " << (lines.empty() ? std::string("(no message)") : lines.front());
}

SmallDisk::SmallDisk(const std::string& folder, std::uintmax_t bytes) : folder_(folder) {
  const std::string command = "mount -t tmpfs -o size=" + std::to_string(bytes) + " tmpfs " + folder + " 2>/dev/null";
  mounted_ = std::system(command.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) (void)std::system(("umount " + folder_).c_str());
}

TempFolder::TempFolder() {
  std::random_device seed;
  std::mt19937_64 draw(seed());
  path_ = std::filesystem::temp_directory_path() / ("corvane-test-" + std::to_string(draw()));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::write(const std::string& relative, const std::string& text) const {
  const auto file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  return file.string();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace corvane::testing

namespace corvane::testing {

CommandResult run_command(const std::string& command, const std::string& folder) {
  CommandResult result;
  const std::string line = "cd '" + folder + "' && " + command + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (size_t read; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, read);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string corvane_program() { return CORVANE_PROGRAM; }

std::string synth_program() { return CORVANE_SYNTH_PROGRAM; }

}  // namespace corvane::testing
