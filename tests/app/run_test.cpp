// Whole runs of the program from a folder holding _configuration/: command line, configuration
// file handling, run banner, batch records and the result.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.hpp"
#include "core/version.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::kRunRule;
using testing::kTargetRule;
using testing::lines_of;
using testing::TempFolder;

// Each test gets a fresh temporary folder holding night/ and a default configuration that passes
// validation, so a run with no arguments reaches the batch file.
class RunTest : public ::testing::Test {
 protected:
  RunTest() {
    std::filesystem::create_directories(night());
    write_config(
        "sky: [30, 10, 10, 30]\nbin_size: 5\nxlimit: [100, 900]\nwavelength: [5852.488]\n"
        "line_pos: [120]\npoly_order: 1\n");
  }

  // Writes _configuration/{name}.yaml with the working folder `night/` and the given keys.
  void write_config(const std::string& keys, const std::string& name = "default") const {
    // working_path always comes first and points at night/, and the given keys follow it.
    folder_.write("_configuration/" + name + ".yaml", "working_path: " + night() + "\n" + keys);
  }
  void write_batch(const std::string& text) const { folder_.write("night/object.yaml", text); }
  // Writes base1.fits up to base{count}.fits, each holding only the text "frame". These are no
  // FITS files, so any treatment that reaches them stops on the first frame it reads.
  void write_frames(const std::string& base, int count) const {
    for (int n = 1; n <= count; ++n) folder_.write("night/" + base + std::to_string(n) + ".fits", "frame");
  }
  // The path ends in "/", so file names are appended to it directly.
  [[nodiscard]] std::string night() const { return folder_.path() + "night/"; }
  [[nodiscard]] std::string config_file(const std::string& name = "default") const {
    return folder_.path() + "_configuration/" + name + ".yaml";
  }

  // Runs the program and returns its console lines; the exit status goes to `status`.
  std::vector<std::string> run(const std::vector<std::string>& arguments, int& status) const {
    std::ostringstream out;
    // run_program takes the arguments, the folder it runs from and the stream for console lines,
    // and returns the exit status.
    status = run_program(arguments, folder_.fs().string(), out);
    return lines_of(out.str());
  }

  // These lines come before any record is treated: rule, version, working path, rule, batch file
  // path.
  [[nodiscard]] std::vector<std::string> run_banner() const {
    return {kRunRule, kVersionText, "Path = " + night(), kRunRule, "Observation file: " + night() + "object.yaml"};
  }

  TempFolder folder_;
};

// head is taken by value so that it can be extended and returned without changing the caller's
// vector.
std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The flag is matched without regard to case, and the argument after it is ignored. The run prints
// the version and "End." and exits with 0.
TEST_F(RunTest, version_argument_in_any_case) {
  for (const char* argument : {"--version", "--VERSION", "--Version"}) {
    SCOPED_TRACE(argument);
    int status = -1;
    EXPECT_EQ(run({argument, "extra"}, status),
              (std::vector<std::string>{std::string("Version: ") + kVersionText, "End."}));
    EXPECT_EQ(status, 0);
  }
}

TEST_F(RunTest, missing_configuration_file_prints_its_name) {
  int status = -1;
  const std::string name = config_file("night1");
  // The path looked for comes on a line of its own before the error, and the configuration name
  // becomes _configuration/NAME.yaml.
  EXPECT_EQ(run({"night1"}, status), (std::vector<std::string>{name, "ERROR: File " + name + " not found.", "End."}));
  EXPECT_EQ(status, 1);
}

// The file on disk is rewritten: each tab becomes a single space, and no tempo_config temporary is
// left in _configuration after the run.
TEST_F(RunTest, tabs_are_replaced_on_disk_before_parsing) {
  write_config("sky: [30, 10, 10, 30]\nbin_size:\t5\nxlimit: [100,\t900]\n", "tabbed");
  int status = -1;
  const auto lines = run({"tabbed"}, status);
  // The configuration lacks line_pos: the stop comes after the tabs were removed.
  EXPECT_EQ(lines, (std::vector<std::string>{"CONFIGURATION ERROR: wavelength parameter is mandatory.", "End."}));
  EXPECT_EQ(status, 1);
  std::ifstream in(config_file("tabbed"));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find('\t'), std::string::npos);
  EXPECT_NE(text.find("bin_size: 5"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path() + "_configuration")) {
    EXPECT_EQ(entry.path().filename().string().find("tempo_config"), std::string::npos) << entry.path();
  }
}

