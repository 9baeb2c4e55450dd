// The corrections of starlight as stages: the target's coordinates from a header or the
// configuration, the frames' mid-exposure weighting, the telluric zero point on noise-free spectra
// (measured, applied or only reported, and the warnings when it cannot be measured), and the
// barycentric correction's lines, shift and stop.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "products/observation_date.hpp"
#include "sequence/detail/stacking.hpp"
#include "fitsio/fitsio.hpp"
#include "spectrum/spectrum.hpp"
#include "support/test_support.hpp"
#include "tools/synth/synth.hpp"

namespace corvane::app::detail {
namespace {

using testing::expect_stop;

// A header is built with the cards set in the order given.
Header header_of(const std::vector<std::pair<std::string, CardValue>>& cards) {
  Header header;
  for (const auto& [keyword, value] : cards) header.set(keyword, value);
  return header;
}

TEST(header_position, reads_every_form_and_prefers_ra_and_dec) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, CardValue>> cards;
    double ra, dec;
  };
  // Worked cases: 05 55 10.305 hours is (5 + 55/60 + 10.305/3600)·15 = 88.7929375°. A lone "6" is
  // read as 6 hours, or 90°. When both RA/DEC and OBJCTRA/OBJCTDEC are present, RA and DEC win. An
  // RA without a DEC is passed over for the OBJCT pair, where "-10 30" gives −10.5°.
  const Case cases[] = {
      {"degrees", {{"RA", 88.792939}, {"DEC", -7.406958}}, 88.792939, -7.406958},
      {"whole_degrees", {{"RA", int64_t{270}}, {"DEC", int64_t{66}}}, 270.0, 66.0},
      {"degrees_as_text", {{"RA", std::string("88.792939")}, {"DEC", std::string("+7.5")}}, 88.792939, 7.5},
      {"sexagesimal_ra_dec",
       {{"RA", std::string("05 55 10.305")}, {"DEC", std::string("+07 24 25.43")}},
       88.7929375,
       7.4070639},
      {"objct_colons",
       {{"OBJCTRA", std::string("18:36:56.3")}, {"OBJCTDEC", std::string("-00:30:00")}},
       279.2345833,
       -0.5},
      {"objct_hours_alone", {{"OBJCTRA", std::string("6")}, {"OBJCTDEC", std::string("-45")}}, 90.0, -45.0},
      {"ra_dec_first",
       {{"OBJCTRA", std::string("06 00 00")}, {"OBJCTDEC", std::string("10 00 00")}, {"RA", 1.0}, {"DEC", 2.0}},
       1.0,
       2.0},
      {"a_lone_ra_is_passed_over",
       {{"RA", 1.0}, {"OBJCTRA", std::string("12 00 00")}, {"OBJCTDEC", std::string("-10 30")}},
       180.0,
       -10.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file name is passed only to be named in the stop messages.
    const std::optional<SkyPosition> position = header_position(header_of(c.cards), "s1.fits");
    ASSERT_TRUE(position);
    EXPECT_NEAR(position->ra, c.ra, 1e-6);
    EXPECT_NEAR(position->dec, c.dec, 1e-6);
  }
  // An RA alone with no declination anywhere gives no position, and it does not stop.
  EXPECT_EQ(header_position(header_of({{"RA", 1.0}}), "s1.fits"), std::nullopt);
}

TEST(header_position, a_card_that_holds_no_angle_stops_naming_it) {
  struct Case {
    std::vector<std::pair<std::string, CardValue>> cards;
    const char* message;
  };
  // Each card fails on a different rule: 25 hours, 361°, a declination past 90°, 61 minutes, a
  // form with letters in it, and a boolean card, which the message prints as 'T'.
  const Case cases[] = {
      {{{"RA", std::string("25 00 00")}, {"DEC", 0.0}}, "ERROR: RA '25 00 00' of s1.fits is not a right ascension."},
      {{{"RA", 361.0}, {"DEC", 0.0}}, "ERROR: RA '361' of s1.fits is not a right ascension."},
      {{{"RA", 10.0}, {"DEC", std::string("+95")}}, "ERROR: DEC '+95' of s1.fits is not a declination."},
      {{{"OBJCTRA", std::string("05 55 10")}, {"OBJCTDEC", std::string("+07 61 00")}},
       "ERROR: OBJCTDEC '+07 61 00' of s1.fits is not a declination."},
      {{{"OBJCTRA", std::string("05h55m")}, {"OBJCTDEC", std::string("+07")}},
       "ERROR: OBJCTRA '05h55m' of s1.fits is not a right ascension."},
      {{{"RA", true}, {"DEC", 0.0}}, "ERROR: RA 'T' of s1.fits is not a right ascension."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expect_stop([&] { (void)header_position(header_of(c.cards), "s1.fits"); }, {c.message});
  }
}

// A record "vega" whose first frame is /night/vega1.fits.
struct Target {
  // The site values set in the configuration are the ones the barycentric tests below use.
  Configuration config;
  BatchRecord record;
  TargetMeasurements m;
  Target() {
    config.working_folder = "/night/";
    config.fits_ext = ".fits";
    config.longitude = 5.7134;
    config.latitude = 43.9317;
    config.altitude = 650.0;
    record.label = "vega";
    record.catalogue_name = "Vega";
    record.target_name = "vega";
    // The first frame's path is the name the position source and the stop messages cite.
    m.first_frame_file = "/night/vega1.fits";
  }
};

// The position is looked up in order: the first frame's header, then the coordinates entry under
// the target name, then a stop.
TEST(target_position, the_header_then_the_coordinates_key_then_a_stop) {
  Target t;
  t.config.coordinates["vega"] = {279.2347, 38.7837};
  // The deneb entry shows that only the record's own target name is looked up.
  t.config.coordinates["deneb"] = {310.358, 45.280};
  EXPECT_EQ(target_position(t.config, t.record, t.m).source, "coordinates of vega");
  EXPECT_EQ(target_position(t.config, t.record, t.m).dec, 38.7837);
  t.m.first_header = header_of({{"RA", 279.0}, {"DEC", 38.0}});
  // Once the header holds RA and DEC, they replace the configured coordinates.
  EXPECT_EQ(target_position(t.config, t.record, t.m).source, "RA and DEC of /night/vega1.fits");
  // With the header emptied and the entry removed, neither source is left.
  t.m.first_header = Header();
  t.config.coordinates.erase("vega");
  expect_stop([&] { (void)target_position(t.config, t.record, t.m); },
              {"ERROR: the barycentric correction of Vega needs its coordinates: /night/vega1.fits has neither RA "
               "and DEC nor OBJCTRA and OBJCTDEC, and the coordinates parameter has no entry vega."});
}

// Two frames 2 h apart, of 600 s and 1800 s, the second dated by TIME-OBS: the stack's correction is
// the exposure-weighted mean of the corrections at mid-exposure, not at the starts nor a plain mean.
TEST(stack_barycentric_correction, weights_the_mid_exposure_corrections_by_exposure) {
  Target t;
  // The second frame is dated by a DATE-OBS holding only a date plus TIME-OBS. Its exposure of
  // 1800 s is taken from EXPOSURE, not from EXPTIME.
  const std::vector<Header> headers = {
      header_of({{"DATE-OBS", std::string("2022-01-10T21:00:00")}, {"EXPTIME", 600.0}}),
      header_of({{"DATE-OBS", std::string("2022-01-10")},
                 {"TIME-OBS", std::string("23:00:00")},
                 {"EXPOSURE", int64_t{1800}},
                 {"EXPTIME", 5.0}})};
  std::vector<FrameTime> frames;
  for (const Header& header : headers) frames.push_back(mid_exposure(header, "f.fits"));
  EXPECT_EQ(frames[0].exposure, 600.0);
  EXPECT_EQ(frames[1].exposure, 1800.0);
  // 2459589.5 is the Julian date at 0 h UT on 2022-01-10. The midpoint of the first frame is 21:00
  // + 300 s = 21:05, and of the second 23:00 + 900 s = 23:15.
  EXPECT_NEAR(frames[0].jd1 + frames[0].jd2, 2459589.5 + (21.0 + 5.0 / 60.0) / 24.0, 1e-9);
  EXPECT_NEAR(frames[1].jd1 + frames[1].jd2, 2459589.5 + (23.0 + 15.0 / 60.0) / 24.0, 1e-9);

  const SkyPosition sirius{101.2872, -16.7161, "test"};
  const ObservingSite site{5.7134, 43.9317, 650.0};
  const auto at = [&](double hours) {
    // The correction is evaluated with the Julian date split in two parts, as FrameTime keeps it.
    return barycentric_correction(site, 2459589.5, hours / 24.0, sirius.ra, sirius.dec);
  };
  // The weights are 600/2400 and 1800/2400.
  const double expected = (600.0 * at(21.0 + 5.0 / 60.0) + 1800.0 * at(23.25)) / 2400.0;
  const double result = stack_barycentric_correction(t.config, frames, sirius);
  EXPECT_NEAR(result, expected, 1e-9);
  // The site turns by 30° in 2 h: taking the starts or a plain mean would be off by far more.
  EXPECT_GT(std::abs(result - 0.5 * (at(21.0 + 5.0 / 60.0) + at(23.25))), 0.01);
  EXPECT_GT(std::abs(result - (600.0 * at(21.0) + 1800.0 * at(23.0)) / 2400.0), 0.01);
  // Frames of no exposure at all take the plain mean.
  frames[0].exposure = frames[1].exposure = 0.0;
  EXPECT_NEAR(stack_barycentric_correction(t.config, frames, sirius),
              0.5 * (barycentric_correction(site, frames[0].jd1, frames[0].jd2, sirius.ra, sirius.dec) +
                     barycentric_correction(site, frames[1].jd1, frames[1].jd2, sirius.ra, sirius.dec)),
              1e-9);
  // A header with EXPTIME but no DATE-OBS cannot be dated, and it stops naming the file.
  expect_stop(
      [] {
        (void)mid_exposure(header_of({{"EXPTIME", 1.0}}), "/night/vega2.fits");
      },
      {"ERROR: /night/vega2.fits has no DATE-OBS card: the barycentric correction needs the time of every "
       "frame."});
}

// A noise-free star (a straight continuum) under the O2 bands rendered by corvane-synth's own model,
// on a resampled grid of two samples per column at 1 Å per column from 6500 Å, its light moved by
// `offset` columns; the run measured lamp lines 3.12 columns wide.
struct TelluricNight {
  // The reduction carries the polynomial and the line width that the telluric fit reads.
  TargetReduction reduction;
  StackedSpectrum spectrum;
  TelluricNight(double first, double o2_depth, double offset) {
    // The dispersion gives 1 Å per column starting at `first`. The same coefficients become the
    // reduction's polynomial.
    const synth::Dispersion dispersion{{1.0, first}};
    const int columns = 800;
    const synth::ColumnTable o2 =
        synth::tabulate_o2_transmission(synth::atmosphere_o2_lines(), o2_depth, 1.3, dispersion, columns);
    // There are 2·800 − 1 = 1599 samples from first to first + 799 Å, 0.5 Å apart, which is two
    // per column.
    spectrum.grid = Eigen::ArrayXd::LinSpaced(2 * columns - 1, first, first + columns - 1);
    spectrum.samples = spectrum.grid.unaryExpr(
        [&](double w) { return (1000.0 + 0.1 * (w - first)) * (o2_depth > 0.0 ? o2.at(w - first - offset) : 1.0); });
    spectrum.header = spectrum_header_template(spectrum.grid);
    reduction.polynomial = {1.0, first};
    // 3.12 is the width the telluric band fit is given, as the test's refit repeats.
    reduction.measurements.mean_fwhm = 3.12;
  }
};

struct TelluricCase {
  const char* name;
  StarlightCorrection mode;
  double first;  // Å at column 0
  double o2_depth;
  std::vector<std::string> lines;
  bool shifted;
};

// The light lies 0.6 column red: the zero point takes it back within 0.03 column, what the synthetic
// Voigt lines leave against the reduction's Lorentzian model at this resolution (1 Å per column).
TEST(correct_telluric_zero, measures_applies_or_reports_and_warns) {
  // For the grid at 5000 Å, 5000 .. 5799 misses both bands. For a depth of 0.5, the B band's depth
  // of 0.004 falls under the 0.030 floor.
  const TelluricCase cases[] = {
      {"applied",
       StarlightCorrection::applied,
       6500.0,
       30.0,
       {"O2 B band: shift -0.57 +/- 0.00 A (-0.57 columns), depth 0.164",
        "Telluric zero point = -0.57 A (-0.57 columns) from the B band (applied)"},
       true},
      {"reported_only",
       StarlightCorrection::reported,
       6500.0,
       30.0,
       {"O2 B band: shift -0.57 +/- 0.00 A (-0.57 columns), depth 0.164",
        "Telluric zero point = -0.57 A (-0.57 columns) from the B band (not applied)"},
       false},
      {"no_band_on_the_grid",
       StarlightCorrection::applied,
       5000.0,
       30.0,
       {"WARNING: no telluric zero point: the grid of 5000.00 .. 5799.00 A covers neither the O2 B band (6860 .. "
        "6930 A) nor the A band (7590 .. 7700 A); nothing is applied."},
       false},
      {"too_shallow",
       StarlightCorrection::applied,
       6500.0,
       0.5,
       {"WARNING: no telluric zero point: the O2 B band is too shallow to measure (depth 0.004, below 0.030); "
        "nothing is applied."},
       false},
  };
  for (const TelluricCase& c : cases) {
    SCOPED_TRACE(c.name);
    TelluricNight night(c.first, c.o2_depth, 0.6);
    // The samples are copied before the call, so the modes that change nothing can be compared
    // against them.
    const Eigen::ArrayXd before = night.spectrum.samples;
    Configuration config;
    config.telluric_zero = c.mode;
    std::ostringstream out;
    correct_telluric_zero(config, night.reduction, night.spectrum, out);
    std::string expected;
    for (const std::string& line : c.lines) expected += line + '\n';
    EXPECT_EQ(out.str(), expected);
    // The lines printed to the console are also stored on the spectrum, so the product carries the
    // same report.
    EXPECT_EQ(night.spectrum.telluric_lines, expected);
    if (c.shifted) {
      // Measured again, the shifted spectrum's band lies where the model puts it at rest.
      const TelluricFit again =
          fit_telluric_band(night.spectrum.samples, night.spectrum.grid, telluric_o2_bands()[0], 3.12);
      EXPECT_NEAR(again.offset, 0.0, 0.005);
    } else {
      // The reported mode and both warnings leave the samples unchanged to the bit.
      EXPECT_TRUE((night.spectrum.samples == before).all());
    }
  }
}

TEST(correct_telluric_zero, off_does_nothing) {
  TelluricNight night(6500.0, 30.0, 0.6);
  std::ostringstream out;
  // A default configuration leaves the telluric zero point off: nothing is printed.
  correct_telluric_zero(Configuration{}, night.reduction, night.spectrum, out);
  EXPECT_EQ(out.str(), "");
}

TEST(correct_barycentric, reports_and_applies_the_stack_correction) {
  for (const StarlightCorrection mode : {StarlightCorrection::applied, StarlightCorrection::reported}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Target t;
    t.config.barycentric = mode;
    // 18 36 56.3 hours gives 279.23458°, and +38 47 01 gives 38.78361°, as the expected line
    // prints them.
    t.m.first_header = header_of({{"OBJCTRA", std::string("18 36 56.3")},
                                  {"OBJCTDEC", std::string("+38 47 01")},
                                  {"DATE-OBS", std::string("2021-07-15T22:30:00")},
                                  {"EXPTIME", 600.0}});
    t.m.frame_headers = {t.m.first_header};
    StackedSpectrum spectrum;
    spectrum.grid = Eigen::ArrayXd::LinSpaced(101, 6500.0, 6600.0);
    // Each sample is 1 + min(|w − 6550|, 5), a dip to 1 at 6550 Å with a flat level of 6 beyond ±5
    // Å. A shift therefore changes the samples.
    spectrum.samples = 1.0 + (spectrum.grid - 6550.0).abs().min(5.0);
    spectrum.header = spectrum_header_template(spectrum.grid);
    const Eigen::ArrayXd before = spectrum.samples;
    std::ostringstream out;
    correct_barycentric(t.config, t.record, t.m, spectrum, out);
    // The correction is rebuilt from the same header through mid_exposure and header_position, so
    // the test checks the wiring, not the value.
    const double correction = stack_barycentric_correction(t.config, {mid_exposure(t.m.first_header, "f")},
                                                           *header_position(t.m.first_header, "f"));
    const std::string expected = fmt::format(
        "Target coordinates: RA = 279.23458 deg, Dec = 38.78361 deg (OBJCTRA and OBJCTDEC of "
        "/night/vega1.fits)\nBarycentric correction = {:.2f} km/s ({})\n",
        correction, applies(mode) ? "applied" : "not applied");
    EXPECT_EQ(out.str(), expected);
    EXPECT_EQ(spectrum.barycentric_lines, expected);
    if (applies(mode)) {
      // The applied velocity records exactly the stack correction.
      EXPECT_EQ(spectrum.applied_velocity, correction);
      // The shift routine moves a line by 1/(1 − v/c): the speed it is given makes that 1 + correction/c.
      const double c = 299792.458;
      EXPECT_TRUE((spectrum.samples ==
                   shift_spec_one(before, spectrum.header, correction / (1.0 + correction / c), ShiftUnit::velocity))
                      .all());
    } else {
      // In the reported mode no velocity is recorded and the samples stay as they were.
      EXPECT_EQ(spectrum.applied_velocity, std::nullopt);
      EXPECT_TRUE((spectrum.samples == before).all());
    }
  }
}

}  // namespace
}  // namespace corvane::app::detail
