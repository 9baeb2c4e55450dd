// Inputs that cannot give a result stop the run with one line naming them, fast, and before any
// product of the target is on disk.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/night_run.hpp"
#include "fitsio/fitsio.hpp"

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

// Replaces the scenario's own line of the key in `line` (if any) with `line`.
void set_key(const NightRun& run, const std::string& line) {
  std::string text;
  {
    std::stringstream configuration;
    configuration << std::ifstream(run.folder + "_configuration/default.yaml").rdbuf();
    text = configuration.str();
  }
  const std::string name = line.substr(0, line.find(':'));
  text = std::regex_replace(text, std::regex("(^|\n)" + name + ":[^\n]*"), "") + line;
  std::ofstream(run.folder + "_configuration/default.yaml") << text;
}

TEST(hostile_inputs, filters_and_windows_wider_than_the_frames_stop_at_once) {
  const std::pair<const char*, const char*> cases[] = {
      {"kernel_size: 65535\n", "ERROR: kernel_size 65535 is larger than the frames of 400 x 200 pixels."},
      {"sigma_gauss: 1000\n",
       "ERROR: sigma_gauss 1000.0 spreads the Gaussian filter beyond the frames of 400 x 200 pixels."},
      {"search_wide: 100000\n", "ERROR: search_wide 100000 is larger than the frames of 400 columns."},
      {"bin_size: 5000\n", "ERROR: bin_size 5000 is larger than the frames of 200 rows."}};
  for (const auto& [key, message] : cases) {
    SCOPED_TRACE(key);
    TempFolder folder;
    NightRun run = testing::write_scenario(folder, "mode0", "--size 400x200");
    set_key(run, key);
    const auto start = std::chrono::steady_clock::now();
    testing::run_corvane(run);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // not the hours it took
    expect_stop_before_products(run, message);
  }
}

// Settings that would leave a spectrum of zeros, or of one sample, stop before any product. The
// night's grid runs from 5790.04 to 7507.85 A in steps of 2.15 A; samples 400 and 401 lie at 6650.02
// and 6652.17 A.
TEST(hostile_inputs, settings_that_leave_no_spectrum_stop_before_any_product) {
  const std::pair<const char*, const char*> cases[] = {
      {"bin_size: 0\n", "CONFIGURATION ERROR: bin_size parameter is incorrect: the extraction needs at least 2 rows."},
      {"bin_size: -8\n", "CONFIGURATION ERROR: bin_size parameter is incorrect: the extraction needs at least 2 rows."},
      {"bin_size: 1\n", "CONFIGURATION ERROR: bin_size parameter is incorrect: the extraction needs at least 2 rows."},
      {"spectral_shift_vel: -299792.458\n",
       "CONFIGURATION ERROR: spectral_shift_vel parameter is incorrect: a velocity must lie below the speed of light "
       "(299792.458 km/s)."},
      {"spectral_shift_wave: 1e6\n",
       "CONFIGURATION ERROR: spectral_shift_wave parameter moves the spectrum off its grid of 5790.04 .. 7507.85 A."},
      {"spectral_shift_wave: -900\nspectral_shift_vel: -50000\n",
       "CONFIGURATION ERROR: spectral_shift_wave and spectral_shift_vel parameters move the spectrum off its grid of "
       "5790.04 .. 7507.85 A."},
      {"crop_wave: [6650.0, 6652.2]\n",
       "ERROR: crop_wave [6650.0, 6652.2] keeps 1 sample of the spectrum: at least 2 are needed."}};
  for (const auto& [keys, message] : cases) {
    SCOPED_TRACE(keys);
    TempFolder folder;
    NightRun run = testing::write_scenario(folder, "mode0", "--size 400x200");
    std::istringstream lines(keys);
    for (std::string line; std::getline(lines, line);) set_key(run, line + "\n");
    testing::run_corvane(run);
    expect_stop_before_products(run, message);
  }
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

TEST(hostile_inputs, a_header_card_that_is_not_valid_fits_is_kept_as_a_comment) {
  TempFolder folder;
  NightRun run = testing::write_scenario(folder, "mode0", "--size 400x200");
  testing::replace_card(run.folder + "star1.fits", "IMAGETYP", "IMAGETYP= NAN");
  testing::run_corvane(run);
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  const std::string warning = "WARNING: " + run.folder +
                              "star1.fits holds a header card that is not valid FITS, "
                              "kept as a COMMENT card: IMAGETYP= NAN";
  EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), warning), 1) << run.result.output;
  // The 2-D product, written with the first frame's header, holds the card as commentary only.
  const std::string base = run.folder + testing::base_name_of(run.truth, 0);
  const FitsImage sum_2d = load_fits_image(base + "_2D", ".fits");
  EXPECT_EQ(sum_2d.header.find("IMAGETYP"), nullptr);
  bool kept = false;
  for (const Card& card : sum_2d.header.cards())
    kept = kept || (card.keyword == "COMMENT" && card.comment == "IMAGETYP= NAN");
  EXPECT_TRUE(kept);
  for (const Card& card : sum_2d.header.cards()) EXPECT_TRUE(is_valid_card_image(card)) << card.image;
}