TEST_F(RunTest, another_runs_temporary_file_is_left_alone) {
  // Configurations of one _configuration folder may be run at once, each for its own working
  // folder: each rewrites its file through a temporary of its own and leaves the others' alone.
  write_config("sky: [30, 10, 10, 30]\nbin_size:\t5\n", "mine");
  // A temporary under the bare name tempo_config.yaml stands for another run's file. This run must
  // neither read it nor overwrite it.
  const std::string others = folder_.write("_configuration/tempo_config.yaml", "another run's text\n");
  int status = -1;
  (void)run({"mine"}, status);
  std::ifstream in(others);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "another run's text\n");
  std::ifstream mine(config_file("mine"));
  const std::string cleaned((std::istreambuf_iterator<char>(mine)), std::istreambuf_iterator<char>());
  EXPECT_NE(cleaned.find("bin_size: 5"), std::string::npos);
}

TEST_F(RunTest, a_failed_rewrite_leaves_the_configuration_whole) {
  // The temporary file cannot be written (a folder stands in its place): the run stops and the
  // user's file keeps its text, tabs included.
  write_config("sky: [30, 10, 10, 30]\nbin_size:\t5\n", "kept");
  // The temporary name carries this process's id, so each running program has its own. A folder
  // made at exactly that path makes the write fail.
  const std::string temporary = folder_.path() + "_configuration/tempo_config." + std::to_string(::getpid()) + ".yaml";
  std::filesystem::create_directories(temporary);
  int status = -1;
  EXPECT_EQ(run({"kept"}, status),
            (std::vector<std::string>{"ERROR: File " + temporary + " cannot be written.", "End."}));
  EXPECT_EQ(status, 1);
  std::ifstream in(config_file("kept"));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("bin_size:\t5"), std::string::npos);
}

TEST_F(RunTest, parse_errors_of_both_files) {
  folder_.write("_configuration/broken.yaml", "sky: [30, 10\n");
  int status = -1;
  EXPECT_EQ(
      run({"broken"}, status),
      (std::vector<std::string>{"CONFIGURATION FILE: Error while parsing configuration file: " + config_file("broken"),
                                "error at line 2, column 1: end of sequence flow not found", "End."}));
  EXPECT_EQ(status, 1);

  // A key repeated in the batch file is a parse error at its second occurrence, reported after the
  // banner.
  write_batch(
      "a: [A, star, 1, neon, 1, none, 0, none, 0, none, 0, none]\n"
      "a: [A, star, 1, neon, 1, none, 0, none, 0, none, 0, none]\n");
  EXPECT_EQ(run({}, status), joined(run_banner(), {"Error while parsing object.yaml file:",
                                                   "error at line 2, column 1: duplicate key \"a\"", "End."}));
  EXPECT_EQ(status, 1);
}

// The record with a zero count is skipped whatever its names hold. NONE, None and none are all
// accepted as the empty choice, and the 13th item, 2.5, is the flat shift. The run stops inside
// the second record, so the third is never reached.
TEST_F(RunTest, records_are_treated_in_file_order_and_empty_ones_skipped) {
  // The frames here are not FITS files: the treatment of the first target with frames stops in its
  // first frame, on a line of its own after the progress dot.
  write_batch(
      "empty: [skipped, x, 0, y, 0, z, 0, w, 0, v, 0, u]\n"
      "second: [HD 2, other, 1, neon, 1, none, 0, NONE, 0, None, 0, NONE, 2.5]\n"
      "third: [HD 3, star, 2, neon, 1, flat, 0, dark, 0, offset, 0, none]\n");
  write_frames("other", 1);
  write_frames("star", 2);
  int status = -1;
  // The progress dot is printed before the frame is read, so the error follows it on its own line.
  EXPECT_EQ(run({}, status),
            joined(run_banner(), {"Record empty skipped: its count of target frames is 0.", kTargetRule, "Target: HD 2", kTargetRule, "Target processing...", ".",
                                  "ERROR: " + night() +
                                      "other1.fits is not a readable FITS file: error reading from "
                                      "FITS file.",
                                  "End."}));
  EXPECT_EQ(status, 1);
}

// batch_name replaces object as the batch file name, still inside the working path. The missing
// file's path is printed before the error, as for a missing configuration.
TEST_F(RunTest, batch_file_named_by_the_configuration) {
  write_config(
      "sky: [30, 10, 10, 30]\nbin_size: 5\nxlimit: [100, 900]\nwavelength: [5852.488]\n"
      "line_pos: [120]\npoly_order: 1\nbatch_name: tonight\n");
  int status = -1;
  const std::string batch = night() + "tonight.yaml";
  EXPECT_EQ(run({}, status), (std::vector<std::string>{kRunRule, kVersionText, "Path = " + night(), kRunRule,
                                                       "Observation file: " + batch, batch,
                                                       "ERROR: File " + batch + " not found.", "End."}));
  EXPECT_EQ(status, 1);
}

