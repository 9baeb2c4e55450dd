// Whole nights on disk: every scenario's folder, its configuration and batch file, the camera
// cards of its frames, determinism by seed, and the frames against truth.yaml.

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <filesystem>
#include <set>

#include "config/configuration.hpp"
#include "fitsio/fitsio.hpp"
#include "spectrum/spectrum.hpp"
#include "support/test_support.hpp"
#include "synth_files.hpp"
#include "tools/synth/synth.hpp"

namespace corvane::synth {
namespace {

using corvane::testing::TempFolder;
using testing::centroid;
using testing::file_bytes;
using testing::read_frame;

/// Writes the scenario's night into `folder` and returns its plan.
NightPlan write(const std::string& scenario, const std::string& folder, const std::string& size, uint64_t seed = 1,
                double smile = 0.0) {
  Options options;
  options.scenario = scenario;
  options.out = folder;
  options.seed = seed;
  options.smile_radius = smile;
  // The size is read as "columns x rows", so "300x160" gives 300 columns and 160 rows.
  const auto cross = size.find('x');
  options.columns = std::stoi(size.substr(0, cross));
  options.rows = std::stoi(size.substr(cross + 1));
  // The plan is returned so that tests can walk its frames and compare their exposures with the
  // written files.
  NightPlan plan = plan_night(options);
  write_night(plan);
  return plan;
}


// Each case names the calib_mode the configuration must hold, the keys it must and must not have,
// and how many batch records the scenario writes.
TEST(write_night, every_scenario_writes_a_consistent_folder) {
  struct Case {
    const char* scenario;
    int calib_mode;
    std::vector<std::string> present, absent;
    std::size_t records;
  };
  const Case cases[] = {
      {"mode0", 0, {"line_pos", "wavelength", "poly_order", "xlimit"}, {"calib_coef", "auto_calib"}, 1},
      {"mode0-auto", 0, {"auto_calib", "poly_order"}, {"line_pos", "wavelength"}, 1},
      {"mode1", 1, {"calib_coef", "power_res", "slant", "line_pos"}, {"poly_order", "wavelength"}, 1},
      {"mode2", 2, {"calib_coef", "line_pos", "wavelength"}, {"poly_order"}, 1},
      {"mode3", 3, {"line_pos", "wavelength", "poly_order", "sky_remove"}, {"calib_coef"}, 1},
      {"mode4", 4, {"calib_coef", "line_pos", "wavelength", "sky_remove"}, {"poly_order"}, 1},
      {"mode-1", -1, {"wavelength2", "line_pos2", "line_pos", "poly_order"}, {"wavelength"}, 1},
      {"mode-2", -2, {"posy", "tilt", "line_pos", "wavelength", "poly_order"}, {"xlimit"}, 1},
      {"mode-3", -3, {"area", "line_pos", "wavelength"}, {"poly_order"}, 1},
      {"optimal", 0, {"extract_mode", "gain", "noise", "line_pos"}, {}, 1},
      {"two-targets", 0, {"line_pos", "wavelength"}, {}, 2},
      {"starlight", 0, {"auto_calib", "auto_calib_mode", "slant", "telluric_zero", "barycentric"}, {"line_pos"}, 1}};
  TempFolder temp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    const std::string folder = temp.path() + c.scenario + "/";
    // The two-targets night gets 200 rows instead of 160, so both traces and their sky zones fit
    // with the separation checked below.
    write(c.scenario, folder, c.records == 2 ? "300x200" : "300x160");

    const YAML::Node config = YAML::LoadFile(folder + "_configuration/default.yaml");
    EXPECT_EQ(config["calib_mode"].as<int>(), c.calib_mode);
    EXPECT_EQ(config["working_path"].as<std::string>(), folder);
    // Each key written must be one the configuration reader knows, so no scenario can emit a key
    // the program would reject.
    for (const auto& entry : config) EXPECT_TRUE(is_known_key(entry.first.as<std::string>())) << entry.first;
    for (const auto& key : c.present) EXPECT_TRUE(config[key]) << key;
    for (const auto& key : c.absent) EXPECT_FALSE(config[key]) << key;
    for (const char* key : {"longitude", "latitude"})  // real values: a whole number is refused
      EXPECT_NE(config[key].Scalar().find('.'), std::string::npos);
    // Configured lines pair each approximate column with one wavelength, so both lists must have
    // the same length.
    if (config["line_pos"] && config["wavelength"]) {
      EXPECT_EQ(config["line_pos"].size(), config["wavelength"].size());
    }

    // The batch file's name comes from the configuration's batch_name, and each top-level entry of
    // that file is one record.
    const YAML::Node batch = YAML::LoadFile(folder + config["batch_name"].as<std::string>() + ".yaml");
    EXPECT_EQ(batch.size(), c.records);
    for (const auto& record : batch) {
      const YAML::Node items = record.second;
      // Items 1, 3, 5, 7 and 9 hold base names, each followed by its frame count, so a record
      // needs at least 12 entries.
      ASSERT_TRUE(items.size() == 12 || items.size() == 13);
      for (const int item : {1, 3, 5, 7, 9}) {  // base name then count: target, lamp, flat, dark, offset
        const auto base = items[item].as<std::string>();
        const int count = items[item + 1].as<int>();
        // "none" stands for an absent kind of frame exactly when its count is zero; otherwise
        // frames base1 … baseN must exist.
        EXPECT_EQ(base == "none", count == 0) << base;
        for (int n = 1; n <= count; ++n)
          EXPECT_TRUE(std::filesystem::exists(folder + base + std::to_string(n) + ".fits")) << base << n;
      }
      if (c.calib_mode == 0 || c.calib_mode == 2 || c.calib_mode == -1) {
        EXPECT_GE(items[4].as<int>(), 1) << "these modes read lamp frames";
      }
      // Item 11 is checked to be "none" in every record of every scenario.
      EXPECT_EQ(items[11].as<std::string>(), "none");
    }

    const YAML::Node truth = YAML::LoadFile(folder + "truth.yaml");
    EXPECT_EQ(truth["scenario"].as<std::string>(), c.scenario);
    // Sky bands and the slant strips 3 rows past them lie on the detector; no trace lies within
    // 10 rows (4σ) of another record's sky zone.
    const auto sky = config["sky"].as<std::vector<int>>();
    std::vector<int> rows;
    for (const auto& record : truth["records"]) rows.push_back(record["mean_trace_row"].as<int>());
    for (const int row : rows) {
      EXPECT_GE(row - sky[0] - 3, 0);
      EXPECT_LE(row + sky[3] + 3, truth["size"]["rows"].as<int>());
      for (const int other : rows) {
        if (other != row) {
          // Two traces must lie more than sky[3] + 10 rows apart, which keeps each trace out of
          // the other record's sky zone with the 10-row margin.
          EXPECT_GT(std::abs(other - row), sky[3] + 10);
        }
      }
    }
    if (c.calib_mode == 2) {  // calib_coef falls short of the truth by calib_shift Å
      EXPECT_DOUBLE_EQ(config["calib_coef"][2].as<double>(),
                       truth["dispersion"]["coefficients"][2].as<double>() - truth["calib_shift"].as<double>());
    }
  }
}

// The starlight night's target frames point at the star (RA and DEC cards), and the truth's
// barycentric corrections are those of the configured site at each frame's mid-exposure.
TEST(write_night, starlight_frames_carry_coordinates_and_the_truth_their_barycentric_corrections) {
  TempFolder temp;
  const NightPlan plan = write("starlight", temp.path(), "300x160");
  const YAML::Node config = YAML::LoadFile(temp.path() + "_configuration/default.yaml");
  const YAML::Node truth = YAML::LoadFile(temp.path() + "truth.yaml");
  // The starlight scenario writes a single record, so its first entry holds the coordinates and
  // corrections for all three star frames.
  const YAML::Node& record = truth["records"][0];
  const auto coordinates = record["coordinates"].as<std::vector<double>>();
  const ObservingSite site{config["longitude"].as<double>(), config["latitude"].as<double>(),
                           config["altitude"].as<double>()};
  const auto corrections = record["barycentric_corrections"].as<std::vector<double>>();
  ASSERT_EQ(corrections.size(), 3u);
  double sum = 0.0;
  // The frames are star1 … star3, matching the three corrections in the truth.
  for (int n = 1; n <= 3; ++n) {
    const Header header = load_fits_image(temp.path() + "star" + std::to_string(n), ".fits").header;
    EXPECT_EQ(header.get_number("RA"), coordinates[0]);
    EXPECT_EQ(header.get_number("DEC"), coordinates[1]);
    // DATE-OBS is the start: hh:mm:ss of 2024-03-14 (JD 2460383.5 at 0 h).
    const std::string date = *header.get_text("DATE-OBS");
    // DATE-OBS is "YYYY-MM-DDThh:mm:ss", so offsets 11, 14 and 17 give hours, minutes and seconds.
    // For example, 21:30:00 becomes 77400 / 86400 = 0.895833 of a day.
    const double start = (std::stoi(date.substr(11, 2)) * 3600.0 + std::stoi(date.substr(14, 2)) * 60.0 +
                          std::stoi(date.substr(17, 2))) /
                         86400.0;
    // Half the exposure, in days, is added to get mid-exposure. A 300 s frame adds 150 / 86400 ≈
    // 0.0017361.
    const double middle = start + *header.get_number("EXPTIME") / 2.0 / 86400.0;
    EXPECT_NEAR(corrections[n - 1], barycentric_correction(site, 2460383.5, middle, coordinates[0], coordinates[1]),
                1e-9);
    sum += corrections[n - 1];
  }
  EXPECT_NEAR(record["barycentric_correction"].as<double>(), sum / 3.0, 1e-9);  // equal exposures
  EXPECT_EQ(record["starlight_offset"].as<double>(), 0.6);
  // The plan's last frame carries the same starlight offset as truth.yaml, so the rendered frames
  // and the truth agree.
  EXPECT_EQ(plan.frames.back().exposure.traces.front().offset, 0.6);
  // Other nights keep their frames free of the starlight's cards.
  write("mode0", temp.path() + "plain/", "300x160");
  // The plain night goes into a sub-folder of the same TempFolder, so both nights are removed
  // together.
  EXPECT_EQ(load_fits_image(temp.path() + "plain/star1", ".fits").header.find("RA"), nullptr);
  EXPECT_FALSE(YAML::LoadFile(temp.path() + "plain/truth.yaml")["records"][0]["starlight_offset"]);
}

// Seeds 5, 5 and 6: the two nights with seed 5 must match byte for byte, and seed 6 must differ in
// every frame.
TEST(write_night, same_seed_gives_the_same_bytes_and_another_seed_other_noise) {
  TempFolder temp;
  const NightPlan plan = write("mode0", temp.path() + "a/", "300x160", 5);
  write("mode0", temp.path() + "b/", "300x160", 5);
  write("mode0", temp.path() + "c/", "300x160", 6);
  for (const auto& frame : plan.frames) {
    SCOPED_TRACE(frame.base);
    const std::string a = file_bytes(temp.path() + "a/" + frame.base + ".fits");
    // A missing or empty file would read as empty on both sides and pass the equality check, so
    // emptiness is ruled out first.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, file_bytes(temp.path() + "b/" + frame.base + ".fits"));
    EXPECT_NE(a, file_bytes(temp.path() + "c/" + frame.base + ".fits"));
  }
  // truth.yaml must also be reproducible, not only the frames.
  EXPECT_EQ(file_bytes(temp.path() + "a/truth.yaml"), file_bytes(temp.path() + "b/truth.yaml"));
}

TEST(write_night, targets_option_sets_the_target_frames_and_the_batch_count) {
  TempFolder temp;
  // The bench scenario has 10 target frames of its own; 3 are asked for.
  const NightPlan plan =
      plan_night(parse_options({"--scenario", "bench", "--size", "300x160", "--targets", "3", "--out", temp.path()}));
  write_night(plan);
  for (int n = 1; n <= 3; ++n) EXPECT_TRUE(std::filesystem::exists(temp.path() + "star" + std::to_string(n) + ".fits"));
  EXPECT_FALSE(std::filesystem::exists(temp.path() + "star4.fits"));
  const YAML::Node batch = YAML::LoadFile(temp.path() + "object.yaml");
  ASSERT_EQ(batch.size(), 1u);
  // The bench night has one batch record: item 1 is its target base and item 2 its target count,
  // which must follow --targets.
  const YAML::Node items = batch.begin()->second;
  EXPECT_EQ(items[1].as<std::string>(), "star");
  EXPECT_EQ(items[2].as<int>(), 3);
}

TEST(write_night, frames_carry_the_cards_of_a_camera) {
  TempFolder temp;
  const NightPlan plan = write("mode0", temp.path(), "300x160");
  // YYYY-MM-DDThh:mm:ss
  const auto is_iso = [](const std::string& text) {
    // Each 'd' in the shape stands for any digit, and every other character must match exactly.
    const std::string shape = "dddd-dd-ddTdd:dd:dd";
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
      // The cast to unsigned char keeps std::isdigit defined for bytes above 127.
      if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
    }
    return true;
  };
  std::string previous;
  for (const auto& frame : plan.frames) {
    SCOPED_TRACE(frame.base);
    const auto read = read_frame(temp.path() + frame.base + ".fits");
    EXPECT_EQ(read.bitpix, 16);
    // BITPIX 16 with BZERO 32768 stores unsigned samples, so the scaled values must stay within 0
    // … 65535.
    EXPECT_EQ(read.bzero, 32768.0);
    EXPECT_TRUE(is_iso(read.date_obs)) << read.date_obs;
    // Fixed-width ISO timestamps sort as strings in time order, so string comparison checks that
    // each frame starts after the one before.
    EXPECT_GT(read.date_obs, previous) << "exposures follow one another";
    previous = read.date_obs;
    EXPECT_EQ(read.exptime, frame.exposure.exptime);
    EXPECT_GE(read.image.minCoeff(), 0.0);
    EXPECT_LE(read.image.maxCoeff(), 65535.0);
  }
  EXPECT_EQ(read_frame(temp.path() + "star1.fits").exptime, 300.0);

