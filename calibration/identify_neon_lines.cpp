// Neon lines named by their positions alone, for any dispersion and either direction of the axis:
// sub-pixel peaks, linear solutions voted for by pairs of strong peaks and pairs of reference
// lines, each refined into a polynomial with outlier rejection, and the best solution kept only
// when it is clearly the best and fits its lines within a fraction of a column.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "calibration/calibration.hpp"
#include "core/least_squares.hpp"
#include "core/statistics.hpp"

namespace corvane {

namespace {

constexpr double kLowestDispersion = 0.1;    // Å per column, in magnitude
constexpr double kHighestDispersion = 25.0;  // Å per column, in magnitude
constexpr std::size_t kAnchorPeaks = 12;     // the strongest peaks that propose solutions
constexpr std::size_t kRefinedCandidates = 40;
constexpr double kCoarseTolerance = 3.0;  // columns: a straight line misses a curved axis by this much
constexpr double kFinestTolerance = 0.6;  // columns
constexpr double kLargestGoodRms = 0.35;  // columns: a solution fitting worse than this is not trusted

struct Peak {
  double centre = 0.0;  // sub-pixel column
  Eigen::Index index = 0;
  double prominence = 0.0;
  double width = 0.0;  // FWHM, columns
};

// The noise of the profile from its first differences, robust to the lines themselves.
double noise_sigma(const Profile& profile) {
  if (profile.size() < 3) return 0.0;
  std::vector<double> differences(static_cast<std::size_t>(profile.size() - 1));
  for (Eigen::Index i = 0; i + 1 < profile.size(); ++i)
    differences[static_cast<std::size_t>(i)] = profile[i + 1] - profile[i];
  const double centre = median(differences);
  for (double& d : differences) d = std::abs(d - centre);
  return 1.4826 * median(differences) / std::sqrt(2.0);
}

// The column where the profile crosses `level` walking from `from` by `step` (±1), interpolated.
double crossing(const Profile& profile, Eigen::Index from, int step, double level) {
  Eigen::Index k = from;
  while (k + step >= 0 && k + step < profile.size() && profile[k + step] > level) k += step;
  const Eigen::Index next = k + step;
  if (next < 0 || next >= profile.size()) return static_cast<double>(k);
  const double inside = profile[k];
  const double outside = profile[next];
  const double fraction = inside == outside ? 0.0 : (inside - level) / (inside - outside);
  return static_cast<double>(k) + step * fraction;
}

// Every local maximum with its prominence (as the built-in search measures it), sub-pixel centre
// and width; those below the threshold are left out.
std::vector<Peak> detect_peaks(const Profile& profile, double input_threshold) {
  const Eigen::Index n = profile.size();
  std::vector<Peak> peaks;
  for (Eigen::Index i = 1; i + 1 < n; ++i) {
    if (!(profile[i] > profile[i - 1])) continue;
    Eigen::Index last = i;
    while (last + 1 < n && profile[last + 1] == profile[i]) ++last;
    if (last + 1 >= n || !(profile[last + 1] < profile[i])) continue;
    const double height = profile[i];
    double left_min = height;
    for (Eigen::Index k = i; k >= 0 && profile[k] <= height; --k) left_min = std::min(left_min, profile[k]);
    double right_min = height;
    for (Eigen::Index k = last; k < n && profile[k] <= height; ++k) right_min = std::min(right_min, profile[k]);
    const double base = std::max(left_min, right_min);
    Peak peak;
    peak.index = (i + last) / 2;
    peak.prominence = height - base;
    if (!(peak.prominence > 0.0)) continue;
    const double half = base + peak.prominence / 2.0;
    peak.width = crossing(profile, last, 1, half) - crossing(profile, i, -1, half);
    peak.centre = static_cast<double>(i + last) / 2.0;
    if (last == i) {
      // Three-point Gaussian vertex above the base, or the parabola's when a side sample is at it.
      const double a = profile[i - 1] - base;
      const double b = profile[i] - base;
      const double c = profile[i + 1] - base;
      double offset = 0.0;
      if (a > 0.0 && c > 0.0) {
        const double la = std::log(a);
        const double lb = std::log(b);
        const double lc = std::log(c);
        const double curvature = la - 2.0 * lb + lc;
        if (curvature < 0.0) offset = 0.5 * (la - lc) / curvature;
      } else {
        const double curvature = a - 2.0 * b + c;
        if (curvature < 0.0) offset = 0.5 * (a - c) / curvature;
      }
      peak.centre += std::clamp(offset, -0.5, 0.5);
    }
    peaks.push_back(peak);
    i = last;
  }
  double threshold = input_threshold;
  if (!(threshold > 0.0)) {
    double largest = 0.0;
    for (const Peak& peak : peaks) largest = std::max(largest, peak.prominence);
    threshold = std::max(5.0 * noise_sigma(profile), 0.01 * largest);
  }
  std::erase_if(peaks, [&](const Peak& peak) { return peak.prominence < threshold; });
  return peaks;
}

// A polynomial in the reduced column (x − centre) / scale, highest power first.
struct Model {
  std::vector<double> coefficients;
  double centre = 0.0;
  double scale = 1.0;
  [[nodiscard]] double at(double x) const {
    const double u = (x - centre) / scale;
    double value = 0.0;
    for (const double c : coefficients) value = value * u + c;
    return value;
  }
  // dλ/dx at x, for tolerances in columns.
  [[nodiscard]] double slope(double x) const { return (at(x + 0.5) - at(x - 0.5)); }
};

std::optional<Model> fit_model(const std::vector<double>& x, const std::vector<double>& y, int degree, double centre,
                               double scale) {
  const auto n = static_cast<Eigen::Index>(x.size());
  if (n < degree + 1) return std::nullopt;
  Eigen::MatrixXd design(n, degree + 1);
  Eigen::VectorXd rhs(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    const double u = (x[static_cast<std::size_t>(i)] - centre) / scale;
    double power = 1.0;
    for (int j = degree; j >= 0; --j) {
      design(i, j) = power;
      power *= u;
    }
    rhs[i] = y[static_cast<std::size_t>(i)];
  }
  const LeastSquaresVector solution = solve_least_squares(design, rhs);
  if (solution.rank < degree + 1 || !solution.solution.allFinite()) return std::nullopt;
  Model model;
  model.coefficients.assign(solution.solution.data(), solution.solution.data() + degree + 1);
  model.centre = centre;
  model.scale = scale;
  return model;
}

struct Match {
  std::size_t peak = 0;
  std::size_t line = 0;
  double residual = 0.0;  // columns
};

// Each peak on the nearest reference line within `tolerance` columns of the model; a line claimed by
// several peaks goes to the closest.
std::vector<Match> match_lines(const Model& model, const std::vector<Peak>& peaks, const std::vector<double>& lines,
                               double tolerance) {
  std::vector<Match> matches;
  for (std::size_t p = 0; p < peaks.size(); ++p) {
    const double x = peaks[p].centre;
    const double predicted = model.at(x);
    const double slope = std::abs(model.slope(x));
    if (!(slope > 0.0)) continue;
    const auto upper = std::lower_bound(lines.begin(), lines.end(), predicted);
    std::size_t best = lines.size();
    double best_distance = tolerance;
    for (auto it : {upper, upper == lines.begin() ? lines.end() : upper - 1}) {
      if (it == lines.end()) continue;
      const double distance = std::abs(*it - predicted) / slope;
      if (distance <= best_distance) {
        best_distance = distance;
        best = static_cast<std::size_t>(it - lines.begin());
      }
    }
    if (best < lines.size()) matches.push_back({p, best, (predicted - lines[best]) / slope});
  }
  std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    return a.line != b.line ? a.line < b.line : std::abs(a.residual) < std::abs(b.residual);
  });
  matches.erase(
      std::unique(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.line == b.line; }),
      matches.end());
  return matches;
}

