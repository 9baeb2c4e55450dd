// Lamp lines named by their positions alone, for any dispersion and either direction of the axis:
// sub-pixel peaks, linear solutions voted for by pairs of strong peaks and pairs of reference
// lines, each refined into a polynomial with outlier rejection, and the best solution kept only
// when it is clearly the best and fits its lines within a fraction of a column.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "calibration/calibration.hpp"
#include "calibration/detail/lamp_peaks.hpp"
#include "core/least_squares.hpp"
#include "core/run_stop.hpp"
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

using Peak = calibration::detail::LampPeak;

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

// Peaks whose width is that of a single line: a blend is wider, a spike narrower. The typical
// width is the median of the 15 strongest peaks'.
std::vector<Peak> single_lines(const std::vector<Peak>& all_peaks, double& typical_width) {
  std::vector<Peak> by_strength = all_peaks;
  std::sort(by_strength.begin(), by_strength.end(),
            [](const Peak& a, const Peak& b) { return a.prominence > b.prominence; });
  std::vector<double> widths;
  for (std::size_t k = 0; k < std::min<std::size_t>(by_strength.size(), 15); ++k)
    widths.push_back(by_strength[k].width);
  typical_width = median(widths);
  std::vector<Peak> peaks;
  for (const Peak& peak : all_peaks) {
    if (peak.width <= 1.6 * typical_width && peak.width >= 0.4 * typical_width) peaks.push_back(peak);
  }
  return peaks;
}

// The best solution, when one is clearly the best: straight lines through pairs of anchor peaks and
// pairs of reference lines, scored by the lines they match, the best refined into polynomials.
std::optional<Solution> best_solution(const std::vector<Peak>& peaks, const std::vector<double>& lines, int degree,
                                      Eigen::Index n) {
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
  if (solutions.empty()) return std::nullopt;
  std::sort(solutions.begin(), solutions.end(), better);
  // A solution is trusted only when it fits well, rests on enough lines and no other solution
  // matches as many.
  const Solution& best = solutions.front();
  const std::size_t needed = static_cast<std::size_t>(std::max(4, degree + 3));
  if (best.matches.size() < needed || best.rms > kLargestGoodRms) return std::nullopt;
  if (solutions.size() > 1 && solutions[1].matches.size() >= best.matches.size()) return std::nullopt;
  return best;
}

// A neighbour ten times fainter moves a fitted centre by at most about a tenth of the line's sigma
// (r·d·exp(−d²/4σ²) at its worst distance d = √2σ), within what the fit tolerates.
constexpr double kFaintRatio = 10.0;
// Lines this close blend into one whose fitted centre is their strength-weighted wavelength; even
// a strength ratio three times off its listed value moves that by no more than 0.05 column.
constexpr double kBlendColumns = 0.2;

// The wavelength a line is measured at, or nothing when another reference line within `reach`
// columns could pull its fitted centre: one of unknown or incomparable strength, or one not ten
// times fainter beyond the blend distance. Lines within the blend distance, of strengths on the
// line's scale, count at their strength-weighted wavelength.
std::optional<double> measured_wavelength(const ReferenceLine& line, const std::vector<ReferenceLine>& reference,
                                          double columns_per_angstrom, double reach) {
  double weight = line.strength;
  double weighted = line.strength * line.wavelength;
  bool blend = false;
  for (const ReferenceLine& other : reference) {
    if (other.wavelength == line.wavelength && other.scale == line.scale) continue;
    const double apart = std::abs(other.wavelength - line.wavelength) * columns_per_angstrom;
    if (!(apart < reach)) continue;
    const bool comparable = line.scale != 0 && other.scale == line.scale && line.strength > 0.0;
    if (comparable && other.strength * kFaintRatio <= line.strength) continue;
    if (!comparable || apart > kBlendColumns) return std::nullopt;
    weight += other.strength;
    weighted += other.strength * other.wavelength;
    blend = true;
  }
  // A line alone keeps its listed wavelength exactly: the console prints it as the list gives it.
  return blend ? weighted / weight : line.wavelength;
}

