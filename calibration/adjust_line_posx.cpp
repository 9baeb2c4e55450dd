// Column refinement of approximate line positions on the lamp image: each position moves to the
// brightest column of its search window, summed over one or two bands of rows.

#include <fmt/format.h>

#include <vector>

#include "calibration/calibration.hpp"
#include "calibration/detail/search_window.hpp"
#include "core/run_stop.hpp"

namespace corvane {

namespace {

namespace detail = calibration::detail;

/// Rows begin up to (not including) end.
struct Band {
  Eigen::Index begin = 0;
  Eigen::Index end = 0;
};

void check_band(const Band& band, Eigen::Index rows) {
  if (band.begin >= band.end) {
    stop(fmt::format("ERROR: line refinement, the band of rows {} up to {} is empty.", band.begin, band.end));
  }
  if (band.begin < 0 || band.end > rows) {
    stop(fmt::format("ERROR: line refinement, the band of rows {} up to {} reaches outside the image of {} rows.",
                     band.begin, band.end, rows));
  }
}

detail::SearchWindow checked_window(double position, int64_t wide, Eigen::Index columns) {
  const detail::SearchWindow window = detail::search_window(position, static_cast<double>(wide));
  if (!(window.end > window.start)) {
    stop(fmt::format("ERROR: line refinement, the window of width {} around column {} holds no column.", wide,
                     detail::position_text(position)));
  }
  if (!window.fits(window.end - 1.0, columns)) {
    stop(fmt::format(
        "ERROR: line refinement, the window of columns {} .. {} around column {} reaches outside the image of {} "
        "columns, adjust SEARCH_WIDE or LINE_POS parameter.",
        window.start, window.end - 1.0, detail::position_text(position), columns));
  }
  return window;
}

/// Adds the samples of columns first .. first + sums.size() − 1 over the band's rows into `sums`.
/// The rows are walked in memory order; integer samples are exact in double precision.
template <class Plane>
void add_band(const Plane& image, const Band& band, Eigen::Index first, std::vector<double>& sums) {
  const auto length = static_cast<Eigen::Index>(sums.size());
  for (Eigen::Index row = band.begin; row < band.end; ++row) {
    const auto* samples = image.row(row).data() + first;
    for (Eigen::Index k = 0; k < length; ++k) sums[k] += static_cast<double>(samples[k]);
  }
}

template <class Plane>
std::vector<double>& refine_columns(const Plane& image, std::vector<double>& posx, int64_t wide,
                                    const std::vector<Band>& bands) {
  for (const Band& band : bands) check_band(band, image.rows());
  std::vector<double> sums;
  std::vector<double> band_sums;
  for (double& position : posx) {
    const detail::SearchWindow window = checked_window(position, wide, image.cols());
    const Eigen::Index first = window.first();
    sums.assign(static_cast<std::size_t>(window.length()), 0.0);
    // With two bands S(c) is the sum over the first band plus the sum over the second.
    for (const Band& band : bands) {
      band_sums.assign(sums.size(), 0.0);
      add_band(image, band, first, band_sums);
      for (std::size_t k = 0; k < sums.size(); ++k) sums[k] += band_sums[k];
    }
    position = static_cast<double>(first + detail::first_argmax(sums.data(), window.length()));
  }
  return posx;
}

}  // namespace

std::vector<double>& adjust_line_posx(const Image& image, std::vector<double>& posx, int64_t wide, Eigen::Index py1,
                                      Eigen::Index py2) {
  return refine_columns(image, posx, wide, {Band{py1, py2}});
}

std::vector<double>& adjust_line_posx(const ImageI& image, std::vector<double>& posx, int64_t wide, Eigen::Index py1,
                                      Eigen::Index py2) {
  return refine_columns(image, posx, wide, {Band{py1, py2}});
}

std::vector<double>& adjust_line_posx_lateral(const Image& image, std::vector<double>& posx, int64_t wide,
                                              Eigen::Index py1, Eigen::Index py2, Eigen::Index py3, Eigen::Index py4) {
  return refine_columns(image, posx, wide, {Band{py1, py2}, Band{py3, py4}});
}

std::vector<double>& adjust_line_posx_lateral(const ImageI& image, std::vector<double>& posx, int64_t wide,
                                              Eigen::Index py1, Eigen::Index py2, Eigen::Index py3, Eigen::Index py4) {
  return refine_columns(image, posx, wide, {Band{py1, py2}, Band{py3, py4}});
}

}  // namespace corvane
