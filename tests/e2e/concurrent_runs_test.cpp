// Runs that meet in one working folder, and runs ended by a signal: one run at a time holds a
// folder, and an interrupted run leaves neither a temporary file nor a cut product behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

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

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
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
  const NightRun night = testing::write_scenario(folder, "mode0");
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

// A signal at different points of a run: while frames are read and a line of progress dots is
// open, once the masters are written, among the diagnostic files, and while the products are
// written. The run ends with status 128 + the signal and "Interrupted." on a line of its own after
// everything it printed before; it leaves no temporary file, and every file it renamed into place
// stays whole. The night's memory_limit sends all but a plane or two to the stack's temporary file.
TEST(interrupted_runs, leave_no_temporary_file_and_no_cut_product) {
  struct Case {
    const char* name;
    int signal;
    const char* after;  // the output the signal waits for
    int delay_ms;       // and then this long
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"reading_offsets_mid_line", SIGTERM, "Offset processing...\n.", 0, {}},
      {"masters_written", SIGINT, "Target processing...", 0, {"_offset.fits", "_dark.fits", "_flat.fits"}},
      {"check_files", SIGTERM, "$$$$$ -> _step3", 0, {"_step1.fits"}},
      {"stacking", SIGINT, "Compute stacking...", 0, {}},
      {"products", SIGTERM, "SIMPLE  =", 0, {}},
      {"later_products", SIGINT, "SIMPLE  =", 30, {}},
  };
  TempFolder folder;
  const NightRun night =
      testing::write_scenario(folder, "mode0", "--size 1200x600", "expand: 20\nflat_mode: 1\ncheck_mode: 1\n");
  {
    // The least memory_limit the night runs with, from the stop of a limit of 1 MB.
    const std::string configuration = night.folder + "_configuration/default.yaml";
    std::ofstream(configuration, std::ios::app) << "memory_limit: 1\n";
    const testing::CommandResult refused = testing::run_command(testing::corvane_program(), night.folder);
    const std::size_t at = refused.output.find("need at least ");
    ASSERT_NE(at, std::string::npos) << refused.output;
    const std::string least = refused.output.substr(at + 14, refused.output.find(' ', at + 14) - at - 14);
    std::string text = testing::bytes_of(configuration);
    text.replace(text.rfind("memory_limit: 1\n"), 16, "memory_limit: " + least + "\n");
    std::ofstream(configuration) << text;
  }
  const std::set<std::string> inputs = names_in(night.folder);
  std::vector<std::pair<const char*, std::vector<std::string>>> printed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : names_in(night.folder)) {  // what the previous case wrote
      if (inputs.count(name) == 0) std::filesystem::remove(night.folder + name);
    }
    StartedProgram run(testing::corvane_program(), night.folder);
    ASSERT_TRUE(run.wait_for(c.after, std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
    ASSERT_EQ(::kill(run.pid(), c.signal), 0);
    const testing::CommandResult result = run.finish();
    EXPECT_EQ(result.status, 128 + c.signal) << result.output;
    std::vector<std::string> lines = testing::lines_of(result.output);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "Interrupted.");
    lines.pop_back();
    printed.emplace_back(c.name, lines);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(night.folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
      EXPECT_EQ(name.find("tempo_config"), std::string::npos) << name;
      EXPECT_NE(name, ".corvane.lock");
      EXPECT_NE(name, ".corvane-planes.tmp");
    }
    for (const std::string& name : names_in(night.folder)) {
      if (inputs.count(name) == 0 && name.ends_with(".fits")) {
        const auto size = std::filesystem::file_size(night.folder + name);
        EXPECT_TRUE(size > 0 && size % 2880 == 0) << name << ": " << size << " bytes";
      }
    }
    for (const std::string& name : c.kept) EXPECT_TRUE(std::filesystem::exists(night.folder + name)) << name;
  }
  // What the interruptions left does not keep the next run from reducing the night, and each of
  // them printed the beginning of that run's text, nothing lost: the lines before "Interrupted."
  // are the whole run's, the last of them perhaps cut short (a line of dots).
  StartedProgram run(testing::corvane_program(), night.folder);
  const testing::CommandResult whole = run.finish();
  ASSERT_EQ(whole.status, 0) << whole.output;
  const std::vector<std::string> all = testing::lines_of(whole.output);
  for (const auto& [name, lines] : printed) {
    SCOPED_TRACE(name);
    ASSERT_LE(lines.size(), all.size());
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], all[i]) << "line " << i + 1;
    EXPECT_TRUE(all[lines.size() - 1].starts_with(lines.back())) << lines.back();
  }
}

std::set<std::string> partials_in(const std::string& folder) {
  std::set<std::string> names;
  for (const std::string& name : names_in(folder)) {
    if (name.ends_with(".partial")) names.insert(name);
  }
  return names;
}

// Runs killed outright at random moments leave partial files (each run that gets the folder removes
// those of the runs before it). The next run, once it holds the folder, removes every one whose
// writer has gone or is not a run (an ended process, the test itself), says how many, keeps those of
// a live run and names of another form, and reduces the night.
TEST(killed_runs, leave_partial_files_that_the_next_run_removes) {
  TempFolder folder;
  const NightRun night = testing::write_scenario(folder, "mode0", "--size 400x200", "check_mode: 1\n");
  // A live process that looks like a run: a script named as the program, in another folder.
  TempFolder elsewhere;
  const std::string look_alike = elsewhere.write("corvane", "#!/bin/sh\necho ready\nwhile :; do sleep 1; done\n");
  ::chmod(look_alike.c_str(), 0755);
  StartedProgram live(look_alike, elsewhere.path());
  ASSERT_TRUE(live.wait_for("ready", std::chrono::seconds(5)));
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> delay_ms(0, 250);
  for (int kill = 0; kill < 4; ++kill) {
    StartedProgram run(testing::corvane_program(), night.folder);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
    run.finish();
  }
  const std::string kept[] = {"_step3.fits." + std::to_string(live.pid()) + ".partial", "notes.partial",
                              "plot.png.12ab.partial"};
  for (const std::string& name : kept) folder.write(name, "kept");
  folder.write("_flat.fits." + std::to_string(ended) + ".partial", "left");
  folder.write("star.png." + std::to_string(::getpid()) + ".partial", "left");
  std::set<std::string> left = partials_in(night.folder);
  for (const std::string& name : kept) left.erase(name);
  NightRun rerun = night;
  testing::run_corvane(rerun);
  ASSERT_EQ(rerun.result.status, 0) << rerun.result.output;
  EXPECT_EQ(rerun.lines.front(),
            "Removed " + std::to_string(left.size()) + " partial files left by runs that were killed.");
  EXPECT_EQ(rerun.lines.back(), "End of the processing.");
  EXPECT_EQ(partials_in(night.folder), std::set<std::string>(std::begin(kept), std::end(kept)));
}

}  // namespace
}  // namespace corvane
