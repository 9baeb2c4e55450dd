#pragma once
// The program's run control: the entry, the whole run for one configuration file, and the
// batch loop over the targets.

#include <ostream>
#include <string>
#include <vector>

#include "config/batch.hpp"
#include "config/configuration.hpp"

namespace corvane {

/// Runs the program for its command-line arguments (without the program name) from the folder
/// `current_folder`, printing to `out`; returns the exit status. The only place a RunStop is caught.
[[nodiscard]] int run_program(const std::vector<std::string>& arguments, const std::string& current_folder,
                              std::ostream& out);

/// The whole run for one configuration file: validation, the working folder's lock (RunLock), run
/// banner, batch loop.
/// Returns the product file names of the treated targets; stops the run on the first error.
std::vector<std::string> run_configuration(const std::string& configuration_file, std::ostream& out);

/// Treats the batch records in file order, each validated just before its treatment; prints
/// "End of the processing." after the last and returns the product names. A measurement-only mode
/// prints its result and "End." at its first target instead, and returns no name.
std::vector<std::string> run_batch(Configuration& config, std::ostream& out);

/// `corvane --setup FOLDER [--force]`: sorts the frames of FOLDER by their headers, measures the trace
/// and the lamp, writes FOLDER/object.yaml and FOLDER/_configuration/default.yaml (and list files of
/// frames no pattern names) and prints a table of what it found. Writes over neither file without --force.
void run_setup(const std::vector<std::string>& arguments, std::ostream& out);

}  // namespace corvane
