// A night reduced in vacuum: the lamp lines that the identification names land at their vacuum
// wavelengths, the O2 bands of the telluric zero point are sought at theirs, and the spectrum says
// its medium.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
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

// The shift in Å and in columns of each O2 band the telluric zero point measured, by band letter.
std::map<std::string, std::pair<double, double>> o2_band_shifts(const NightRun& run) {
  static const std::regex kBand(
      R"(O2 ([AB]) band: shift (-?\d+\.\d\d) \+/- \d+\.\d\d A \((-?\d+\.\d\d) columns\), .*)");
  std::map<std::string, std::pair<double, double>> shifts;
  std::smatch match;
  for (const std::string& line : run.lines)
    if (std::regex_match(line, match, kBand)) shifts[match[1]] = {std::stod(match[2]), std::stod(match[3])};
  return shifts;
}

// The starlight night's star lies 0.6 column off the lamp's zero point under both O2 bands. In
// vacuum the lamp puts every wavelength about 2 Å higher (0.45 column here), the bands' light with
// them: the bands' table must move alike for each band to give the offset the air night gives.
TEST(wavelength_medium, the_telluric_zero_point_seeks_the_o2_bands_at_their_vacuum_wavelengths) {
  TempFolder air_folder;
  TempFolder vacuum_folder;
  const std::string options = "--size 500x200";
  const NightRun air = testing::reduce_night(air_folder, "starlight", options);
  const NightRun vacuum = testing::reduce_night(vacuum_folder, "starlight", options, "wavelength_medium: vacuum\n");
  ASSERT_EQ(air.result.status, 0) << air.result.output;
  ASSERT_EQ(vacuum.result.status, 0) << vacuum.result.output;
  const auto in_air = o2_band_shifts(air);
  const auto in_vacuum = o2_band_shifts(vacuum);
  ASSERT_EQ(in_air.size(), 2u) << air.result.output;
  ASSERT_EQ(in_vacuum.size(), 2u) << vacuum.result.output;
  for (const auto& [band, shift] : in_air) {
    SCOPED_TRACE(band);
    EXPECT_NEAR(shift.second, -0.6, 0.1);  // the star's offset taken back
    // The two spectra are resampled onto grids 2 Å apart, which moves a band's fit by a few hundredths
    // of an Å; a table left in air would move it by the medium's 1.9 to 2.1 Å (0.45 column).
    EXPECT_NEAR(in_vacuum.at(band).first, shift.first, 0.15);
    EXPECT_NEAR(in_vacuum.at(band).second, shift.second, 0.04);
  }
  const std::string zero = "Telluric zero point = ";
  EXPECT_NEAR(testing::value_after(vacuum.lines, zero), testing::value_after(air.lines, zero), 0.15);
}

}  // namespace
}  // namespace corvane
