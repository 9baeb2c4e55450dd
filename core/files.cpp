#include "core/files.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/run_stop.hpp"
#include "core/temporary_files.hpp"

namespace corvane {
namespace {

void remove_if_file(const std::string& name) {
  std::error_code ignored;
  if (std::filesystem::is_regular_file(name, ignored)) std::filesystem::remove(name, ignored);
}

}  // namespace

bool path_exists(const std::string& name) {
  std::error_code error;
  return !name.empty() && std::filesystem::exists(name, error);
}

void file_exist(const std::string& name) {
  if (path_exists(name)) return;
  // Cameras write .fit or .fits; the run reads one of them (file_extension).
  const auto ends_with = [&](const std::string& end) { return name.size() > end.size() && name.ends_with(end); };
  const std::string twin = ends_with(".fits")  ? name.substr(0, name.size() - 1)
                           : ends_with(".fit") ? name + "s"
                                               : "";
  if (!twin.empty() && path_exists(twin)) {
    stop(fmt::format("ERROR: File {} not found, but {} is there: set file_extension: {} in the configuration.", name,
                     twin, twin.ends_with(".fit") ? 1 : 0));
  }
  stop("ERROR: File " + name + " not found.");
}

std::string read_text_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in.is_open()) stop("ERROR: File " + name + " cannot be read.");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void check_written_size(const std::string& partial, std::uintmax_t expected, const std::string& name) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(partial, error);
  if (!error && size == expected) return;
  remove_if_file(partial);
  stop(fmt::format("ERROR: Cannot write {}: {} bytes of {} reached the disk (is it full?).", name, error ? 0 : size,
                   expected));
}

std::string temporary_name(const std::string& stem, const std::string& suffix) {
  return fmt::format("{}.{}{}", stem, ::getpid(), suffix);
}

void write_and_rename(const std::string& name, const std::string& temporary,
                      const std::function<void(const std::string& temporary)>& write,
                      const std::function<std::string(const std::string& cause)>& rename_stop) {
  // Registered before the file exists and let go only once it is renamed or removed.
  const TemporaryFile registered(temporary);
  // Removes the temporary file when a stop leaves this function, unless it was renamed into place.
  struct RemoveUnlessRenamed {
    const std::string& file;
    bool renamed = false;
    ~RemoveUnlessRenamed() {
      if (!renamed) remove_if_file(file);
    }
  } guard{temporary};
  // A leftover of a killed process of the same id: some writers refuse to create over a file.
  remove_if_file(temporary);
  write(temporary);
  // rename() replaces the target atomically: the old file stays whole until the new one is in place.
  std::error_code error;
  std::filesystem::rename(temporary, name, error);
  if (error) {
    const std::string cause = error.message();
    stop(rename_stop ? rename_stop(cause) : fmt::format("ERROR: Cannot write {}: {}.", name, cause));
  }
  guard.renamed = true;
}

void write_product_text(const std::string& name, const std::string& text) {
  write_and_rename(name, temporary_name(name, ".partial"), [&](const std::string& partial) {
    std::FILE* stream = std::fopen(partial.c_str(), "wb");
    if (stream == nullptr) stop(fmt::format("ERROR: Cannot write {}: {}.", name, std::strerror(errno)));
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), stream);
    int cause = written == text.size() && std::fflush(stream) == 0 ? 0 : errno;
    if (std::fclose(stream) != 0 && cause == 0) cause = errno;
    if (cause != 0) stop(fmt::format("ERROR: Cannot write {}: {}.", name, std::strerror(cause)));
    check_written_size(partial, text.size(), name);
  });
}

void replace_text_file(const std::string& name, const std::string& text, const std::string& temporary) {
  write_and_rename(
      name, temporary,
      [&](const std::string& file) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) stop("ERROR: File " + file + " cannot be written.");
      },
      [&](const std::string&) { return "ERROR: File " + name + " cannot be rewritten."; });
}

}  // namespace corvane