// Whether get_line_pos, in the measuring window around the peak's whole column, finds the line where
// the peak is (within a quarter column) and as wide as a single line (within 30 %): a wing of a line
// no peak shows, such as a faint shoulder of a blend, pulls the fit or makes it fail.
bool measures_cleanly(const Profile& profile, const Peak& peak, double typical_width, double measuring_window) {
  try {
    const LinePositions measured =
        get_line_pos(profile, {static_cast<double>(std::lround(peak.centre))}, static_cast<int64_t>(measuring_window));
    return std::abs(measured.positions.front() - peak.centre) <= 0.25 &&
           std::abs(measured.fwhms.front() - typical_width) <= 0.3 * typical_width;
  } catch (const RunStop&) {
    return false;  // a fit that fails here would stop the run later
  }
}

}  // namespace

AutoCalibLines identify_lamp_lines(const Profile& profile, const std::vector<ReferenceLine>& reference, double w1,
                                   double w2, double input_threshold, int degree, double measuring_window) {
  AutoCalibLines result;
  const Eigen::Index n = profile.size();
  if (n < 10 || !profile.allFinite()) return result;
  std::vector<ReferenceLine> in_window;
  for (const ReferenceLine& line : reference) {
    if (line.wavelength >= w1 && line.wavelength <= w2) in_window.push_back(line);
  }
  std::vector<double> lines;
  for (const ReferenceLine& line : in_window) lines.push_back(line.wavelength);
  const std::vector<Peak> all_peaks = calibration::detail::detect_lamp_peaks(profile, input_threshold);
  if (all_peaks.size() < 3 || lines.size() < 3) return result;
  double typical_width = 0.0;
  const std::vector<Peak> peaks = single_lines(all_peaks, typical_width);
  if (peaks.size() < 3) return result;
  const std::optional<Solution> best = best_solution(peaks, lines, degree, n);
  if (!best) return result;

  // Lines kept for measuring: no reference line close enough to pull its centre, and no other peak
  // whose wing reaches into the window the line is measured in.
  // A peak's wing reaches 1.5 line widths from its centre; a blend's reaches further by half the
  // width it has beyond a single line's.
  const auto wing = [&](const Peak& other) {
    return 1.5 * typical_width + std::max(0.0, other.width - typical_width) / 2.0;
  };
  const double reach = std::max(1.5 * typical_width, 1.5);
  struct Kept {
    double centre = 0.0;
    const Peak* peak = nullptr;
    double wavelength = 0.0;
  };
  std::vector<Kept> kept;
  for (const Match& match : best->matches) {
    const Peak& peak = peaks[match.peak];
    const double slope = std::abs(best->model.slope(peak.centre));
    const std::optional<double> wavelength = measured_wavelength(in_window[match.line], reference, 1.0 / slope, reach);
    const bool crowded_profile = std::any_of(all_peaks.begin(), all_peaks.end(), [&](const Peak& other) {
      return other.index != peak.index && other.prominence >= 0.05 * peak.prominence &&
             std::abs(other.centre - peak.centre) - wing(other) < measuring_window / 2.0;
    });
    // The measuring window must lie on the profile.
    const bool at_edge = peak.centre - measuring_window / 2.0 < 1.0 ||
                         peak.centre + measuring_window / 2.0 > static_cast<double>(n) - 2.0;
    if (wavelength && !crowded_profile && !at_edge && measures_cleanly(profile, peak, typical_width, measuring_window))
      kept.push_back({peak.centre, &peak, *wavelength});
  }
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.centre < b.centre; });
  if (kept.size() < 2) return result;
  for (const Kept& line : kept) {
    result.positions.push_back(static_cast<Eigen::Index>(std::lround(line.centre)));
    result.prominences.push_back(line.peak->prominence);
    result.wavelengths.push_back(line.wavelength);
    // The free columns around the line: up to the wing of the nearest peak that matters, or the end.
    double clearance = std::min(line.centre, static_cast<double>(n - 1) - line.centre);
    for (const Peak& other : all_peaks) {
      if (other.index != line.peak->index && other.prominence >= 0.05 * line.peak->prominence)
        clearance = std::min(clearance, std::abs(other.centre - line.centre) - wing(other));
    }
    result.clearances.push_back(clearance);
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
