// A flat lamp of a steep colour: normalised, the flat leaves the star its own colour and still takes
// out the pixels' response.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "e2e/night_run.hpp"
#include "fitsio/fitsio.hpp"
#include "tools/synth/synth.hpp"

namespace corvane {
namespace {

using testing::NightRun;
using testing::TempFolder;

struct Shape {
  double worst_bin = 0.0;  // the largest departure of a 200 Å bin's mean from the star's, relative
  double roughness = 0.0;  // RMS of the product over the star less its 9-sample running mean
};

// The product's spectrum against the star's light on the product's grid, both scaled to one mean.
Shape shape_against_the_star(const NightRun& run) {
  const FitsSpectrum spectrum = load_spec_fits(run.folder + testing::base_name_of(run.truth, 0) + ".fits");
  const Eigen::ArrayXd grid = get_wavelength(spectrum.header);
  const synth::Dispersion dispersion{run.truth["dispersion"]["coefficients"].as<std::vector<double>>()};
  const synth::ColumnTable light = synth::tabulate_star(synth::Star{}, run.truth["line_spread_sigma"].as<double>(),
                                                        dispersion, run.truth["size"]["columns"].as<int>());
  const Eigen::ArrayXd star = grid.unaryExpr([&](double w) { return light.at(dispersion.column_of(w)); });
  // The first and last 20 Å hold the resampling's edges.
  const Eigen::Array<bool, Eigen::Dynamic, 1> inside = grid > grid.minCoeff() + 20.0 && grid < grid.maxCoeff() - 20.0;
  const double scale = inside.select(spectrum.samples, 0.0).sum() / inside.select(star, 0.0).sum();
  const Eigen::ArrayXd ratio = spectrum.samples / (scale * star);
  Shape shape;
  for (double first = grid.minCoeff() + 20.0; first + 200.0 <= grid.maxCoeff() - 20.0; first += 200.0) {
    const Eigen::Array<bool, Eigen::Dynamic, 1> bin = grid >= first && grid < first + 200.0;
    const double departure = bin.select(spectrum.samples, 0.0).sum() / bin.select(scale * star, 0.0).sum() - 1.0;
    shape.worst_bin = std::max(shape.worst_bin, std::abs(departure));
  }
  double sum = 0.0;
  int count = 0;
  for (Eigen::Index i = 4; i + 4 < grid.size(); ++i) {
    if (!inside[i]) continue;
    const double residual = ratio[i] - ratio.segment(i - 4, 9).mean();
    sum += residual * residual;
    ++count;
  }
  shape.roughness = std::sqrt(sum / count);
  return shape;
}

TEST(flat_normalization, a_halogen_flat_leaves_the_star_its_colour_and_takes_out_the_pixels) {
  TempFolder folder;
  synth::Options options;
  options.scenario = "mode0";
  options.out = folder.path();
  options.columns = 400;
  options.rows = 200;
  synth::NightPlan plan = synth::plan_night(options);
  for (synth::FramePlan& frame : plan.frames) frame.exposure.flat_temperature = 3000.0;
  // Pixels 5 % apart in their response: 1.3 % column to column over the extraction band.
  Image& response = plan.instrument.response;
  response = 1.0 + 5.0 * (response - 1.0);
  (void)synth::write_night(plan);
  NightRun run;
  run.folder = folder.path();
  run.truth = YAML::LoadFile(run.folder + "truth.yaml");

  testing::run_corvane(run);
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  const Shape divided = shape_against_the_star(run);
  // The flat as it stands prints the lamp's colour on the star.
  EXPECT_GT(divided.worst_bin, 0.15);

  std::ofstream(run.folder + "_configuration/default.yaml", std::ios::app) << "flat_normalization: 1\n";
  testing::run_corvane(run);
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  EXPECT_TRUE(testing::has_line(run, "Flat-field normalization..."));
  const Shape normalised = shape_against_the_star(run);
  EXPECT_LT(normalised.worst_bin, 0.02);
  EXPECT_LT(normalised.roughness, 0.006);
  EXPECT_NEAR(normalised.roughness, divided.roughness, 0.001);
}

}  // namespace
}  // namespace corvane
