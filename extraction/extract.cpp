/*
 * Sums and medians of image rows into one value per column. extract_spec and add_extraction_rows
 * sum a window of rows around each plane's trace row, extract_spec_one sums an explicit row range,
 * and the lateral lamp routines average the column medians of two row bands. Every range first
 * drops rows past the last image row through RowRange::inside, and a range that asks for rows but
 * starts before row 0 stops the run.
 */
#include <fmt/format.h>

#include <cassert>
#include <cstdint>
#include <vector>

#include "core/run_stop.hpp"
#include "core/statistics.hpp"
#include "extraction/detail/rows.hpp"
#include "extraction/extraction.hpp"

namespace corvane {

namespace {

using extraction::detail::RowRange;

// Adds rows `rows` (already inside the image) of `image` to `profile`, a row at a time.
template <class Plane>
void add_rows(const Plane& image, const RowRange& rows, double* profile) {
  for (int64_t r = rows.begin; r < rows.end; ++r) {
    const auto* row = image.row(static_cast<Eigen::Index>(r)).data();
    // Each column gains this row's sample as a double, so the profile must already hold columns
    // entries.
    for (Eigen::Index c = 0; c < image.cols(); ++c) profile[c] += static_cast<double>(row[c]);
  }
}

template <class Plane>
Profile sum_rows(const Plane& image, int64_t row_begin, int64_t row_end) {
  // Starting from zeros means an empty request returns an all-zero profile.
  Profile profile = Profile::Zero(image.cols());
  const RowRange asked{row_begin, row_end};
  // The empty check comes before the start check, so an empty range such as -5 up to -5 returns
  // zeros instead of stopping.
  if (!asked.asks_rows()) return profile;
  if (asked.begin < 0) {
    stop(fmt::format("ERROR: The extraction rows {} up to {} start before the first row of the image.", row_begin,
                     row_end));
  }
  add_rows(image, asked.inside(image.rows()), profile.data());
  return profile;
}

// Column medians of a band of one plane into `medians`; `scratch` holds the band column by column.
void band_medians(const ImageI& image, const RowRange& band, std::vector<double>& scratch,
                  std::vector<double>& medians) {
  const Eigen::Index columns = image.cols();
  // The scratch buffer holds count values per column, with column c starting at c · count, which
  // is how the offsets below index it.
  const Eigen::Index count = band.count();
  extraction::detail::gather_columns(image, band, scratch);
  medians.resize(static_cast<std::size_t>(columns));
  for (Eigen::Index c = 0; c < columns; ++c) {
    // median_in_place reorders that column's slice of scratch, which is then discarded.
    medians[static_cast<std::size_t>(c)] = median_in_place(scratch.data() + c * count, static_cast<std::size_t>(count));
  }
}

// The lateral band r_begin .. r_end − 1 inside an image of `rows` rows; a band that starts before
// row 0 or keeps no row has no median and stops the run.
RowRange lateral_band(int64_t r_begin, int64_t r_end, Eigen::Index rows) {
  const RowRange asked{r_begin, r_end};
  // An empty band with a negative start passes this check, but the count test below still stops
  // it.
  if (asked.asks_rows() && asked.begin < 0) {
    stop(fmt::format("ERROR: The lateral lamp band, rows {} up to {}, starts before the first row of the image.",
                     r_begin, r_end));
  }
  const RowRange cut = asked.inside(rows);
  if (cut.count() == 0) {
    stop(fmt::format("ERROR: The lateral lamp band, rows {} up to {}, holds no row of the image.", r_begin, r_end));
  }
  return cut;
}

}  // namespace

Image extract_spec(const FrameStack& stack, const TraceRows& trace_rows, int64_t bin_size) {
  assert(trace_rows.size() == stack.size());
  const int64_t half = bin_size / 2;  // int(b / 2): C++ division truncates toward zero
  // The column count of the first plane serves every plane, and an empty stack gives a 0 × 0
  // result.
  const Eigen::Index columns = stack.empty() ? 0 : stack.front().cols();
  Image profiles = Image::Zero(static_cast<Eigen::Index>(stack.size()), columns);
  for (std::size_t n = 0; n < stack.size(); ++n) {
    // A band of no row reads nothing of the plane.
    if (half <= 0) continue;
    add_extraction_rows(stack[n], n, trace_rows[n], bin_size, profiles.row(static_cast<Eigen::Index>(n)).data());
  }
  return profiles;
}

void add_extraction_rows(const ImageI& plane, std::size_t n, int64_t trace_row, int64_t bin_size, double* profile) {
  const int64_t half = bin_size / 2;  // int(b / 2): C++ division truncates toward zero
  // For example, trace_row 100 and bin_size 6 give half 3 and rows 97 up to 102, which is six rows
  // (97–102 exclusive of 103).
  const RowRange asked{trace_row - half, trace_row + half};
  if (!asked.asks_rows()) return;
  if (asked.begin < 0) {
    stop(fmt::format("ERROR: The extraction rows of plane {} start at row {}, before the first row of the image.",
                     n + 1, asked.begin));
  }
  add_rows(plane, asked.inside(plane.rows()), profile);
}

Profile extract_spec_one(const ImageI& image, int64_t row_begin, int64_t row_end) {
  return sum_rows(image, row_begin, row_end);
}

Profile extract_spec_one(const Image& image, int64_t row_begin, int64_t row_end) {
  return sum_rows(image, row_begin, row_end);
}

Profile get_calib_lateral_one(const ImageI& plane, int64_t r1, int64_t r2, int64_t r3, int64_t r4) {
  std::vector<double> scratch;
  std::vector<double> lower;
  std::vector<double> upper;
  // Both bands share one scratch buffer, since each call gathers its own band into it afresh.
  band_medians(plane, lateral_band(r1, r2, plane.rows()), scratch, lower);
  band_medians(plane, lateral_band(r3, r4, plane.rows()), scratch, upper);
  Profile profile(plane.cols());
  for (Eigen::Index c = 0; c < plane.cols(); ++c) {
    const auto k = static_cast<std::size_t>(c);
    // Each column's sample is the mean of its lower and upper band medians.
    profile[c] = (lower[k] + upper[k]) / 2.0;
  }
  return profile;
}

Image get_calib_lateral(const FrameStack& stack, int64_t r1, int64_t r2, int64_t r3, int64_t r4) {
  const Eigen::Index columns = stack.empty() ? 0 : stack.front().cols();
  // The layout is [column, plane], the transpose of extract_spec's [plane, column], so each plane
  // fills one column.
  Image profiles(columns, static_cast<Eigen::Index>(stack.size()));
  for (std::size_t n = 0; n < stack.size(); ++n)
    profiles.col(static_cast<Eigen::Index>(n)) = get_calib_lateral_one(stack[n], r1, r2, r3, r4);
  return profiles;
}

}  // namespace corvane
