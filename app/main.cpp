#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::error_code error;
  const std::string current_folder = std::filesystem::current_path(error).string();
  if (error) {
    std::cout << "ERROR: the current folder cannot be read." << '\n' << "End." << '\n';
    return 1;
  }
  return corvane::run_program(arguments, current_folder, std::cout);
}