// Besides star1 and star2, padded frames, atmo.fits and a lone1 under the .fit extension are
// written, so each case fails on exactly its own fault.
TEST_F(RunTest, record_checks_stop_before_the_banner_of_their_target) {
  write_frames("star", 2);
  for (const char* frame : {"star-01_20deg", "star-02_20deg"})
    folder_.write(std::string("night/") + frame + ".fits", "frame");
  folder_.write("night/atmo.fits", "spectrum");
  folder_.write("night/lone1.fit", "frame");
  // The first record is skipped (no target frame) with one line: each bad record stops before its
  // own banner.
  const std::string good = "ok: [HD 1, star, 0, neon, 1, none, 0, none, 0, none, 0, none]\n";
  struct Case {
    const char* name;
    std::string record;
    std::string message;
  };
  // The cases show that records of 12 or 13 items are read, and 11 or 14 are refused. A '#' run
  // becomes the frame number padded to its width, so 'star-##_20deg' frame 3 is star-03_20deg. A
  // lamp count of 0 is refused, while flat and dark counts of 0 pass.
  const Case cases[] = {
      {"eleven_items", "bad: [B, star, 1, neon, 1, none, 0, none, 0, none, 0]",
       "ERROR: Incorrect number of parameters for bad object."},
      {"fourteen_items", "bad: [B, star, 1, neon, 1, none, 0, none, 0, none, 0, none, 0, 0]",
       "ERROR: Incorrect number of parameters for bad object."},
      {"not_a_list", "bad: star", "BATCH FILE ERROR: the record of bad object is not a list."},
      {"catalogue_name", "bad: [12, star, 1, neon, 1, none, 0, none, 0, none, 0, none]",
       "BATCH FILE ERROR: catalogue name parameter is not a string."},
      {"object_name", "bad: [B, 3.5, 1, neon, 1, none, 0, none, 0, none, 0, none]",
       "BATCH FILE ERROR: object name parameter is not a string."},
      {"object_number", "bad: [B, star, 1.0, neon, 1, none, 0, none, 0, none, 0, none]",
       "BATCH FILE ERROR: object number parameter is not an integer."},
      {"object_number_negative", "bad: [B, star, -1, neon, 1, none, 0, none, 0, none, 0, none]",
       "BATCH FILE ERROR: object number parameter is incorrect (>=0)."},
      {"lamp_count_mode_0", "bad: [B, star, 1, neon, 0, none, 0, none, 0, none, 0, none]",
       "BATCH FILE ERROR: number of calibration files is incorrect (>0)."},
      {"lamp_name", "bad: [B, star, 1, [n], 1, none, 0, none, 0, none, 0, none]",
       "BATCH FILE ERROR: calibration name parameter is not a string."},
      {"flat_count", "bad: [B, star, 1, neon, 1, flat, x, none, 0, none, 0, none]",
       "BATCH FILE ERROR: number of flat files is not an integer."},
      {"dark_count_negative", "bad: [B, star, 1, neon, 1, none, 0, dark, -2, none, 0, none]",
       "BATCH FILE ERROR: number of dark files is incorrect (>=0)."},
      {"offset_name", "bad: [B, star, 1, neon, 1, none, 0, none, 0, 5, 0, none]",
       "BATCH FILE ERROR: offset name parameter is not a string."},
      {"flat_shift", "bad: [B, star, 1, neon, 1, none, 0, none, 0, none, 0, none, x]",
       "BATCH FILE ERROR: flat shift parameter is not a number."},
      {"atmospheric_missing", "bad: [B, star, 1, neon, 1, none, 0, none, 0, none, 0, atmo2]",
       "ERROR: File " + night() + "atmo2.fits not found."},
      {"third_frame_missing", "bad: [B, star, 3, neon, 1, none, 0, none, 0, none, 0, atmo]",
       "ERROR: File " + night() + "star3.fits not found."},
      {"frame_under_the_other_extension", "bad: [B, lone, 1, neon, 1, none, 0, none, 0, none, 0, none]",
       "ERROR: File " + night() + "lone1.fits not found, but " + night() +
           "lone1.fit is there: set file_extension: 1 in the configuration."},
      {"third_padded_frame_missing", "bad: [B, 'star-##_20deg', 3, neon, 1, none, 0, none, 0, none, 0, atmo]",
       "ERROR: File " + night() + "star-03_20deg.fits not found."},
      // A base name holds at most one run of '#', and none when it names a single file; these stop
      // before any frame is looked for.
      {"object_two_runs", "bad: [B, 'st##a##', 1, neon, 1, none, 0, none, 0, none, 0, none]",
       "BATCH FILE ERROR: the object base name 'st##a##' holds more than one run of '#'."},
      {"lamp_two_runs", "bad: [B, star, 1, '#neon#', 1, none, 0, none, 0, none, 0, none]",
       "BATCH FILE ERROR: the calibration base name '#neon#' holds more than one run of '#'."},
      {"dark_two_runs", "bad: [B, star, 1, neon, 1, none, 0, 'Dark-#-#', 2, none, 0, none]",
       "BATCH FILE ERROR: the dark base name 'Dark-#-#' holds more than one run of '#'."},
      {"flat_master_with_run", "bad: [B, star, 1, neon, 1, 'flat###', 0, none, 0, none, 0, none]",
       "BATCH FILE ERROR: the flat base name 'flat###' has a '#' run but names one ready master (count 0): no frame "
       "number goes into it."},
      {"offset_master_with_run", "bad: [B, star, 1, neon, 1, none, 0, none, 0, '##_bias', 0, none]",
       "BATCH FILE ERROR: the offset base name '##_bias' has a '#' run but names one ready master (count 0): no frame "
       "number goes into it."},
      {"atmospheric_with_run", "bad: [B, star, 1, neon, 1, none, 0, none, 0, none, 0, 'atmo-##']",
       "BATCH FILE ERROR: the atmospheric transmission name 'atmo-##' has a '#' run but names one file: no frame "
       "number goes into it."},
  };
  // Each case rewrites the batch file with the skipped good record first. The first line after the
  // banner must therefore be the skip notice and the second the case's stop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_batch(good + c.record + "\n");
    int status = -1;
    EXPECT_EQ(run({}, status),
              joined(run_banner(), {"Record ok skipped: its count of target frames is 0.", c.message, "End."}));
    EXPECT_EQ(status, 1);
  }
  // A top-level sequence, a plain scalar and an empty file are all refused with the same message,
  // because none of them is a mapping.
  for (const char* top : {"- [HD 1, star]\n", "just text\n", ""}) {
    SCOPED_TRACE(top);
    write_batch(top);
    int status = -1;
    EXPECT_EQ(run({}, status), joined(run_banner(), {"BATCH FILE ERROR: the batch file " + night() +
                                                         "object.yaml does not hold a mapping of target records.",
                                                     "End."}));
  }
}

