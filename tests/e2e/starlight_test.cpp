// The corrections of starlight on whole nights: a star whose light lies a known fraction of a column
// off the lamp's zero point, under the atmosphere's O2 bands, seen from a site whose barycentric
// correction the truth states. The telluric zero point finds the offset, and the product's stellar
// lines then lie at their rest wavelengths moved by the star's barycentric velocity.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <tuple>

#include "core/gaussian_fit.hpp"
#include "e2e/night_run.hpp"
#include "fitsio/fitsio.hpp"
#include "spectrum/spectrum.hpp"
#include "tools/synth/synth.hpp"

namespace corvane {
namespace {

using testing::NightRun;
using testing::TempFolder;

constexpr double kLight = 299792.458;  // km/s

const std::regex kZeroPoint(
    R"(Telluric zero point = (-?\d+\.\d\d) A \((-?\d+\.\d\d) columns\) from the (.*) \((.*)\))");
const std::regex kBarycentric(R"(Barycentric correction = (-?\d+\.\d\d) km/s \((.*)\))");

// The first console line that matches `pattern`, with its groups; empty when there is none.
std::smatch find_line(const NightRun& run, const std::regex& pattern) {
  std::smatch match;
  for (const std::string& line : run.lines) {
    if (std::regex_match(line, match, pattern)) return match;
  }
  return {};
}

// Å per column of the night's true dispersion where it reaches `wavelength`.
double true_step(const YAML::Node& truth, double wavelength) {
  const synth::Dispersion dispersion{truth["dispersion"]["coefficients"].as<std::vector<double>>()};
  const double column = dispersion.column_of(wavelength);
  return std::abs(dispersion.wavelength(column + 0.5) - dispersion.wavelength(column - 0.5));
}

// The centre of a Gaussian fitted to the line's depth below its continuum, over the line's zone.
double line_centre(const Eigen::ArrayXd& values, const Eigen::ArrayXd& grid, const testing::StellarLine& line) {
  const Eigen::ArrayXd depth = 1.0 - testing::normalised_to_line_continuum(values, grid, line);
  std::vector<double> x, y;
  for (Eigen::Index i = 0; i < grid.size(); ++i) {
    if (std::abs(grid[i] - line.wavelength) > line.half_zone) continue;
    x.push_back(grid[i]);
    y.push_back(depth[i]);
  }
  const Eigen::ArrayXd zone_x = Eigen::Map<const Eigen::ArrayXd>(x.data(), static_cast<Eigen::Index>(x.size()));
  const Eigen::ArrayXd zone_y = Eigen::Map<const Eigen::ArrayXd>(y.data(), static_cast<Eigen::Index>(y.size()));
  return fit_gaussian(zone_x, zone_y, {zone_y.maxCoeff(), line.wavelength, line.half_zone / 3.0}, line.name).centre;
}

// The star's isolated lines in the product against the same measure of the star at rest moved by its
// barycentric velocity, in columns; zones and continuum windows scale with the line's width at the
// night's resolution.
void expect_lines_at_the_star_velocity(const NightRun& run, const Eigen::ArrayXd& values, const Eigen::ArrayXd& grid,
                                       double tolerance_columns) {
  const YAML::Node& record = run.truth["records"][0];
  synth::Star star;
  star.velocity = record["radial_velocity"].as<double>();
  const Eigen::ArrayXd model = testing::model_star(run.truth, grid, star);
  const double spread = 2.3548 * run.truth["line_spread_sigma"].as<double>();  // FWHM, columns
  for (const auto& [name, rest, sigma] : {std::tuple{"H alpha", 6562.8, 7.0}, std::tuple{"He I 6678", 6678.15, 2.0},
                                          std::tuple{"He I 7065", 7065.19, 2.0}}) {
    SCOPED_TRACE(name);
    const double wavelength = rest * (1.0 + star.velocity / kLight);
    const double width = std::hypot(2.3548 * sigma, spread * true_step(run.truth, wavelength));  // FWHM, Å
    const testing::StellarLine line{name,       wavelength, width, wavelength - 2.0 * width, wavelength + 2.0 * width,
                                    0.5 * width};
    const double error =
        (line_centre(values, grid, line) - line_centre(model, grid, line)) / true_step(run.truth, wavelength);
    EXPECT_NEAR(error, 0.0, tolerance_columns);
  }
}

struct OffsetCase {
  const char* name;
  double dispersion;  // Å per column
  double offset;      // columns
};

// Named by its case in the test's name (rather than by its bytes, which change from build to build).
void PrintTo(const OffsetCase& night, std::ostream* out) { *out << night.name; }

class starlight_offsets : public ::testing::TestWithParam<OffsetCase> {};

// The measured zero point is the injected offset taken back, within 0.05 column; the barycentric
// correction is the truth's, applied and written as BSS_VHEL; the stellar lines of the product lie
// within 0.1 column of their rest wavelengths moved by the star's velocity.
TEST_P(starlight_offsets, zero_point_and_barycentric_correction_put_the_lines_at_the_star_velocity) {
  const OffsetCase& c = GetParam();
  TempFolder folder;
  const NightRun run =
      testing::reduce_night(folder, "starlight", fmt::format("--dispersion {} --offset {}", c.dispersion, c.offset));
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  const YAML::Node& record = run.truth["records"][0];

  const std::smatch zero = find_line(run, kZeroPoint);
  ASSERT_FALSE(zero.empty()) << run.result.output;
  EXPECT_NEAR(std::stod(zero[2]), -c.offset, 0.05);
  EXPECT_EQ(zero[4], "applied");
  EXPECT_EQ(zero[3], c.dispersion > 2.0 ? "B band, A band" : "B band");

  const std::smatch barycentric = find_line(run, kBarycentric);
  ASSERT_FALSE(barycentric.empty()) << run.result.output;
  const double correction = record["barycentric_correction"].as<double>();
  EXPECT_NEAR(std::stod(barycentric[1]), correction, 0.005);
  EXPECT_EQ(barycentric[2], "applied");

  const std::string base = run.folder + testing::base_name_of(run.truth, 0);
  const FitsSpectrum product = load_spec_fits(base + ".fits");
  EXPECT_NEAR(*product.header.get_number("BSS_VHEL"), correction, 0.005);
  expect_lines_at_the_star_velocity(run, product.samples, get_wavelength(product.header), 0.1);
  // The log repeats the console's lines.
  const std::string log = testing::bytes_of(base + "_log.txt");
  EXPECT_NE(log.find(zero[0].str() + "\n"), std::string::npos);
  EXPECT_NE(log.find(barycentric[0].str() + "\n"), std::string::npos);
}

const OffsetCase kOffsetCases[] = {{"fine_minus_1", 1.0, -1.0},   {"fine_minus_0_3", 1.0, -0.3},
                                   {"fine_0", 1.0, 0.0},          {"fine_plus_0_6", 1.0, 0.6},
                                   {"coarse_minus_1", 3.4, -1.0}, {"coarse_minus_0_3", 3.4, -0.3},
                                   {"coarse_0", 3.4, 0.0},        {"coarse_plus_0_6", 3.4, 0.6}};

INSTANTIATE_TEST_SUITE_P(starlight, starlight_offsets, ::testing::ValuesIn(kOffsetCases),
                         [](const ::testing::TestParamInfo<OffsetCase>& info) { return std::string(info.param.name); });

// A night whose frames carry no coordinates, and a configuration that names none: the barycentric
// correction stops the run naming the target, before any product of it is written.
TEST(starlight, barycentric_correction_without_coordinates_stops_naming_the_target) {
  TempFolder folder;
  const NightRun run = testing::reduce_night(folder, "mode0", "", "barycentric: 1\n");
  EXPECT_EQ(run.result.status, 1);
  ASSERT_GE(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[run.lines.size() - 2],
            "ERROR: the barycentric correction of SYN 101 needs its coordinates: " + run.folder +
                "star1.fits has neither RA and DEC nor OBJCTRA and OBJCTDEC, and the coordinates parameter has no "
                "entry star.");
  EXPECT_EQ(run.lines.back(), "End.");
  EXPECT_FALSE(std::filesystem::exists(run.folder + testing::base_name_of(run.truth, 0) + ".fits"));
}

}  // namespace
}  // namespace corvane
