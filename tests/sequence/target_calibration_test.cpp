// The calibration's own checks of a dispersion fit: lines named wrongly stop the run, and a spectrum
// that runs far beyond its outermost lamp line says so.
#include <gtest/gtest.h>

#include "sequence/detail/calibration.hpp"
#include "sequence/detail/target.hpp"
#include "sequence/sequence.hpp"
#include "support/test_support.hpp"

namespace corvane::app::detail {
namespace {

using testing::expect_stop;

// Four columns 100 apart, and the dispersion maps column 100 to 5200 Å at 2 Å per column. The
// cases shift the wavelengths alternately by 0, 2, 4 and 6 Å, which gives an RMS of 0, 1, 2 and 3
// columns. Exactly two columns still passes; only a larger RMS stops.
TEST(check_identification, stops_above_two_columns_rms) {
  const std::vector<double> columns = {100, 200, 300, 400};
  const std::vector<double> line = {0.0, 2.0, 5000.0};  // 2 A per column
  struct Case {
    const char* name;
    std::vector<double> wavelengths;
    bool stops;
  };
  const Case cases[] = {
      {"exact", {5200, 5400, 5600, 5800}, false},
      {"rms_of_one_column", {5202, 5398, 5602, 5798}, false},  // RMS 2 A = 1 column: the warning's range
      {"rms_of_exactly_two_columns", {5204, 5396, 5604, 5796}, false},
      {"rms_of_three_columns", {5206, 5394, 5606, 5794}, true},
  };
  // A case that does not stop must simply return. A case that stops must stop with exactly the
  // quoted message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.stops) {
      check_identification(columns, c.wavelengths, line, 2.0);
      continue;
    }
    expect_stop([&] { check_identification(columns, c.wavelengths, line, -2.0); },
                {"ERROR: the dispersion fit leaves an RMS of 3.00 columns (more than 2): the lamp lines are paired "
                 "with wrong wavelengths, and no product is written. Name them with auto_calib_mode: 1 (and "
                 "auto_calib_lamp), or give line_pos and wavelength; check_mode: 1 writes the lamp profile to "
                 "compare."});
  }
}

TEST(extrapolation_warning, a_tenth_of_the_lines_span_beyond_either_end) {
  const std::vector<double> falling = {0.0, -4.0, 8000.0};  // 4 A per column, falling
  struct Case {
    const char* name;
    std::vector<double> centres;
    int64_t columns;
    std::string want;
  };
  // In the first night's lamp, the span is 276 columns, but the spectrum runs 475 columns past the
  // last line. In before_the_first_line, column 0 lies 200 before the first line against an
  // allowance of 49. The end, 9 columns past the last line, is within its allowance. crop_wave
  // lists the two line wavelengths low first, even though the span lists them in column order.
  const Case cases[] = {
      {"lines_near_both_ends", {20, 300, 690}, 700, ""},
      {"just_a_tenth_beyond", {49, 300, 549}, 600, ""},  // span 500: 50 columns allowed at each end
      {"one_line", {300}, 700, ""},
      {"the_lamp_of_the_first_night",
       {9, 150, 285},
       761,
       "WARNING: the lamp lines span columns 9 .. 285 (7964.0 .. 6860.0 A) but the spectrum columns 0 .. 760 "
       "(8000.0 .. 4960.0 A): the wavelengths beyond the lines are extrapolated; crop_wave: [6860, 7964] keeps "
       "the part the lines calibrate."},
      {"before_the_first_line", {200, 400, 690}, 700,
       "WARNING: the lamp lines span columns 200 .. 690 (7200.0 .. 5240.0 A) but the spectrum columns 0 .. 699 "
       "(8000.0 .. 5204.0 A): the wavelengths beyond the lines are extrapolated; crop_wave: [5240, 7200] keeps "
       "the part the lines calibrate."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty string means no warning.
    EXPECT_EQ(extrapolation_warning(c.centres, falling, c.columns), c.want);
  }
}

}  // namespace
}  // namespace corvane::app::detail