// In calibration mode 1 the lamp may be none with a count of 0, and the configuration needs no
// wavelength key. The skipped record's items after its zero count are not type-checked.
TEST_F(RunTest, skipped_records_and_lamp_count_in_mode_1) {
  write_config(
      "sky: [30, 10, 10, 30]\nbin_size: 5\nxlimit: [100, 900]\ncalib_mode: 1\n"
      "calib_coef: [1.5, 5000]\npower_res: 1000\nline_pos: [120]\n");
  // A count of 0 skips the record whatever its items after the count hold; mode 1 accepts no lamp.
  write_batch(
      "skip: [S, star, 0, 7, x, 1, [1], 1, 1, 1, 1, 1]\n"
      "star: [HD 1, star, 1, none, 0, none, 0, none, 0, none, 0, NONE]\n");
  write_frames("star", 1);
  int status = -1;
  EXPECT_EQ(run({}, status),
            joined(run_banner(), {"Record skip skipped: its count of target frames is 0.", kTargetRule, "Target: HD 1",
                                  kTargetRule, "Target processing...", ".",
                                  "ERROR: " + night() +
                                      "star1.fits is not a readable FITS file: error reading from "
                                      "FITS file.",
                                  "End."}));
  EXPECT_EQ(status, 1);
}

// `--help` prints the table of known keys.
TEST(run_program, help_shows_the_command_line_and_every_key_and_reads_no_file) {
  // Three spellings of help are run in an empty folder. A stop here would show up as an "ERROR"
  // text or a non-zero status.
  for (const char* argument : {"--help", "-h", "--HELP"}) {
    SCOPED_TRACE(argument);
    testing::TempFolder empty;  // no _configuration/: the help must not look for one
    std::ostringstream out;
    EXPECT_EQ(run_program({argument}, empty.fs().string(), out), 0);
    const std::string text = out.str();
    EXPECT_NE(text.find("Usage: corvane [NAME]"), std::string::npos);
    EXPECT_NE(text.find("_configuration/NAME.yaml"), std::string::npos);
    EXPECT_NE(text.find("docs/settings.md"), std::string::npos);
    EXPECT_EQ(text.find("ERROR"), std::string::npos);
    // Each key's line is four spaces, its name left-aligned in 22 columns, then its summary, all
    // taken from configuration_keys().
    for (const ConfigurationKey& key : configuration_keys()) {
      EXPECT_NE(text.find(fmt::format("    {:<22}{}\n", key.name, key.summary)), std::string::npos) << key.name;
    }
  }
}

}  // namespace
}  // namespace corvane
