// Frames as cameras and their software write them: samples of every type, blank pixels, compressed
// files, dates split over two cards, odd exposure times, and names that are not files at all.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "e2e/night_run.hpp"
#include "fitsio/fitsio.hpp"
#include "fitsio/raw_fits.hpp"

namespace corvane {
namespace {

using testing::NightRun;
using testing::TempFolder;

// Matches the cards that describe the data array's layout and scaling. rewrite_frame skips them,
// so only the remaining header cards and the extras are copied into the rewritten file.
bool is_structure_card(const std::string& keyword) {
  return keyword == "SIMPLE" || keyword == "BITPIX" || keyword.starts_with("NAXIS") || keyword == "BZERO" ||
         keyword == "BSCALE" || keyword == "EXTEND" || keyword == "END";
}

// Rewrites the frame `file` with the FITS library itself, as samples of type `bitpix` after `change`,
// keeping the other cards of its header but those named in `dropped`, then the `extra` card images.
void rewrite_frame(
    const std::string& file, int bitpix, const std::function<void(Image&)>& change = [](Image&) {},
    const std::vector<std::string>& extra = {}, const std::vector<std::string>& dropped = {}) {
  // load_fits_image takes the name and the extension apart. Cutting 5 characters drops ".fits", so
  // `file` must end in it.
  FitsImage frame = load_fits_image(file.substr(0, file.size() - 5), ".fits");
  change(frame.image);
  std::vector<std::string> cards;
  for (const Card& card : frame.header.cards()) {
    if (is_structure_card(card.keyword) || std::find(dropped.begin(), dropped.end(), card.keyword) != dropped.end())
      continue;
    cards.push_back(card_image(card));
  }
  cards.insert(cards.end(), extra.begin(), extra.end());
  // The old file goes first, so whatever lies at `file` afterwards is only what write_raw_fits
  // writes.
  std::filesystem::remove(file);
  // The axis list gives the column count first, since FITS lists the fastest-varying axis as
  // NAXIS1.
  testing::write_raw_fits(file, {{bitpix,
                                  {static_cast<long>(frame.image.cols()), static_cast<long>(frame.image.rows())},
                                  std::vector<double>(frame.image.data(), frame.image.data() + frame.image.size()),
                                  cards}});
}

// A block of rows 50 .. 59 and columns 100 .. 119 (200 pixels) set to `value`.
std::function<void(Image&)> block_of(double value) {
  // block(50, 100, 10, 20) starts at row 50, column 100 and spans 10 rows by 20 columns. That
  // makes 200 pixels, the count the blank-pixel messages expect.
  return [value](Image& image) { image.block(50, 100, 10, 20).setConstant(value); };
}

// Replaces every match of the regular expression `from` in the night's object.yaml with `to`.
// Callers escape regex characters themselves, as with "\\]".
void edit_batch(const NightRun& run, const std::string& from, const std::string& to) {
  const std::string batch = run.folder + "object.yaml";
  std::stringstream text;
  text << std::ifstream(batch).rdbuf();
  // The whole text is read before the ofstream opens, because opening it truncates the file.
  std::ofstream(batch) << std::regex_replace(text.str(), std::regex(from), to);
}

// Each case spoils a freshly written night and runs it. It then expects status 1, the error as the
// next-to-last line with End. after it, and no products left in the folder.
TEST(camera_files, frames_that_cannot_be_reduced_stop_naming_the_file) {
  struct Case {
    const char* name;
    std::function<void(const NightRun&)> spoil;
    std::string extra;    // configuration lines
    std::string message;  // a pattern, {f} standing for the night's folder
  };
  const Case cases[] = {
      // Stops inside the row kernels that the g++ build compiles twice: the raw hot-pixel threshold
      // reduces the frame as a whole image, the other cases row by row.
      {"nan_block_in_a_float_frame",
       [](const NightRun& run) { rewrite_frame(run.folder + "star1.fits", FLOAT_IMG, block_of(std::nan(""))); },
       "", R"(ERROR: {f}star1\.fits: the reduced sample at row 50, column 100 is not a number\.)"},
      {"nan_block_with_hot_pixels_removed",
       [](const NightRun& run) { rewrite_frame(run.folder + "star1.fits", FLOAT_IMG, block_of(std::nan(""))); },
       "hot_pixels2: 30000\n", R"(ERROR: {f}star1\.fits: the reduced sample at row 50, column 100 is not a number\.)"},
      {"exposure_of_1e300_against_the_dark",
       [](const NightRun& run) {
         // The old EXPTIME card is dropped before the new one is added, so only one remains. With
         // 1e300 s the subtracted scaled dark is huge, hence the pattern's negative value with an
         // exponent.
         rewrite_frame(
             run.folder + "star1.fits", USHORT_IMG, [](Image&) {}, {"EXPTIME =               1E+300"}, {"EXPTIME"});
       },
       "hot_pixels2: 30000\n",
       R"(ERROR: {f}star1\.fits: the reduced sample at row \d+, column \d+ is -[0-9.]+e\+\d+, beyond the 32-bit integer range\.)"},
      {"negative_exposure",
       [](const NightRun& run) {
         // A negative exposure must stop when the header is read, naming the card and its value.
         rewrite_frame(
             run.folder + "star2.fits", USHORT_IMG, [](Image&) {}, {"EXPTIME =               -300.0"}, {"EXPTIME"});
       },
       "",
       R"(ERROR: EXPTIME of {f}star2\.fits is -300\.0: an exposure time is a finite number of seconds, 0 or more\.)"},
      {"blank_pixels_of_16_bits",
       [](const NightRun& run) {
         // USHORT_IMG stores each value minus 32768, so the block's 0 is stored as -32768, the
         // BLANK value.
         rewrite_frame(run.folder + "star1.fits", USHORT_IMG, block_of(0.0), {"BLANK   =               -32768"});
       },
       "", R"(ERROR: {f}star1\.fits holds 200 blank pixels \(BLANK = -32768\), which have no value to reduce\.)"},
      {"blank_pixels_of_32_bits",
       [](const NightRun& run) {
         // LONG_IMG stores values unshifted, so the block's -1 equals BLANK = -1.
         rewrite_frame(run.folder + "star1.fits", LONG_IMG, block_of(-1.0), {"BLANK   =                   -1"});
       },
       "", R"(ERROR: {f}star1\.fits holds 200 blank pixels \(BLANK = -1\), which have no value to reduce\.)"},
      {"a_fifo_as_a_frame",
       [](const NightRun& run) {
         std::filesystem::remove(run.folder + "star2.fits");
         // A named pipe now stands under the frame's name.
         ASSERT_EQ(mkfifo((run.folder + "star2.fits").c_str(), 0600), 0);
       },
       "", R"(ERROR: {f}star2\.fits is not a regular file\.)"},
      {"ready_master_flat_of_zeros",
       [](const NightRun& run) {
         save_fits_image(run.folder + "flatm", Image::Zero(200, 400), Header(), ".fits");
         // The batch's "'flat', 5" becomes "'flatm', 0"; the expected message shows the run then
         // divides by flatm.fits.
         edit_batch(run, "'flat', 5", "'flatm', 0");
       },
       "", R"(ERROR: the master flat {f}flatm\.fits has a mean of 0\.0: it cannot divide the frames\.)"},
      {"flat_shifted_off_the_frame",
       [](const NightRun& run) { edit_batch(run, "'none'\\]", "'none', 1000]"); }, "",
       R"(ERROR: the master flat {f}_flat\.fits has a mean of 0\.0: it cannot divide the frames\.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // write_scenario writes the night without reducing it, so spoil acts before run_corvane.
    // c.extra goes into the configuration.
    NightRun run = testing::write_scenario(folder, "mode0", "--size 400x200", c.extra);
    c.spoil(run);
    testing::run_corvane(run);
    EXPECT_EQ(run.result.status, 1) << run.result.output;
    ASSERT_GE(run.lines.size(), 2u) << run.result.output;
    // Every {f} becomes the night's folder before the pattern is compiled.
    const std::string pattern = std::regex_replace(c.message, std::regex("\\{f\\}"), run.folder);
    // The error is the second-to-last line, since End. closes the run.
    EXPECT_TRUE(std::regex_match(run.lines[run.lines.size() - 2], std::regex(pattern)))
        << run.lines[run.lines.size() - 2];
    EXPECT_EQ(run.lines.back(), "End.");
    EXPECT_TRUE(testing::product_names(run.folder).empty());
  }
}

// What the plain night wrote: the spectrum's samples and cards, by product name.
struct SpectrumProduct {
  // A name relative to the night's folder. The 2D sum's name is derived from it.
  std::string spectrum_file;
  FitsSpectrum spectrum;
};

SpectrumProduct spectrum_product_of(const NightRun& run) {
  SpectrumProduct products;
  // The spectrum product is named base_name_of(run.truth, 0) followed by ".fits".
  products.spectrum_file = testing::base_name_of(run.truth, 0) + ".fits";
  products.spectrum = load_spec_fits(run.folder + products.spectrum_file);
  return products;
}

// Each case alters a fresh night's frames as a camera might. The reduction must give the plain
// night's product names, exactly equal spectrum samples, the same DATE-OBS and JD-OBS, and a 2D
// sum without a BLANK card.
TEST(camera_files, frames_as_cameras_write_them_reduce_as_the_plain_ones) {
  TempFolder plain_folder;
  NightRun plain = testing::reduce_night(plain_folder, "mode0", "--size 400x200");
  ASSERT_EQ(plain.result.status, 0) << plain.result.output;
  const SpectrumProduct want = spectrum_product_of(plain);
  // get_text's result is dereferenced, so the plain frame must carry DATE-OBS.
  const std::string date_obs = *load_fits_image(plain.folder + "star1", ".fits").header.get_text("DATE-OBS");
  // The splits below rely on this length: characters 0 .. 9 hold the date, 10 the T, and 11 .. 18
  // the time.
  ASSERT_EQ(date_obs.size(), 19u);  // YYYY-MM-DDThh:mm:ss
  // day is a date-only DATE-OBS card. time is the quoted time part, reused as TIME-OBS or UT.
  const std::string day = "DATE-OBS= '" + date_obs.substr(0, 10) + "'";
  const std::string time = "'" + date_obs.substr(11) + "'";

  struct Case {
    const char* name;
    std::function<void(const NightRun&)> change;
  };
  const Case cases[] = {
      {"gzip_compressed_under_the_fits_name",
       [](const NightRun& run) {
         for (const char* frame : {"star1.fits", "star2.fits", "star3.fits"}) {
           // gzip -c writes to standard output, so the compressed bytes go to a side file that
           // then takes the frame's own .fits name.
           const auto zipped = testing::run_command(
               std::string("gzip -c ") + frame + " > zipped && mv zipped " + frame, run.folder);
           ASSERT_EQ(zipped.status, 0) << zipped.output;
         }
       }},
      // The card marks no pixel here; a product of reals never carries it.
      {"blank_card_without_blank_pixels",
       [](const NightRun& run) {
         rewrite_frame(
             run.folder + "star1.fits", USHORT_IMG, [](Image&) {}, {"BLANK   =               -32768"});
       }},
      {"date_alone_and_time_obs",
       [&](const NightRun& run) {
         // DATE-OBS is dropped so that the date-only card replaces it instead of standing beside
         // it.
         rewrite_frame(
             run.folder + "star1.fits", USHORT_IMG, [](Image&) {}, {day, "TIME-OBS= " + time}, {"DATE-OBS"});
       }},
      {"date_alone_and_ut",
       [&](const NightRun& run) {
         rewrite_frame(
             run.folder + "star1.fits", USHORT_IMG, [](Image&) {}, {day, "UT      = " + time}, {"DATE-OBS"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    NightRun run = testing::write_scenario(folder, "mode0", "--size 400x200");
    c.change(run);
    testing::run_corvane(run);
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    EXPECT_EQ(testing::product_names(run.folder), testing::product_names(plain.folder));
    const SpectrumProduct got = spectrum_product_of(run);
    // Samples are compared exactly, element by element.
    EXPECT_TRUE((got.spectrum.samples == want.spectrum.samples).all());
    for (const char* keyword : {"DATE-OBS", "JD-OBS"})
      EXPECT_EQ(got.spectrum.header.get_text(keyword), want.spectrum.header.get_text(keyword)) << keyword;
    // The 2D sum carries the spectrum's name with "_2D" before ".fits"; substr cuts the 5
    // characters of ".fits".
    const FitsImage sum_2d = load_fits_image(run.folder + got.spectrum_file.substr(0, got.spectrum_file.size() - 5) +
                                                 "_2D",
                                             ".fits");
    // find gives nullptr when the header has no such card.
    EXPECT_EQ(sum_2d.header.find("BLANK"), nullptr);
  }
}

// A slit flat: its rows past the slit ends are unlit, and the offset and dark subtracted leave them
// 0 but for rounding residues. Divided as 1, they change the spectrum by its scale alone.
TEST(camera_files, a_slit_flat_reduces_as_the_same_flat_lit_throughout) {
  TempFolder plain_folder;
  const NightRun plain = testing::reduce_night(plain_folder, "mode0", "--size 400x200");
  ASSERT_EQ(plain.result.status, 0) << plain.result.output;
  // The flat master the plain night wrote, lit over every row.
  const Image lit = load_fits_image(plain.folder + "_flat", ".fits").image;
  Image slit = lit;
  // The 30 edge rows become ±2.2e-16, residues of opposite sign around 0. Every other row keeps
  // the lit flat.
  slit.topRows(30).setConstant(-2.2e-16);
  slit.bottomRows(30).setConstant(2.2e-16);
  // Behind the slit the target and lamp frames are unlit too: there they hold the offset and the
  // scaled dark, whole numbers as a camera writes them.
  const Image offset = load_fits_image(plain.folder + "_offset", ".fits").image;
  const FitsImage dark = load_fits_image(plain.folder + "_dark", ".fits");
  const auto unlit = [&](const std::string& file) {
    // scale is the frame's exposure over the dark's. For example, a 300 s frame against a 600 s
    // dark takes half the dark.
    const double scale = exposure_time(load_fits_image(file.substr(0, file.size() - 5), ".fits").header, file) /
                         exposure_time(dark.header, file);
    rewrite_frame(file, USHORT_IMG, [&](Image& frame) {
      // The two bands start at row 0 and at rows − 30. With 200 rows they cover rows 0 .. 29 and
      // 170 .. 199.
      for (const Eigen::Index row : {Eigen::Index{0}, frame.rows() - 30}) {
        frame.middleRows(row, 30) =
            (offset.middleRows(row, 30) + scale * dark.image.middleRows(row, 30)).round().max(0.0);
      }
    });
  };

  std::vector<Eigen::ArrayXd> spectra;
  for (const Image* flat : {&lit, static_cast<const Image*>(&slit)}) {
    TempFolder folder;
    NightRun run = testing::write_scenario(folder, "mode0", "--size 400x200");
    // Both nights get the same unlit edges on their target and lamp frames, so only the flat
    // differs between the two runs.
    for (const char* frame : {"star1", "star2", "star3", "neon1", "neon2"}) unlit(run.folder + frame + ".fits");
    save_fits_image_f64(run.folder + "master.fits", *flat);
    // The batch's flat entry now names master.fits, the flat written just above.
    edit_batch(run, "'flat', 5", "'master', 0");
    testing::run_corvane(run);
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    const Eigen::ArrayXd samples = spectrum_product_of(run).spectrum.samples;
    // Each spectrum is divided by its mean, because the two flats may change the spectrum's scale
    // and nothing else.
    spectra.push_back(samples / samples.mean());
  }
  // The normalised spectra must agree within 0.1% of the first one's peak.
  EXPECT_LE((spectra[0] - spectra[1]).abs().maxCoeff(), 1e-3 * spectra[0].maxCoeff());
}

}  // namespace
}  // namespace corvane
