// Inputs that cannot give a result stop the run with one line naming them, fast, and before any
// product of the target is on disk.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/night_run.hpp"

namespace corvane {
namespace {

using testing::NightRun;
using testing::TempFolder;

// Writes a 1-D FITS spectrum of 32-bit floats by hand, so that it may hold what the program's own
// writer refuses (a NaN).
void write_raw_spectrum(const std::string& file, const std::vector<float>& samples) {
  std::string header;
  const auto card = [&](const std::string& text) { header += text + std::string(80 - text.size(), ' '); };
  card("SIMPLE  =                    T");
  card("BITPIX  =                  -32");
  card("NAXIS   =                    1");
  card("NAXIS1  = " + std::string(20 - std::to_string(samples.size()).size(), ' ') + std::to_string(samples.size()));
  card("CRVAL1  =               5500.0");
  card("CDELT1  =                  1.0");
  card("END");
  header.resize(2880, ' ');
  std::string data(2880, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const uint32_t bits = __builtin_bswap32(std::bit_cast<uint32_t>(samples[i]));  // FITS is big-endian
    std::memcpy(data.data() + 4 * i, &bits, 4);
  }
  std::ofstream(file, std::ios::binary) << header << data;
}

// The files of the target's products in the night's folder (the masters are not products).
std::vector<std::string> products_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("_syn", 0) == 0 || name.rfind("_rep", 0) == 0) names.push_back(name);
  }
  return names;
}

void expect_stop_before_products(const NightRun& run, const std::string& message) {
  EXPECT_EQ(run.result.status, 1);
  ASSERT_GE(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[run.lines.size() - 2], message);
  EXPECT_EQ(run.lines.back(), "End.");
  EXPECT_TRUE(products_in(run.folder).empty()) << ::testing::PrintToString(products_in(run.folder));
}

TEST(hostile_inputs, median_kernel_wider_than_the_frames_stops_at_once) {
  TempFolder folder;
  NightRun run = testing::write_scenario(folder, "mode0", "--size 400x200", "kernel_size: 65535\n");
  const auto start = std::chrono::steady_clock::now();
  testing::run_corvane(run);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // not the hours it took
  expect_stop_before_products(run, "ERROR: kernel_size 65535 is larger than the frames of 400 x 200 pixels.");
}

TEST(hostile_inputs, spectra_that_cannot_divide_stop_before_any_product) {
  {
    SCOPED_TRACE("transmission with a NaN");
    TempFolder folder;
    NightRun run = testing::write_scenario(folder, "mode0", "--size 400x200");
    write_raw_spectrum(run.folder + "trans.fits", {1.0f, 0.9f, std::nanf(""), 0.8f});
    const std::string batch = run.folder + "object.yaml";
    std::stringstream text;
    text << std::ifstream(batch).rdbuf();
    std::ofstream(batch) << std::regex_replace(text.str(), std::regex("'none'\\]"), "'trans']");
    testing::run_corvane(run);
    expect_stop_before_products(
        run, "ERROR: " + run.folder + "trans.fits holds a sample that is not a finite number (sample 2).");
  }
  {
    SCOPED_TRACE("reference profile too short for the response window");
    TempFolder folder;
    NightRun run =
        testing::write_scenario(folder, "mode0", "--size 400x200", "ref_profile_name: reference\nresponse_blur: 999\n");
    write_raw_spectrum(run.folder + "reference.fits", std::vector<float>(400, 1.0f));
    testing::run_corvane(run);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_TRUE(products_in(run.folder).empty()) << run.result.output;
  }
}

}  // namespace
}  // namespace corvane
