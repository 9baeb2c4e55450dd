// A calibration that cannot be trusted says so: lamp lines that leave a large part of the spectrum
// to extrapolation print a WARNING with both ranges, naming crop_wave. (A night whose identified
// lines span its spectrum prints no WARNING at all: identification_test.)
#include <gtest/gtest.h>

#include "e2e/night_run.hpp"

namespace corvane {
namespace {

TEST(calibration_warnings, lines_of_part_of_the_columns_warn_of_the_extrapolated_ends) {
  // The night's given lines lie on columns 189 .. 338 of 400.
  testing::TempFolder folder;
  const testing::NightRun run = testing::reduce_night(folder, "mode0", "--size 400x200");
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  const auto warning = std::find_if(run.lines.begin(), run.lines.end(), [](const std::string& l) {
    return l.starts_with("WARNING: the lamp lines span columns ");
  });
  ASSERT_NE(warning, run.lines.end()) << run.result.output;
  EXPECT_EQ(*warning,
            "WARNING: the lamp lines span columns 189 .. 338 (6599.0 .. 7245.2 A) but the spectrum columns 0 .. 399 "
            "(5790.0 .. 7510.0 A): the wavelengths beyond the lines are extrapolated; crop_wave: [6599, 7245] keeps "
            "the part the lines calibrate.");
  // It follows the fit's residue (after the fit's own warnings), and the log holds it too.
  auto before = warning - 1;
  while (before != run.lines.begin() && before->starts_with("WARNING: the dispersion fit ")) --before;
  EXPECT_TRUE(before->starts_with("Residue = ")) << *before;
  EXPECT_NE(testing::bytes_of(run.folder + testing::base_name_of(run.truth, 0) + "_log.txt").find(*warning),
            std::string::npos);
}

}  // namespace
}  // namespace corvane
