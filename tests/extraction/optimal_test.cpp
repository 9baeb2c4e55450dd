#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "extraction/detail/optimal.hpp"
#include "extraction/extraction.hpp"
#include "support/test_support.hpp"

namespace corvane {
namespace {

using testing::expect_stop;
using testing::lines_of;

// The trace of the fixture: window rows 2 .. 11 of a 14-row plane (trace row 7, height 10). Row 2
// holds nothing, rows 3 and 10 hold the same share; the shares sum to 129.
const std::vector<int32_t> kShares{0, 4, 10, 20, 30, 30, 20, 10, 4, 1};
constexpr int kWindowTraceRow = 7;
constexpr int64_t kWindowHeight = 10;

// A plane of `columns` columns whose window rows hold flux(column) × share and other rows 0.
ImageI trace_plane(Eigen::Index columns, const std::function<int32_t(Eigen::Index)>& flux) {
  ImageI plane = ImageI::Zero(14, columns);
  for (Eigen::Index c = 0; c < columns; ++c) {
    for (std::size_t k = 0; k < kShares.size(); ++k) plane(static_cast<Eigen::Index>(k) + 2, c) = flux(c) * kShares[k];
  }
  return plane;
}

// Read-out noise 10 and gain 2: a read variance of 25, the default threshold 25.
Image extract(const FrameStack& stack, const FrameStack& raw, int64_t threshold, std::string* report = nullptr) {
  std::ostringstream out;
  const TraceRows rows(stack.size(), kWindowTraceRow);
  Image profiles = extract_spec_opt(stack, extraction_bands(raw, rows, kWindowHeight), rows, kWindowHeight, 10.0, 2.0,
                                    threshold, report != nullptr, out);
  if (report != nullptr) *report = out.str();
  return profiles;
}

// The window medians of a row, slid along it, against each window's median taken on its own: rows
// of few distinct values (many ties) and of the int32 extremes, at widths around the middle windows'
// first appearance (25 columns).
TEST(extract_spec_opt, window_medians_slid_along_a_row_are_each_windows_median) {
  std::mt19937 random(3);
  for (const Eigen::Index columns : {13, 24, 25, 26, 40, 97}) {
    for (const int32_t spread : {3, 1000, std::numeric_limits<int32_t>::max()}) {
      std::uniform_int_distribution<int32_t> sample(-spread, spread);
      std::vector<int32_t> row(static_cast<std::size_t>(columns));
      for (auto& value : row) value = sample(random);
      std::vector<double> got(row.size());
      std::vector<double> scratch;
      std::vector<int32_t> sorted;
      extraction::detail::row_window_medians(row.data(), columns, got.data(), scratch, sorted);
      for (Eigen::Index i = 0; i < columns; ++i) {
        const extraction::detail::ColumnWindow window = extraction::detail::column_window(i, columns);
        std::vector<double> values(row.begin() + window.first, row.begin() + window.first + window.count);
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        EXPECT_EQ(got[static_cast<std::size_t>(i)], (values[middle - 1] + values[middle]) / 2.0)
            << "columns " << columns << ", spread " << spread << ", column " << i;
      }
    }
  }
}

// The raw planes may be given whole or as their extraction bands: the sky is read on the window's
// first and last rows of each plane alike, planes of different trace rows included.
TEST(extract_spec_opt, whole_raw_planes_and_their_bands_give_the_same_profiles) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int32_t> sample(0, 400);
  FrameStack raw;
  for (int n = 0; n < 3; ++n) {
    ImageI plane(30, 40);
    for (Eigen::Index k = 0; k < plane.size(); ++k) plane.data()[k] = sample(random);
    raw.push_back(plane);
  }
  const TraceRows rows = {9, 15, 20};
  FrameStack stack = raw;
  for (ImageI& plane : stack) plane -= 100;
  std::ostringstream out;
  const Image from_bands = extract_spec_opt(stack, extraction_bands(raw, rows, kWindowHeight), rows, kWindowHeight,
                                            10.0, 2.0, 25, false, out);
  const Image from_planes = extract_spec_opt(stack, raw, rows, kWindowHeight, 10.0, 2.0, 25, false, out);
  EXPECT_TRUE((from_bands == from_planes).all());
}

TEST(extract_spec_opt, proportional_data_give_the_flux) {
  // Flux 10 + column: every column's own data scale the profile, the last column included,
  // though it lies in no window. 13 columns is the smallest image with a window for every column.
  for (const Eigen::Index columns : {40, 13}) {
    SCOPED_TRACE(columns);
    const FrameStack stack{trace_plane(columns, [](Eigen::Index c) { return static_cast<int32_t>(10 + c); })};
    std::string report;
    // K = 1: the misfits are 0 up to rounding (1e-25), which a K of 0 would already count.
    const Image profiles = extract(stack, FrameStack{ImageI::Zero(14, columns)}, 1, &report);
    ASSERT_EQ(profiles.rows(), 1);
    ASSERT_EQ(profiles.cols(), columns);
    for (Eigen::Index c = 0; c < columns; ++c) {
      const double want = (10.0 + static_cast<double>(c)) * 129.0;
      EXPECT_NEAR(profiles(0, c), want, 1e-12 * want) << "column " << c;  // rounding of the weighted sums
    }
    EXPECT_EQ(report, "Img#1 -> cosmics ray number = 0\n");
  }
}

TEST(extract_spec_opt, two_tied_rows_left_out_with_one_count_per_pass) {
  // A hit of 3000 on rows 3 and 10 of column 20, which share the profile equally: both are left out
  // in each of passes 1 to 4, once per pass, and the rest of the column gives the flux exactly.
  ImageI plane = trace_plane(40, [](Eigen::Index) { return 10; });
  plane(3, 20) += 3000;
  plane(10, 20) += 3000;
  std::string report;
  const Image profiles = extract({plane}, {ImageI::Zero(14, 40)}, 25, &report);
  for (Eigen::Index c = 0; c < 40; ++c) EXPECT_NEAR(profiles(0, c), 1290.0, 1e-9) << "column " << c;
  EXPECT_EQ(report, "Img#1 -> cosmics ray number = 4\n");
}

TEST(extract_spec_opt, rejection_needs_more_than_the_threshold) {
  // Row 2 has no share of the profile: its variance is Vr + B / G and its misfit D² / V, and it never
  // moves the estimate. The sky level B is the mean of the raw medians of rows 2 and 11 only.
  struct Case {
    const char* name;
    int32_t sample;  // row 2, column 20
    int64_t threshold;
    int32_t raw_first;  // raw row 2
    int32_t raw_last;   // raw row 11
    int64_t count;
  };
  const Case cases[] = {
      {"equal_to_K_read_variance_25", 25, 25, 0, 0, 0},  // Δ = 625 / 25
      {"above_K", 26, 25, 0, 0, 4},
      {"equal_to_other_K", 30, 36, 0, 0, 0},
      {"above_other_K", 30, 35, 0, 0, 4},
      {"sky_level_in_variance_equal", 30, 25, 20, 24, 0},  // V = 25 + 22 / 2 = 36, Δ = 900 / 36
      {"sky_level_in_variance_above", 31, 25, 20, 24, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageI plane = trace_plane(40, [](Eigen::Index) { return 10; });
    plane(2, 20) = c.sample;
    ImageI raw = ImageI::Constant(14, 40, 1000);
    raw.row(2).setConstant(c.raw_first);
    raw.row(11).setConstant(c.raw_last);
    std::string report;
    const Image profiles = extract({plane}, {raw}, c.threshold, &report);
    EXPECT_NEAR(profiles(0, 20), 1290.0, 1e-9);
    EXPECT_EQ(report, "Img#1 -> cosmics ray number = " + std::to_string(c.count) + "\n");
  }
}

TEST(extract_spec_opt, no_positive_profile_gives_zero) {
  // Every window median is negative: the profile is clipped to 0, N is taken as 1, the denominator
  // is 0 in every pass and every column gives 0.
  const ImageI plane = ImageI::Constant(14, 30, -5);
  std::string report;
  const Image profiles = extract({plane}, {plane}, 25, &report);
  EXPECT_TRUE((profiles == 0.0).all());
  EXPECT_EQ(report, "Img#1 -> cosmics ray number = 0\n");
}

TEST(extract_spec_opt, report_lines_numbered_from_one) {
  ImageI hit = trace_plane(40, [](Eigen::Index) { return 10; });
  hit(3, 20) += 3000;
  hit(10, 20) += 3000;
  const FrameStack stack{trace_plane(40, [](Eigen::Index) { return 10; }), hit};
  const FrameStack raw(2, ImageI::Zero(14, 40));
  std::string report;
  (void)extract(stack, raw, 25, &report);
  EXPECT_EQ(lines_of(report),
            (std::vector<std::string>{"Img#1 -> cosmics ray number = 0", "Img#2 -> cosmics ray number = 4"}));
  std::ostringstream quiet;
  const TraceRows rows{kWindowTraceRow, kWindowTraceRow};
  (void)extract_spec_opt(stack, extraction_bands(raw, rows, kWindowHeight), rows, kWindowHeight, 10.0, 2.0, 25, false,
                         quiet);
  EXPECT_EQ(quiet.str(), "");
}

TEST(extract_spec_opt, column_windows) {
  struct Case {
    const char* name;
    Eigen::Index column;
    Eigen::Index columns;
    Eigen::Index first;
    Eigen::Index count;
  };
  const Case cases[] = {
      {"first_column", 0, 100, 0, 12},
      {"column_11", 11, 100, 0, 12},
      {"column_12", 12, 100, 0, 24},
      {"inside", 50, 100, 38, 24},
      {"imax_minus_13", 87, 100, 75, 24},
      {"imax_minus_12", 88, 100, 87, 12},
      {"imax_minus_1_in_no_window", 99, 100, 87, 12},
      {"thirteen_columns_last", 12, 13, 0, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto window = extraction::detail::column_window(c.column, c.columns);
    EXPECT_EQ(window.first, c.first);
    EXPECT_EQ(window.count, c.count);
  }
}

TEST(extract_spec_opt, orderly_stops) {
  const FrameStack stack{trace_plane(40, [](Eigen::Index) { return 10; })};
  const FrameStack raw{ImageI::Zero(14, 40)};
  std::ostringstream out;
  const auto run = [&](const FrameStack& s, const FrameStack& r, int row, int64_t height, double noise, double gain) {
    return [&s, &r, row, height, noise, gain, &out] {
      (void)extract_spec_opt(s, extraction_bands(r, {row}, height), {row}, height, noise, gain, 25, true, out);
    };
  };
  expect_stop(run(stack, raw, kWindowTraceRow, 1, 10.0, 2.0),
              {"ERROR: The extraction height 1 is below 2: the optimal extraction has no rows to weight."});
  expect_stop(run(stack, raw, kWindowTraceRow, -4, 10.0, 2.0),
              {"ERROR: The extraction height -4 is below 2: the optimal extraction has no rows to weight."});
  const FrameStack narrow{ImageI::Zero(14, 12)};
  expect_stop(run(narrow, narrow, kWindowTraceRow, kWindowHeight, 10.0, 2.0),
              {"ERROR: The optimal extraction needs images of at least 13 columns; these have 12."});
  expect_stop(run(stack, raw, kWindowTraceRow, kWindowHeight, 10.0, 0.0),
              {"ERROR: The gain is 0: the noise model of the optimal extraction divides by it."});
  expect_stop(run(stack, raw, 4, kWindowHeight, 10.0, 2.0),
              {"ERROR: The extraction rows -1 up to 9 of plane 1 reach outside the image rows 0 up to 14."});
  expect_stop(run(stack, raw, 10, kWindowHeight, 10.0, 2.0),
              {"ERROR: The extraction rows 5 up to 15 of plane 1 reach outside the image rows 0 up to 14."});
  // A window far larger than the image stops before any buffer is made for it.
  expect_stop(run(stack, raw, kWindowTraceRow, 4'000'000'000'000, 10.0, 2.0),
              {"ERROR: The extraction rows -1999999999993 up to 2000000000007 of plane 1 reach outside the image "
               "rows 0 up to 14."});
  // No read-out noise and a negative sky level: row 2, with no share of the profile, has V = −10 / 2.
  const FrameStack dark_sky{ImageI::Constant(14, 40, -10)};
  expect_stop(run(stack, dark_sky, kWindowTraceRow, kWindowHeight, 0.0, 2.0),
              {"ERROR: The noise variance -5.0 of plane 1, column 0, row 2 is not positive (read-out noise 0.0, "
               "gain 2.0)."});
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace corvane
