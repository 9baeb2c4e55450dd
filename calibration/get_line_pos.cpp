// Line centres in a profile: Gaussian fits of emission lines (columns or wavelengths) and the
// quadratic minimum of absorption lines.

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "calibration/calibration.hpp"
#include "calibration/detail/search_window.hpp"
#include "core/gaussian_fit.hpp"
#include "core/nearest_sample.hpp"
#include "core/run_stop.hpp"
#include "core/constants.hpp"

namespace corvane {

namespace {

namespace detail = calibration::detail;

constexpr int64_t kEmissionWidthCap = 80;
constexpr double kColumnSigmaGuess = 5.0;
constexpr double kGridSigmaGuess = 16.0;  // the resampled grid has about two samples per column
constexpr double kNoMinimum = 1e10;       // start of the running minimum of the absorption search
constexpr int kGridValues = 600;          // t = 0.00 .. 5.99

// The emission window is read from start to end inclusive: its last sample is the background's
// second point. A window that is empty, or reaches outside, has no defined line.
detail::SearchWindow emission_window(const Profile& profile, double position, double width, const char* unit) {
  const detail::SearchWindow window = detail::search_window(position, width);
  if (!(window.end > window.start)) {
    stop(fmt::format("ERROR: lines search, the window of width {} around {} {} holds no sample.", width, unit,
                     detail::position_text(position)));
  }
  if (!window.fits(window.end, profile.size())) {
    stop(
        fmt::format("ERROR: lines search, the window of samples {} .. {} around {} {} reaches outside the profile "
                    "of {} samples, adjust SEARCH_WIDE or LINE_POS parameter.",
                    window.start, window.end, unit, detail::position_text(position), profile.size()));
  }
  return window;
}

/// The Gaussian fitted to the window's samples above the background, from the start guess
/// (largest sample, its first index, `sigma`); abscissae are the indices within the window.
GaussianParams fit_emission(const Profile& profile, const detail::SearchWindow& window, double sigma,
                            const std::string& what) {
  const Eigen::Index first = window.first();
  const Eigen::Index length = window.length();
  const double background = (profile[first] + profile[first + length]) / 2.0;
  const Eigen::ArrayXd y = profile.segment(first, length) - background;
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(length, 0.0, static_cast<double>(length - 1));
  const Eigen::Index peak = detail::first_argmax(y.data(), length);
  return fit_gaussian(x, y, GaussianParams{y[peak], static_cast<double>(peak), sigma}, what);
}

/// Index 0 .. 599 of the grid value t = i × 0.01 with the smallest q(t), the first on equality;
/// −1 when no q(t) falls below 1e10. q is the least-squares quadratic through (t, v[t]), t = 0 .. 6,
/// written around t = 3 (where the abscissae are symmetric) so that its terms are exact sums.
int quadratic_grid_minimum(const double* v) {
  // Normal equations of b2·u² + b1·u + b0 with u = t − 3 ∈ {−3 .. 3}: Σu = Σu³ = 0, Σu² = 28, Σu⁴ = 196.
  double sum = 0.0;
  double sum_u2 = 0.0;
  double sum_u = 0.0;
  for (int k = 1; k <= 3; ++k) {
    // Differences of mirrored samples first: symmetric samples give b1 = 0 exactly.
    sum_u += k * (v[3 + k] - v[3 - k]);
    sum_u2 += k * k * (v[3 + k] + v[3 - k]);
  }
  for (int t = 0; t <= 6; ++t) sum += v[t];
  const double b1 = sum_u / 28.0;
  const double b2 = (7.0 * sum_u2 - 28.0 * sum) / 588.0;
  const double b0 = (196.0 * sum - 28.0 * sum_u2) / 588.0;

  double running = kNoMinimum;
  int best = -1;
  for (int i = 0; i < kGridValues; ++i) {
    const double u = i * 0.01 - 3.0;
    const double q = (b2 * u + b1) * u + b0;
    if (q < running) {
      running = q;
      best = i;
    }
  }
  return best;
}

}  // namespace

LinePositions get_line_pos(const Profile& profil, const std::vector<double>& pos, int64_t search_wide) {
  const auto width = static_cast<double>(std::min(search_wide, kEmissionWidthCap));
  LinePositions lines;
  lines.positions.reserve(pos.size());
  lines.fwhms.reserve(pos.size());
  for (const double position : pos) {
    const detail::SearchWindow window = emission_window(profil, position, width, "column");
    const GaussianParams fit =
        fit_emission(profil, window, kColumnSigmaGuess,
                     fmt::format("the calibration line at column {}", detail::position_text(position)));
    lines.positions.push_back(window.start + fit.centre);
    lines.fwhms.push_back(std::abs(kFittedFwhmPerSigma * fit.sigma));
  }
  return lines;
}

std::vector<double> get_line_pos_absorption(const Profile& profil, const std::vector<double>& pos,
                                            int64_t search_wide) {
  const auto width = static_cast<double>(search_wide);
  std::vector<double> positions;
  positions.reserve(pos.size());
  for (const double position : pos) {
    const detail::SearchWindow window = detail::search_window(position, width);
    // An empty window lies inside any profile; it then fails the domain test below.
    if (window.end > window.start && !window.fits(window.end - 1.0, profil.size())) {
      stop(
          fmt::format("ERROR: lines search, the window of samples {} .. {} around column {} reaches outside the "
                      "profile of {} samples, adjust SEARCH_WIDE or LINE_POS2 parameter.",
                      window.start, window.end - 1.0, detail::position_text(position), profil.size()));
    }
    const Eigen::Index length = window.end > window.start ? window.length() : 0;
    const double* samples = length > 0 ? profil.data() + window.first() : nullptr;
    const Eigen::Index m = length > 0 ? detail::first_argmin(samples, length) : 0;
    if (length == 0 || m - 3 < 0 || m + 3 > length - 1) {
      stop("ERROR: lines search, domain out of range, adjust SEARCH_WIDE or LINE_POS2 parameter.");
    }
    const int best = quadratic_grid_minimum(samples + (m - 3));
    if (best < 0) {
      stop(fmt::format("ERROR: lines search, the absorption line at column {} has no minimum below 1e10.",
                       detail::position_text(position)));
    }
    positions.push_back(window.start + static_cast<double>(m - 3) + best * 0.01);
  }
  return positions;
}

std::vector<double> get_line_pos2(const Profile& profil, const Eigen::ArrayXd& wavelength,
                                  const std::vector<double>& wave_calib, double step, double search_wide) {
  assert(wavelength.size() == profil.size());
  std::vector<double> measured;
  measured.reserve(wave_calib.size());
  for (const double laboratory : wave_calib) {
    const Eigen::Index nearest = nearest_sample(wavelength, laboratory);
    const detail::SearchWindow window = emission_window(profil, static_cast<double>(nearest), search_wide, "sample");
    const GaussianParams fit =
        fit_emission(profil, window, kGridSigmaGuess, fmt::format("the calibration line at {} A", laboratory));
    measured.push_back(wavelength[window.first()] + step * fit.centre);
  }
  return measured;
}

}  // namespace corvane