// The number of peaks with a reference line within `tolerance` columns of a straight line: the coarse
// score of a candidate, without building the matches.
std::size_t count_matches(double slope, double at_centre, double centre, const std::vector<Peak>& peaks,
                          const std::vector<double>& lines, double tolerance) {
  const double reach = tolerance * std::abs(slope);
  std::size_t count = 0;
  for (const Peak& peak : peaks) {
    const double predicted = at_centre + slope * (peak.centre - centre);
    const auto upper = std::lower_bound(lines.begin(), lines.end(), predicted);
    if ((upper != lines.end() && *upper - predicted <= reach) ||
        (upper != lines.begin() && predicted - *(upper - 1) <= reach)) {
      ++count;
    }
  }
  return count;
}

double rms_of(const std::vector<Match>& matches) {
  double sum = 0.0;
  for (const Match& m : matches) sum += m.residual * m.residual;
  return matches.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(matches.size()));
}

struct Solution {
  Model model;
  std::vector<Match> matches;
  double rms = 0.0;  // columns
};

// A coarse straight line refined into the polynomial of `degree`: matched with a tolerance that
// shrinks with the fit, the worst lines left out at each pass.
std::optional<Solution> refine(const Model& start, const std::vector<Peak>& peaks, const std::vector<double>& lines,
                               int degree, double centre, double scale) {
  Model model = start;
  double tolerance = kCoarseTolerance;
  std::vector<Match> matches;
  for (int pass = 0; pass < 8; ++pass) {
    matches = match_lines(model, peaks, lines, tolerance);
    const int fit_degree = pass == 0 || static_cast<int>(matches.size()) < degree + 3 ? 1 : degree;
    if (static_cast<int>(matches.size()) < fit_degree + 2) return std::nullopt;
    std::vector<double> x, y;
    for (const Match& m : matches) {
      x.push_back(peaks[m.peak].centre);
      y.push_back(lines[m.line]);
    }
    const std::optional<Model> fitted = fit_model(x, y, fit_degree, centre, scale);
    if (!fitted) return std::nullopt;
    model = *fitted;
    // The spread of the residuals, robust to the wrong matches a wide tolerance lets in: blends
    // and neighbouring lines must not widen the next tolerance.
    std::vector<Match> refitted = match_lines(model, peaks, lines, tolerance);
    std::vector<double> sizes;
    for (const Match& m : refitted) sizes.push_back(std::abs(m.residual));
    const double spread = sizes.empty() ? kCoarseTolerance : 1.4826 * median(sizes);
    tolerance = std::clamp(3.0 * spread, kFinestTolerance, kCoarseTolerance);
  }
  matches = match_lines(model, peaks, lines, tolerance);
  return Solution{model, matches, rms_of(matches)};
}

