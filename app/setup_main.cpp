// corvane-setup FOLDER [--force]: corvane --setup FOLDER under a name of its own.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.hpp"

int main(int argc, char** argv) {
  // The arguments are passed on with "--setup" in front, so "corvane-setup X --force" runs as
  // "corvane --setup X --force".
  std::vector<std::string> arguments = {"--setup"};
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  // Help is printed only when the flag is the sole argument; "--help" given with a folder goes on
  // to run_program.
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << "Usage: corvane-setup FOLDER [--force]\n"
                 "Sorts the frames of FOLDER by their headers and writes FOLDER/object.yaml and\n"
                 "FOLDER/_configuration/default.yaml; then run corvane from FOLDER.\n";
    return 0;
  }
  // The error_code overload does not throw; if the current folder cannot be read, an empty path is
  // passed on.
  std::error_code error;
  const std::string current_folder = std::filesystem::current_path(error).string();
  return corvane::run_program(arguments, current_folder, std::cout);
}
