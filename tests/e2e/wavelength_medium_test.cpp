// A night reduced in vacuum: the lamp lines that the identification names land at their vacuum
// wavelengths, and the spectrum says its medium.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/wavelength_medium.hpp"
#include "e2e/night_run.hpp"
#include "fitsio/fitsio.hpp"

namespace corvane {
namespace {

using testing::NightRun;
using testing::TempFolder;

// The lines of a `_calib.txt` file: column, laboratory wavelength, fitted wavelength.
struct CalibLine {
  double column = 0.0;
  double laboratory = 0.0;
  double fitted = 0.0;
};

std::vector<CalibLine> calib_lines(const std::string& file) {
  std::ifstream in(file);
  std::vector<CalibLine> lines;
  for (std::string text; std::getline(in, text);) {
    if (text.empty() || text[0] == '#' || text.rfind("RMS", 0) == 0) continue;
    CalibLine line;
    std::istringstream(text) >> line.column >> line.laboratory >> line.fitted;
    lines.push_back(line);
  }
  return lines;
}

TEST(wavelength_medium, the_lamp_lines_land_at_their_vacuum_wavelengths) {
  TempFolder air_folder;
  TempFolder vacuum_folder;
  const std::string options = "--lamp Ne --size 300x150";
  NightRun air = testing::reduce_night(air_folder, "small", options);
  NightRun vacuum = testing::reduce_night(vacuum_folder, "small", options, "wavelength_medium: vacuum\n");
  ASSERT_EQ(air.result.status, 0) << air.result.output;
  ASSERT_EQ(vacuum.result.status, 0) << vacuum.result.output;
  const std::string base = testing::base_name_of(air.truth, 0);
  const std::vector<CalibLine> in_air = calib_lines(air.folder + base + "_calib.txt");
  const std::vector<CalibLine> in_vacuum = calib_lines(vacuum.folder + base + "_calib.txt");
  ASSERT_GE(in_air.size(), 4u);
  ASSERT_EQ(in_vacuum.size(), in_air.size());
  for (std::size_t k = 0; k < in_air.size(); ++k) {
    SCOPED_TRACE(in_air[k].laboratory);
    EXPECT_EQ(in_vacuum[k].column, in_air[k].column);
    EXPECT_NEAR(in_vacuum[k].laboratory, air_to_vacuum(in_air[k].laboratory), 1e-4);
    // Where the vacuum night's calibration puts the line, against the formula at the air night's: the
    // two differ by the medium alone (each fit's own residual is the same in both).
    EXPECT_NEAR(in_vacuum[k].fitted, air_to_vacuum(in_air[k].fitted), 0.01);
  }
  const FitsSpectrum spectrum_air = load_spec_fits(air.folder + base + ".fits");
  const FitsSpectrum spectrum_vacuum = load_spec_fits(vacuum.folder + base + ".fits");
  EXPECT_EQ(spectrum_air.header.find("AIRORVAC"), nullptr);
  EXPECT_EQ(spectrum_vacuum.header.get_text("AIRORVAC").value_or(""), "vac");
  EXPECT_NEAR(spectrum_vacuum.header.get_number("CRVAL1").value_or(0.0),
              air_to_vacuum(spectrum_air.header.get_number("CRVAL1").value_or(0.0)), 0.01);
}

}  // namespace
}  // namespace corvane