// Whether solution a is better than b: more lines, then a smaller RMS.
bool better(const Solution& a, const Solution& b) {
  return a.matches.size() != b.matches.size() ? a.matches.size() > b.matches.size() : a.rms < b.rms;
}

// Two solutions are the same when they put the profile's middle column on the same wavelength within
// two columns and agree on the dispersion within 2 %.
bool same_solution(const Model& a, const Model& b, double middle) {
  const double slope = std::abs(a.slope(middle));
  return std::abs(a.at(middle) - b.at(middle)) < 2.0 * slope &&
         std::abs(a.slope(middle) - b.slope(middle)) < 0.02 * slope;
}

}  // namespace

AutoCalibLines identify_neon_lines(const Profile& profile, double w1, double w2, double input_threshold, int degree,
                                   double measuring_window) {
  AutoCalibLines result;
  const Eigen::Index n = profile.size();
  if (n < 10 || !profile.allFinite()) return result;
  std::vector<double> lines;
  for (const ReferenceLine& line : neon_reference_lines()) {
    if (line.wavelength >= w1 && line.wavelength <= w2) lines.push_back(line.wavelength);
  }
  const std::vector<Peak> all_peaks = detect_peaks(profile, input_threshold);
  if (all_peaks.size() < 3 || lines.size() < 3) return result;

  // Blends are wider than a single line; a spike is narrower. Neither is matched.
  std::vector<double> widths;
  std::vector<Peak> by_strength = all_peaks;
  std::sort(by_strength.begin(), by_strength.end(),
            [](const Peak& a, const Peak& b) { return a.prominence > b.prominence; });
  for (std::size_t k = 0; k < std::min<std::size_t>(by_strength.size(), 15); ++k)
    widths.push_back(by_strength[k].width);
  const double typical_width = median(widths);
  std::vector<Peak> peaks;
  for (const Peak& peak : all_peaks) {
    if (peak.width <= 1.6 * typical_width && peak.width >= 0.4 * typical_width) peaks.push_back(peak);
  }
  if (peaks.size() < 3) return result;

  // Straight lines through pairs of anchor peaks and pairs of reference lines, scored by the lines
  // they match.
  std::vector<Peak> anchors = peaks;
  std::sort(anchors.begin(), anchors.end(), [](const Peak& a, const Peak& b) { return a.prominence > b.prominence; });
  anchors.resize(std::min(anchors.size(), kAnchorPeaks));
  const double centre = static_cast<double>(n - 1) / 2.0;
  const double scale = static_cast<double>(n) / 2.0;
  struct Candidate {
    double slope = 0.0;      // Å per column
    double at_centre = 0.0;  // Å at the middle column
    std::size_t count = 0;
  };
  std::vector<Candidate> candidates;
  for (std::size_t u = 0; u < anchors.size(); ++u) {
    for (std::size_t v = 0; v < anchors.size(); ++v) {
      if (anchors[v].centre <= anchors[u].centre) continue;
      const double dx = anchors[v].centre - anchors[u].centre;
      for (std::size_t k = 0; k < lines.size(); ++k) {
        for (std::size_t l = 0; l < lines.size(); ++l) {
          if (k == l) continue;
          const double b = (lines[l] - lines[k]) / dx;
          if (std::abs(b) < kLowestDispersion || std::abs(b) > kHighestDispersion) continue;
          const double at_centre = lines[k] + b * (centre - anchors[u].centre);
          const std::size_t count = count_matches(b, at_centre, centre, peaks, lines, kCoarseTolerance);
          if (count >= 3) candidates.push_back({b, at_centre, count});
        }
      }
    }
  }
  if (candidates.empty()) return result;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.count > b.count; });
  std::vector<Solution> solutions;
  for (const Candidate& candidate : candidates) {
    if (solutions.size() >= kRefinedCandidates) break;
    Model start;
    start.centre = centre;
    start.scale = scale;
    start.coefficients = {candidate.slope * scale, candidate.at_centre};
    const std::optional<Solution> solution = refine(start, peaks, lines, degree, centre, scale);
    if (!solution) continue;
    const auto same = std::find_if(solutions.begin(), solutions.end(),
                                   [&](const Solution& s) { return same_solution(s.model, solution->model, centre); });
    if (same == solutions.end()) {
      solutions.push_back(*solution);
    } else if (better(*solution, *same)) {
      *same = *solution;
    }
  }
  if (solutions.empty()) return result;
  std::sort(solutions.begin(), solutions.end(), better);
  const Solution& best = solutions.front();
  // A solution is trusted only when it fits well, rests on enough lines and no other solution
  // matches as many.
  const std::size_t needed = static_cast<std::size_t>(std::max(4, degree + 3));
  if (best.matches.size() < needed || best.rms > kLargestGoodRms) return result;
  if (solutions.size() > 1 && solutions[1].matches.size() >= best.matches.size()) return result;

  // Lines kept for measuring: no other reference line close enough to blend with it, and no other
  // peak whose wing reaches into the window the line is measured in.
  const std::vector<ReferenceLine>& reference = neon_reference_lines();
  const double isolation = measuring_window / 2.0 + 1.5 * typical_width;
  std::vector<std::pair<double, std::size_t>> kept;  // (centre, match index)
  for (std::size_t m = 0; m < best.matches.size(); ++m) {
    const Peak& peak = peaks[best.matches[m].peak];
    const double wavelength = lines[best.matches[m].line];
    const double slope = std::abs(best.model.slope(peak.centre));
    const bool crowded_table = std::any_of(reference.begin(), reference.end(), [&](const ReferenceLine& other) {
      return other.wavelength != wavelength &&
             std::abs(other.wavelength - wavelength) / slope < std::max(1.5 * typical_width, 1.5);
    });
    const bool crowded_profile = std::any_of(all_peaks.begin(), all_peaks.end(), [&](const Peak& other) {
      return other.index != peak.index && std::abs(other.centre - peak.centre) < isolation &&
             other.prominence >= 0.05 * peak.prominence;
    });
    // The measuring window must lie on the profile.
    const bool at_edge = peak.centre - measuring_window / 2.0 < 1.0 ||
                         peak.centre + measuring_window / 2.0 > static_cast<double>(n) - 2.0;
    if (!crowded_table && !crowded_profile && !at_edge) kept.emplace_back(peak.centre, m);
  }
  std::sort(kept.begin(), kept.end());
  if (kept.size() < 2) return result;
  for (const auto& [column, m] : kept) {
    const Peak& peak = peaks[best.matches[m].peak];
    result.positions.push_back(static_cast<Eigen::Index>(std::lround(column)));
    result.prominences.push_back(peak.prominence);
    result.wavelengths.push_back(lines[best.matches[m].line]);
  }
  double smallest = std::numeric_limits<double>::infinity();
  const std::size_t s = result.positions.size();
  for (std::size_t i = 0; i < s; ++i) {
    const std::size_t next = std::min(i + 1, s - 1);
    const std::size_t previous = i == 0 ? 0 : i - 1;
    const double spread = static_cast<double>(result.positions[next] - result.positions[previous]);
    smallest = std::min(smallest, (i == 0 || i == s - 1) ? spread : spread / 2.0);
  }
  result.min_spacing = smallest;
  return result;
}

}  // namespace corvane
