// Runs that meet in one working folder: one run at a time holds a folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "e2e/night_run.hpp"

namespace corvane {
namespace {

using testing::NightRun;
using testing::StartedProgram;
using testing::TempFolder;

std::string lock_message(const std::string& folder, int pid) {
  return "ERROR: another run is using the working folder " + folder + " (process " + std::to_string(pid) + ").";
}

// Every file of the folder with its size and time of change: what a run that writes nothing keeps.
std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> snapshot(const std::string& folder) {
  std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().string()] = {entry.file_size(), entry.last_write_time()};
  }
  return files;
}

TEST(concurrent_runs, a_working_folder_held_by_another_run_stops_the_run_before_it_writes) {
  TempFolder folder;
  NightRun night = testing::write_scenario(folder, "mode0", "--size 400x200");
  const std::string lock = night.folder + ".corvane.lock";
  {
    // The test holds the folder as a run does: the file locked, its process id in it.
    const int descriptor = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    const std::string id = std::to_string(::getpid()) + "\n";
    ASSERT_EQ(::write(descriptor, id.data(), id.size()), static_cast<ssize_t>(id.size()));
    ASSERT_EQ(::flock(descriptor, LOCK_EX | LOCK_NB), 0);
    const auto before = snapshot(night.folder);
    testing::run_corvane(night);
    EXPECT_EQ(night.lines, (std::vector<std::string>{lock_message(night.folder, ::getpid()), "End."}));
    EXPECT_EQ(night.result.status, 1);
    EXPECT_EQ(snapshot(night.folder), before);  // no master, no product, the batch file untouched
    // The lock goes and the file stays, as a killed run leaves them.
    ::close(descriptor);
  }
  testing::run_corvane(night);
  ASSERT_EQ(night.result.status, 0) << night.result.output;
  EXPECT_EQ(night.lines.back(), "End of the processing.");
  EXPECT_FALSE(std::filesystem::exists(lock));  // a run that ends takes its lock file with it
}

TEST(concurrent_runs, of_two_runs_started_together_in_one_folder_one_reduces_and_the_other_stops) {
  TempFolder folder;
  const NightRun night = testing::write_scenario(folder, "mode0", "--size 1600x800");
  const std::string product = night.folder + testing::base_name_of(night.truth, 0) + ".fits";
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    StartedProgram first(testing::corvane_program(), night.folder);
    StartedProgram second(testing::corvane_program(), night.folder);
    const int first_pid = first.pid();
    const int second_pid = second.pid();
    const testing::CommandResult results[] = {first.finish(), second.finish()};
    const int winner = results[0].status == 0 ? 0 : 1;
    const testing::CommandResult& reduced = results[winner];
    const testing::CommandResult& stopped = results[1 - winner];
    ASSERT_EQ(reduced.status, 0) << results[0].output << "\n---\n" << results[1].output;
    EXPECT_EQ(testing::lines_of(reduced.output).back(), "End of the processing.");
    EXPECT_EQ(stopped.status, 1) << stopped.output;
    EXPECT_EQ(testing::lines_of(stopped.output),
              (std::vector<std::string>{lock_message(night.folder, winner == 0 ? first_pid : second_pid), "End."}));
    EXPECT_TRUE(std::filesystem::exists(product));
    EXPECT_FALSE(std::filesystem::exists(night.folder + ".corvane.lock"));
  }
}

}  // namespace
}  // namespace corvane
