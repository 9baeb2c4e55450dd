// A first night with no hand edit: frames named as capture software names them, sorted by
// corvane --setup into a batch file and a starter configuration, then reduced; the star's Hα lands
// where the night's truth puts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "e2e/night_run.hpp"
#include "fitsio/fitsio.hpp"
#include "spectrum/spectrum.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::NightRun;
using testing::TempFolder;

struct SetupNight {
  const char* name;
  const char* options;
  const char* renamed = nullptr;  // a target frame given a name of its own, which only a list file names
};

// Named by its case in the test's name (rather than by its bytes, which change from build to build).
void PrintTo(const SetupNight& night, std::ostream* out) { *out << night.name; }

class first_night : public ::testing::TestWithParam<SetupNight> {};

// The spectrum of the night's star SYN 101, named after it.
std::string product_spectrum(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("_syn101_") && name.ends_with(".fit") && name.find("_2D") == std::string::npos)
      return folder + name;
  }
  return "";
}

TEST_P(first_night, setup_then_run_puts_h_alpha_within_half_an_angstrom) {
  TempFolder folder;
  NightRun run = testing::write_scenario(folder, "small", GetParam().options);
  if (GetParam().renamed != nullptr)
    std::filesystem::rename(run.folder + "SYN101_300s_002.fit", run.folder + GetParam().renamed + ".fit");
  const testing::CommandResult setup = testing::run_command(testing::corvane_program() + " --setup .", run.folder);
  ASSERT_EQ(setup.status, 0) << setup.output;
  EXPECT_NE(setup.output.find("Wrote " + run.folder + "object.yaml"), std::string::npos) << setup.output;
  if (GetParam().renamed != nullptr) {
    EXPECT_NE(setup.output.find("@target_syn_101_300s.txt"), std::string::npos) << setup.output;
    EXPECT_NE(testing::bytes_of(run.folder + "target_syn_101_300s.txt").find(std::string(GetParam().renamed) + ".fit\n"),
              std::string::npos);
  }
  testing::run_corvane(run);
  ASSERT_EQ(run.result.status, 0) << setup.output << run.result.output;

  const std::string file = product_spectrum(run.folder);
  ASSERT_FALSE(file.empty()) << run.result.output;
  const FitsSpectrum spectrum = load_spec_fits(file);
  Eigen::ArrayXd grid = get_wavelength(spectrum.header);
  Eigen::ArrayXd values = spectrum.samples;
  if (grid[1] < grid[0]) {  // the line measure wants a rising grid
    grid.reverseInPlace();
    values.reverseInPlace();
  }
  const testing::StellarLine h_alpha{"H alpha", 6562.8, 12.0, 6532.8, 6592.8};
  EXPECT_NEAR(testing::normalised_centroid(values, grid, h_alpha),
              testing::normalised_centroid(testing::model_star(run.truth, grid), grid, h_alpha), 0.5);

  // A second setup writes over nothing.
  const testing::CommandResult again = testing::run_command(testing::corvane_program() + " --setup .", run.folder);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.output.find("exists: corvane --setup writes over no file without --force."), std::string::npos)
      << again.output;
}

// Frames 240 rows high: the trace and its sky bands fit, and the night stays quick.
const SetupNight kNights[] = {
    {"imagetyp_rising_with_flats", "--capture-names --size 765x240"},
    {"no_imagetyp_falling_with_flats", "--capture-names --no-imagetyp --decreasing --size 765x240"},
    {"imagetyp_falling_without_flats_one_frame_renamed", "--capture-names --no-flats --decreasing --size 765x240",
     "second_look"},
};

INSTANTIATE_TEST_SUITE_P(setup, first_night, ::testing::ValuesIn(kNights),
                         [](const ::testing::TestParamInfo<SetupNight>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
