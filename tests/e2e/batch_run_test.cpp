// The corvane program started as a user starts it, without a night.
#include <gtest/gtest.h>

#include "core/version.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::corvane_program;
using testing::run_command;
using testing::TempFolder;

TEST(batch_run, version_request_reads_no_file) {
  TempFolder empty;
  const auto run = run_command(corvane_program() + " --VERSION", empty.path());
  EXPECT_EQ(run.output, std::string("Version: ") + kVersionText + "\nEnd.\n");
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace corvane
