#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "calibration/calibration.hpp"
#include "calibration/detail/neon_table.hpp"
#include "calibration/detail/peaks.hpp"

namespace corvane {
namespace {

namespace detail = calibration::detail;

struct Peak {
  Eigen::Index column;
  double height;
};

// Narrow peaks on a zero background: `height` at the column, half of it on both neighbours.
// Their prominence is their height.
Profile peaks_profile(Eigen::Index n, const std::vector<Peak>& peaks) {
  Profile profile = Profile::Zero(n);
  for (const auto& peak : peaks) {
    profile[peak.column] += peak.height;
    profile[peak.column - 1] += peak.height / 2.0;
    profile[peak.column + 1] += peak.height / 2.0;
  }
  return profile;
}

// Peaks at the columns of the given wavelengths under 0.5 Å per column, the first at column 30.
std::vector<Peak> neon_peaks(const std::vector<double>& wavelengths, double height) {
  std::vector<Peak> peaks;
  for (const double wavelength : wavelengths)
    peaks.push_back({30 + std::lround((wavelength - wavelengths.front()) / 0.5), height});
  return peaks;
}

std::vector<double> table_wavelengths(std::size_t first_row, std::size_t last_row) {
  std::vector<double> wavelengths;
  for (std::size_t r = first_row; r <= last_row; ++r) wavelengths.push_back(detail::kNeonTable[r].wavelength);
  return wavelengths;
}

TEST(auto_calib_lines, stored_ratios_are_the_cut_gap_ratios) {
  // Guards the table against a mistyped value: rows 1 .. 23 store their gap ratio cut to two decimals.
  for (std::size_t r = 1; r + 1 < detail::kNeonTable.size(); ++r) {
    SCOPED_TRACE(r);
    const auto& t = detail::kNeonTable;
    const double ratio = (t[r].wavelength - t[r - 1].wavelength) / (t[r + 1].wavelength - t[r].wavelength);
    EXPECT_NEAR(t[r].ratio, std::floor(ratio * 100.0) / 100.0, 1e-12);
  }
}

TEST(auto_calib_lines, names_ten_lines_of_rows_3_to_12) {
  const std::vector<double> truth = table_wavelengths(3, 12);
  const std::vector<Peak> peaks = neon_peaks(truth, 1000.0);
  const Profile profile = peaks_profile(800, peaks);

  // The best alignment is 4: the first peak takes row 3, 5975.534 Å, the last row 12, 6334.428 Å.
  const AutoCalibLines all = auto_calib_lines(profile, 3000.0, 10000.0, 0.0);
  EXPECT_EQ(all.wavelengths, truth);
  ASSERT_EQ(all.positions.size(), peaks.size());
  for (std::size_t k = 0; k < peaks.size(); ++k) EXPECT_EQ(all.positions[k], peaks[k].column);
  EXPECT_EQ(all.prominences, std::vector<double>(10, 1000.0));
  // Columns 30, 139, 228, 271, 365, 406, 513, 612, 689, 748: one-sided differences 109 and 59 at
  // the ends, central ones from 66 up inside; the smallest is the last gap.
  EXPECT_EQ(all.min_spacing, 59.0);

  // Window 6000 .. 6300 Å: only rows 4 .. 10.
  const AutoCalibLines window = auto_calib_lines(profile, 6000.0, 6300.0, 0.0);
  EXPECT_EQ(window.wavelengths, table_wavelengths(4, 10));
  ASSERT_EQ(window.positions.size(), 7u);
  EXPECT_EQ(window.positions.front(), peaks[1].column);
  EXPECT_EQ(window.positions.back(), peaks[7].column);
  // Both ends of the window are included: a window from row 4 to row 5 keeps those two lines, and
  // the gradient of two positions is their difference.
  const AutoCalibLines ends = auto_calib_lines(profile, 6029.997, 6074.338, 0.0);
  EXPECT_EQ(ends.wavelengths, table_wavelengths(4, 5));
  EXPECT_EQ(ends.min_spacing, static_cast<double>(peaks[2].column - peaks[1].column));
}

TEST(auto_calib_lines, failures_give_the_empty_result) {
  const std::vector<double> rows_3_to_12 = table_wavelengths(3, 12);
  std::vector<double> below_row_0 = {5820.156};
  for (const double wavelength : table_wavelengths(0, 9)) below_row_0.push_back(wavelength);
  std::vector<Peak> two = {{100, 500.0}, {200, 800.0}};

  struct Case {
    const char* name;
    Profile profile;
    double w1, w2;
  };
  const Case cases[] = {
      // The peaks of about 5820 Å and rows 0 .. 9: the best alignment is 0, the first peak falls before the table.
      {"first_peak_before_the_table", peaks_profile(900, neon_peaks(below_row_0, 1000.0)), 3000.0, 10000.0},
      {"one_line_in_the_window", peaks_profile(800, neon_peaks(rows_3_to_12, 1000.0)), 6000.0, 6050.0},
      {"no_line_in_the_window", peaks_profile(800, neon_peaks(rows_3_to_12, 1000.0)), 7000.0, 8000.0},
      {"two_peaks", peaks_profile(300, two), 3000.0, 10000.0},
      {"flat_profile", Profile::Constant(300, 7.0), 3000.0, 10000.0},
      {"empty_profile", Profile(), 3000.0, 10000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AutoCalibLines lines = auto_calib_lines(c.profile, c.w1, c.w2, 0.0);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(lines.prominences.empty());
    EXPECT_TRUE(lines.wavelengths.empty());
    EXPECT_EQ(lines.min_spacing, 0.0);
  }

  // 26 and 27 equally spaced peaks: one alignment (position 0) or none.
  for (const int count : {26, 27}) {
    SCOPED_TRACE(count);
    std::vector<Peak> many;
    for (int k = 0; k < count; ++k) many.push_back({20 + 15 * k, 100.0});
    EXPECT_TRUE(auto_calib_lines(peaks_profile(450, many), 3000.0, 10000.0, 0.0).empty());
  }
}

TEST(auto_calib_lines, automatic_threshold_keeps_a_prominence_equal_to_it) {
  // The brightest peak is 1001 high, so T = int(0.15 × 1001) = 150. The last peak (row 12) of
  // prominence exactly 150 survives and is named; at 149 it is dropped and row 11 ends the list.
  const std::vector<double> rows = table_wavelengths(3, 12);
  for (const double last_height : {150.0, 149.0}) {
    SCOPED_TRACE(last_height);
    std::vector<Peak> peaks = neon_peaks(rows, 600.0);
    peaks[4].height = 1001.0;
    peaks.back().height = last_height;
    const AutoCalibLines lines = auto_calib_lines(peaks_profile(800, peaks), 3000.0, 10000.0, 0.0);
    const std::vector<double> want = table_wavelengths(3, last_height == 150.0 ? 12 : 11);
    EXPECT_EQ(lines.wavelengths, want);
  }
  // A given threshold replaces the automatic one: 160 drops the 150 peak as well.
  std::vector<Peak> peaks = neon_peaks(rows, 600.0);
  peaks.back().height = 150.0;
  EXPECT_EQ(auto_calib_lines(peaks_profile(800, peaks), 3000.0, 10000.0, 160.0).wavelengths, table_wavelengths(3, 11));
}

TEST(auto_calib_lines, peak_detection_stages) {
  struct Case {
    const char* name;
    Profile profile;
    std::vector<Eigen::Index> want;
  };
  auto with = [](Eigen::Index n, std::vector<std::pair<Eigen::Index, double>> samples) {
    Profile profile = Profile::Zero(n);
    for (const auto& [index, value] : samples) profile[index] = value;
    return profile;
  };
  const Case cases[] = {
      {"nine_apart_keeps_the_higher", with(60, {{20, 5.0}, {29, 7.0}}), {29}},
      {"ten_apart_keeps_both", with(60, {{20, 5.0}, {30, 7.0}}), {20, 30}},
      // A > B > C at s, s + 8, s + 16: A removes B; C stays although 8 from B, as B removes nothing.
      {"removed_candidates_remove_nothing", with(60, {{20, 9.0}, {28, 6.0}, {36, 3.0}}), {20, 36}},
      // Equal heights are visited from the lowest position up: the lower one stays.
      {"equal_heights_keep_the_lower", with(60, {{20, 4.0}, {25, 4.0}}), {20}},
      {"plateau_of_four_at_its_lower_middle", with(200, {{100, 5.0}, {101, 5.0}, {102, 5.0}, {103, 5.0}}), {101}},
      {"plateau_of_three_at_its_middle", with(200, {{100, 5.0}, {101, 5.0}, {102, 5.0}}), {101}},
      {"plateau_rising_further_is_no_peak", with(200, {{100, 5.0}, {101, 5.0}, {102, 6.0}}), {102}},
      {"end_samples_are_never_peaks", with(30, {{0, 9.0}, {29, 9.0}, {15, 1.0}}), {15}},
      {"plateau_reaching_the_last_sample", with(30, {{27, 4.0}, {28, 4.0}, {29, 4.0}, {10, 1.0}}), {10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::find_peaks(c.profile, 0.0).positions, c.want);
  }
}

TEST(auto_calib_lines, prominence_walks) {
  // Peak 10 at 50 between a valley of 2 (left, before a higher 12) and a valley of 4 (right, before
  // the profile's end): the larger valley bounds it, prominence 6.
  Profile profile = Profile::Constant(100, 5.0);
  profile[20] = 12.0;
  profile[30] = 2.0;
  profile[50] = 10.0;
  profile[70] = 4.0;
  EXPECT_EQ(detail::prominence(profile, 50), 6.0);
  // The walk stops at the higher sample 20: the 1 beyond it is not seen.
  profile[10] = 1.0;
  EXPECT_EQ(detail::prominence(profile, 50), 6.0);
  // The highest peak walks to both ends: 12 − max(1, 2).
  EXPECT_EQ(detail::prominence(profile, 20), 10.0);
}

}  // namespace
}  // namespace corvane
