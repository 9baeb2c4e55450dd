// Real argon-neon-hydrogen lamps of a small spectrograph (../shared/real-lamps): a dispersion far
// from linear, strengths far from the lists', blends, skewed lines and hot pixels in the summed rows.
// The identification names most of the lines a person named on them, none wrongly, and its lines
// fit a cubic within a fraction of a column.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/calibration.hpp"

namespace corvane {
namespace {

const std::filesystem::path kRealLamps =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "shared" / "real-lamps";

// The sum of rows first .. last of a 16-bit FITS frame (BZERO applied), one value per column.
Profile summed_rows(const std::filesystem::path& file, int first, int last) {
  std::ifstream in(file, std::ios::binary);
  std::string header;
  long columns = 0;
  double zero = 0.0;
  for (bool end = false; !end;) {
    std::string block(2880, ' ');
    in.read(block.data(), 2880);
    if (!in) return {};
    for (std::size_t card = 0; card < 2880; card += 80) {
      const std::string key = block.substr(card, 8);
      const std::string value = block.substr(card + 10, 20);
      if (key == "NAXIS1  ") columns = std::stol(value);
      if (key == "BZERO   ") zero = std::stod(value);
      if (key == "END     ") end = true;
    }
  }
  Profile profile = Profile::Zero(columns);
  std::vector<unsigned char> row(static_cast<std::size_t>(2 * columns));
  for (int r = 0; r <= last; ++r) {
    in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()));
    if (!in) return {};
    if (r < first) continue;
    for (long c = 0; c < columns; ++c) {
      const auto raw = static_cast<int16_t>(static_cast<uint16_t>((row[2 * c] << 8) | row[2 * c + 1]));
      profile[c] += zero + raw;
    }
  }
  return profile;
}

struct TruthLine {
  double column;
  double wavelength;
};

struct Truth {
  std::vector<TruthLine> lines;
  double cubic[4] = {0.0, 0.0, 0.0, 0.0};  // c0 .. c3 of the person's dispersion
  [[nodiscard]] double wavelength(double x) const {
    return cubic[0] + x * (cubic[1] + x * (cubic[2] + x * cubic[3]));
  }
};

Truth truth_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  Truth truth;
  std::vector<TruthLine>& lines = truth.lines;
  for (std::string text; std::getline(in, text);) {
    // "#   c0 = 2890.318353, c1 = 3.52060913, c2 = 1.175837e-04, c3 = -1.225250e-07"
    for (int k = 0; k < 4; ++k) {
      const std::string key = "c" + std::to_string(k) + " = ";
      const auto at = text.find(key);
      if (text[0] == '#' && at != std::string::npos) truth.cubic[k] = std::stod(text.substr(at + key.size()));
    }
    if (text.empty() || text[0] == '#' || text.rfind("column", 0) == 0) continue;
    std::istringstream fields(text);
    TruthLine line{};
    fields >> line.column >> line.wavelength;
    lines.push_back(line);
  }
  return truth;
}

struct RealLamp {
  const char* name;
  int first_row;
  int last_row;
};

const RealLamp kLamps[] = {{"16-08-26-vega-lamp", 587, 627}, {"16-08-26-pleione-lamp", 330, 370}};

TEST(real_lamps, argon_neon_hydrogen_lines_named_at_their_truth_and_fitted_by_a_cubic) {
  if (!std::filesystem::exists(kRealLamps)) GTEST_SKIP() << "no folder " << kRealLamps.string();
  const std::vector<ReferenceLine> reference = lamp_reference_lines({"Ar", "Ne", "H"});
  for (const RealLamp& lamp : kLamps) {
    SCOPED_TRACE(lamp.name);
    const Profile profile =
        summed_rows(kRealLamps / (std::string(lamp.name) + ".fit"), lamp.first_row, lamp.last_row);
    ASSERT_EQ(profile.size(), 1392);
    const Truth person = truth_of(kRealLamps / (std::string(lamp.name) + ".truth.tsv"));
    const std::vector<TruthLine>& truth = person.lines;
    const AutoCalibLines found = identify_lamp_lines(profile, reference, 4400.0, 7700.0, 0.0, 3);
    ASSERT_FALSE(found.empty());
    ASSERT_EQ(found.centres.size(), found.wavelengths.size());
    std::size_t named = 0;
    std::string missed;
    for (const TruthLine& line : truth) {
      if (std::none_of(found.wavelengths.begin(), found.wavelengths.end(),
                       [&](double w) { return std::abs(w - line.wavelength) < 0.001; }))
        missed += " " + std::to_string(line.wavelength);
      for (std::size_t k = 0; k < found.centres.size(); ++k) {
        if (std::abs(found.centres[k] - line.column) > 1.0) continue;
        // The truth gives wavelengths to 0.001 Å, the lists to 0.0001 Å.
        const bool same = std::abs(found.wavelengths[k] - line.wavelength) < 0.001;
        EXPECT_TRUE(same) << found.wavelengths[k] << " A at column " << line.column << ", truth " << line.wavelength;
        if (same) ++named;
      }
    }
    EXPECT_GE(static_cast<double>(named), 0.9 * static_cast<double>(truth.size()))
        << named << " of " << truth.size() << " truth lines named; missed:" << missed;
    // Every named line, truth or not, lies where the person's dispersion puts its wavelength.
    for (std::size_t k = 0; k < found.centres.size(); ++k) {
      const double slope = person.wavelength(found.centres[k] + 0.5) - person.wavelength(found.centres[k] - 0.5);
      EXPECT_LT(std::abs(person.wavelength(found.centres[k]) - found.wavelengths[k]) / slope, 1.0)
          << found.wavelengths[k] << " A named at column " << found.centres[k];
    }
    // Neither the hot pixel of the Pleione lamp's rows nor the dark last column is a line.
    for (const double centre : found.centres) {
      EXPECT_GT(std::abs(centre - 882.0), 2.0);
      EXPECT_LT(centre, 1389.0);
    }
    const PolyFit cubic = fit_poly(found.centres, found.wavelengths, 3);
    const double dispersion = std::abs(fit_poly(found.centres, found.wavelengths, 1).coefficients.front());
    const double rms = std::sqrt(cubic.residue / static_cast<double>(found.centres.size())) / dispersion;
    EXPECT_LE(rms, 0.15) << "columns over " << found.centres.size() << " lines";
  }
}

}  // namespace
}  // namespace corvane
