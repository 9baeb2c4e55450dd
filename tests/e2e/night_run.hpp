#pragma once
// Whole runs of the corvane program on the synthetic nights of corvane-synth, with the truth they
// were made from, for the end-to-end tests.

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "products/observation_date.hpp"
#include "spectrum/spectrum.hpp"
#include "support/test_support.hpp"
#include "tools/synth/synth.hpp"

namespace corvane::testing {

struct NightRun {
  std::string folder;
  YAML::Node truth;
  CommandResult result;
  std::vector<std::string> lines;
};

// Writes the scenario's night (plus `extra` configuration lines) with its truth, without running it.
inline NightRun write_scenario(const TempFolder& folder, const std::string& scenario, const std::string& options = "",
                               const std::string& extra = "") {
  NightRun run;
  run.folder = folder.path();
  const auto written = write_synthetic_night("--scenario " + scenario + " " + options, run.folder);
  EXPECT_EQ(written.status, 0) << written.output;
  if (!extra.empty()) {
    std::ofstream(run.folder + "_configuration/default.yaml", std::ios::app) << extra;
  }
  run.truth = YAML::LoadFile(run.folder + "truth.yaml");
  return run;
}

// Runs corvane on the night's folder and keeps what it printed.
inline void run_corvane(NightRun& run) {
  run.result = run_command(corvane_program(), run.folder);
  run.lines = lines_of(run.result.output);
}

// Writes the scenario's night (plus `extra` configuration lines) and reduces it.
inline NightRun reduce_night(const TempFolder& folder, const std::string& scenario, const std::string& options = "",
                             const std::string& extra = "") {
  NightRun run = write_scenario(folder, scenario, options, extra);
  run_corvane(run);
  return run;
}

// The product base name of a record of the truth file: its catalogue name and first frame's date.
inline std::string base_name_of(const YAML::Node& truth, std::size_t record) {
  const auto& r = truth["records"][record];
  const std::string first = r["target_base"].as<std::string>() + "1.fits";
  for (const auto& frame : truth["frames"]) {
    if (frame["file"].as<std::string>() == first) {
      return app::detail::product_base_name(r["catalogue"].as<std::string>(),
                                            app::detail::parse_date_obs(frame["date_obs"].as<std::string>(), first));
    }
  }
  return "";
}

// The whole content of `file`, bytes as they are.
inline std::string bytes_of(const std::string& file) {
  std::stringstream bytes;
  bytes << std::ifstream(file, std::ios::binary).rdbuf();
  return bytes.str();
}

// Rewrites the first header card of `file` that starts with `keyword` as `replacement`.
inline void replace_card(const std::string& file, const std::string& keyword, const std::string& replacement) {
  std::string data = bytes_of(file);
  for (std::size_t at = 0; at + 80 <= 2880 * 4 && at + 80 <= data.size(); at += 80) {
    if (data.compare(at, keyword.size(), keyword) == 0) {
      data.replace(at, 80, replacement + std::string(80 - replacement.size(), ' '));
      break;
    }
  }
  std::ofstream(file, std::ios::binary) << data;
}

// `text` with every `from` replaced by `to`, from the left.
inline std::string with_every_replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The names of the products in `folder` (those of the synthetic targets), sorted.
inline std::vector<std::string> product_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("_syn")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline bool has_line(const NightRun& run, const std::string& line) {
  return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

// The line after the first one equal to `line` among `lines`; empty when there is none.
inline std::string line_after(const std::vector<std::string>& lines, const std::string& line) {
  const auto found = std::find(lines.begin(), lines.end(), line);
  return found == lines.end() || found + 1 == lines.end() ? "" : *(found + 1);
}

// The value printed after `prefix` on the first line that starts with it; NaN when there is none.
inline double value_after(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& text : lines) {
    if (text.rfind(prefix, 0) == 0) return std::stod(text.substr(prefix.size()));
  }
  return std::nan("");
}

// The numbers of a printed list "a, b, c".
inline std::vector<double> numbers_in(const std::string& list) {
  std::vector<double> values;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t used = 0;
    values.push_back(std::stod(list.substr(start), &used));
    start += used;
    while (start < list.size() && (list[start] == ',' || list[start] == ' ')) ++start;
  }
  return values;
}

// λ(x) of coefficients highest power first.
inline double polynomial_at(const std::vector<double>& coefficients, double x) {
  double value = 0.0;
  for (const double c : coefficients) value = value * x + c;
  return value;
}

// A stellar line, the zone its centroid is measured on, and the centres of two continuum windows.
struct StellarLine {
  const char* name;
  double wavelength;  // for Na D the mean of D2 and D1 weighted by their absorbed areas
  double half_zone;
  double left_continuum;
  double right_continuum;
  double half_window = 1.5;  // Å: half the width of each continuum window
};

// The spectrum divided by the straight continuum through the means of the line's two continuum windows.
inline Eigen::ArrayXd normalised_to_line_continuum(const Eigen::ArrayXd& values, const Eigen::ArrayXd& grid,
                                                   const StellarLine& line) {
  const auto window_mean = [&](double centre) {
    const auto in = (grid - centre).abs() <= line.half_window;
    return in.select(values, 0.0).sum() / in.count();
  };
  const double left = window_mean(line.left_continuum);
  const double right = window_mean(line.right_continuum);
  return values / (left + (right - left) * (grid - line.left_continuum) / (line.right_continuum - line.left_continuum));
}

// The centroid of the absorption line once the spectrum is divided by its continuum: the measure is
// then free of the continuum's own slope.
inline double normalised_centroid(const Eigen::ArrayXd& values, const Eigen::ArrayXd& grid, const StellarLine& line) {
  return spec_centroid(normalised_to_line_continuum(values, grid, line), grid, line.wavelength - line.half_zone,
                       line.wavelength + line.half_zone, "absorption");
}

// The noise-free `star` of the night seen through its flat-field lamp, on the product's grid.
inline Eigen::ArrayXd model_star(const YAML::Node& truth, const Eigen::ArrayXd& grid,
                                 const synth::Star& star = synth::Star{}) {
  synth::Dispersion dispersion{truth["dispersion"]["coefficients"].as<std::vector<double>>()};
  const int columns = truth["size"]["columns"].as<int>();
  const double sigma = truth["line_spread_sigma"].as<double>();
  const synth::ColumnTable light = synth::tabulate_star(star, sigma, dispersion, columns);
  const synth::ColumnTable lamp = synth::tabulate_flat_lamp(1.0, dispersion, columns);
  return grid.unaryExpr([&](double w) {
    const double x = dispersion.column_of(w);
    return light.at(x) / std::max(lamp.at(x), 1e-12);
  });
}

}  // namespace corvane::testing