  // The program's own reader scales the 16-bit samples alike and keeps the camera's cards.
  const FitsImage loaded = load_fits_image(temp.path() + "star1", ".fits");
  // The program's loader and the test's reader must give identical samples after BZERO scaling.
  EXPECT_TRUE((loaded.image == read_frame(temp.path() + "star1.fits").image).all());
  EXPECT_EQ(loaded.header.get_integer("BZERO"), 32768);
  EXPECT_EQ(exposure_time(loaded.header, "star1.fits"), 300.0);
}

TEST(truth, written_frames_match_the_geometry_of_truth_yaml) {
  TempFolder temp;
  // A 600x400 night with smile radius 1500 leaves 150 rows on each side of the pivot row for the
  // lamp check below.
  write("mode0", temp.path(), "600x400", 1, 1500.0);
  const YAML::Node truth = YAML::LoadFile(temp.path() + "truth.yaml");
  const int columns = truth["size"]["columns"].as<int>();
  const double pivot = truth["geometry"]["pivot_row"].as<double>();
  const double degree = 3.141592653589793 / 180.0;
  const double tilt = truth["geometry"]["tilt_degrees"].as<double>() * degree;
  const double slant = truth["geometry"]["slant_degrees"].as<double>() * degree;
  const double radius = truth["geometry"]["smile_radius"].as<double>();
  ASSERT_EQ(radius, 1500.0);

  // Target frames: the brightest row at the centre column (median of three columns, against a
  // cosmic-ray hit) is the whole-row truth of each frame.
  const YAML::Node record = truth["records"][0];
  for (std::size_t k = 0; k < record["trace_rows_whole"].size(); ++k) {
    SCOPED_TRACE(k);
    const auto frame =
        read_frame(temp.path() + record["target_base"].as<std::string>() + std::to_string(k + 1) + ".fits");
    // Median of three neighbouring columns per row: max(min(a,b), min(max(a,b),c)). For a=5, b=9,
    // c=7 this is max(5, min(9,7)) = 7.
    Eigen::ArrayXd centre(frame.image.rows());
    for (Eigen::Index row = 0; row < frame.image.rows(); ++row) {
      double a = frame.image(row, columns / 2 - 1), b = frame.image(row, columns / 2),
             c = frame.image(row, columns / 2 + 1);
      centre(row) = std::max(std::min(a, b), std::min(std::max(a, b), c));
    }
    Eigen::Index peak = 0;
    centre.maxCoeff(&peak);
    EXPECT_EQ(peak, record["trace_rows_whole"][k].as<int>());
    // The fractional truth row must round to the same peak row, tying trace_rows to
    // trace_rows_whole.
    EXPECT_EQ(std::lround(record["trace_rows"][k].as<double>()), peak);
  }

  // The slant line of the configuration crosses rows far apart where the truth mapping puts it.
  const YAML::Node config = YAML::LoadFile(temp.path() + "_configuration/default.yaml");
  double line = 0.0;
  for (const auto& lamp : truth["lamp_lines"])
    if (lamp["wavelength"].as<double>() == config["wavelength"][0].as<double>()) line = lamp["column"].as<double>();
  ASSERT_GT(line, 0.0);
  EXPECT_NEAR(config["line_pos"][0].as<double>(), line, 2.5) << "an observer's approximate column";
  auto expected_column = [&](double row) {
    // Tilt makes d depend on the column being solved for, so the column is found by 20 fixed-point
    // steps starting from the rectified column.
    double column = line;
    for (int step = 0; step < 20; ++step) {
      const double d = row + (column - columns / 2.0) * tilt - pivot;
      column = line - d * slant -
               (d * d / (2 * radius) + std::pow(d, 4) / (8 * std::pow(radius, 3)) +
                5 * std::pow(d, 6) / (16 * std::pow(radius, 5)));
    }
    return column;
  };
  const auto lamp = read_frame(temp.path() + "neon1.fits");
  // Rows 150 above and below the pivot row are where slant and smile shift the line furthest from
  // its rectified column.
  for (const double row : {pivot - 150.0, pivot + 150.0}) {
    SCOPED_TRACE(row);
    const int centre = static_cast<int>(std::lround(expected_column(row)));
    const Eigen::ArrayXd profile = lamp.image.row(static_cast<Eigen::Index>(row)).transpose();
    // Tolerance 0.05 column: photon noise and 1 % pixel response on a line of σ 1.3 columns.
    EXPECT_NEAR(centroid(profile, centre - 6, centre + 6, 3), expected_column(row), 0.05);
  }
}

}  // namespace
}  // namespace corvane::synth