std::uintmax_t folder_bytes(const std::string& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

// A copy of the night's inputs in `target`, its configuration pointing there.
NightRun copy_night(const NightRun& night, const TempFolder& target) {
  std::filesystem::copy(night.folder, target.path(), std::filesystem::copy_options::recursive);
  const std::string configuration = target.path() + "_configuration/default.yaml";
  std::stringstream text;
  text << std::ifstream(configuration).rdbuf();
  std::ofstream(configuration) << std::regex_replace(text.str(), std::regex(night.folder), target.path());
  NightRun copy = night;
  copy.folder = target.path();
  return copy;
}

// The disk fills up at a different file for each size, from the first master to the last product:
// every product, master and diagnostic file is then whole or absent, no partial file stays, and
// the run stops with one line naming the file and the cause.
TEST(hostile_inputs, a_full_disk_leaves_every_file_whole_or_absent) {
  TempFolder source;
  const NightRun night =
      testing::write_scenario(source, "mode0", "--size 400x200", "expand: 20\nflat_mode: 1\ncheck_mode: 1\n");
  const std::uintmax_t inputs = folder_bytes(night.folder);
  TempFolder roomy;
  NightRun measured = copy_night(night, roomy);
  testing::run_corvane(measured);
  ASSERT_EQ(measured.result.status, 0) << measured.result.output;
  const std::uintmax_t outputs = folder_bytes(roomy.path()) - inputs;
  for (const double share : {0.02, 0.2, 0.5, 0.8, 0.95}) {
    SCOPED_TRACE(::testing::Message() << share << " of the outputs fit");
    TempFolder target;
    const testing::SmallDisk disk(
        target.path(), inputs + static_cast<std::uintmax_t>(share * static_cast<double>(outputs)) + 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no file system can be mounted here";
    NightRun run = copy_night(night, target);
    testing::run_corvane(run);
    EXPECT_EQ(run.result.status, 1);
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_TRUE(
        std::regex_match(run.lines[run.lines.size() - 2], std::regex("ERROR: Cannot write " + target.path() +
                                                                     ".*: No space left on device\\.|"
                                                                     "ERROR: Cannot write " +
                                                                     target.path() + ".*\\(is the disk full\\?\\)\\.")))
        << run.lines[run.lines.size() - 2];
    EXPECT_EQ(run.lines.back(), "End.");
    for (const auto& entry : std::filesystem::directory_iterator(target.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
      const bool written_fits =
          name.size() > 5 && name.compare(name.size() - 5, 5, ".fits") == 0 && (name[0] == '_' || name[0] == '@');
      if (written_fits) {
        EXPECT_EQ(entry.file_size() % 2880, 0u) << name;
      }
      if (entry.is_regular_file() && std::filesystem::exists(roomy.path() + name)) {
        // A file that was written is the whole file the roomy run wrote.
        EXPECT_EQ(entry.file_size(), std::filesystem::file_size(roomy.path() + name)) << name;
      }
    }
  }
}

}  // namespace
}  // namespace corvane
