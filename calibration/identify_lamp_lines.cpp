// Lamp lines named by their positions alone, for any dispersion, straight or curved, and either
// direction of the axis:
//   1. peaks with sub-pixel centres; spikes narrower than a line (hot pixels, cosmic rays) refused;
//   2. local patterns: three neighbouring strong peaks matched to three reference lines give a
//      straight line that holds near them (not across the whole detector);
//   3. each promising pattern grown outwards into a polynomial whose degree rises with the span it
//      covers, matching peaks to lines as it goes, with outlier rejection; scored by the lines it
//      matches over the whole range;
//   4. the best solution kept only when it is clearly the best, fits within a fraction of a column,
//      explains most strong peaks and matches a fair share of the lines expected in its range;
//   5. every matched line measured by a Gaussian fit, jointly with the peaks and listed lines near
//      enough to pull it; lines measured far less surely than the others, lines that do not follow
//      from their neighbours nearer the middle and lone lines beyond a wide gap left out, and the
//      polynomial refitted on those centres with outlier rejection.

#include <Eigen/Cholesky>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "calibration/calibration.hpp"
#include "calibration/detail/lamp_peaks.hpp"
#include "core/least_squares.hpp"
#include "core/statistics.hpp"
#include "core/constants.hpp"

namespace corvane {

namespace {

constexpr double kLowestDispersion = 0.1;    // Å per column, in magnitude
constexpr double kHighestDispersion = 25.0;  // Å per column, in magnitude
constexpr std::size_t kAnchorPeaks = 24;     // the strongest peaks whose patterns propose solutions
constexpr std::size_t kGrownSeeds = 150;     // patterns grown into solutions
constexpr std::size_t kSeedsPerPattern = 4;  // readings of one pattern worth growing
constexpr double kPatternTolerance = 0.6;    // columns: a middle peak of a pattern on its line
constexpr double kLargestGoodRms = 0.3;      // columns: a solution fitting worse than this is not trusted
constexpr int kHighestDegree = 3;            // a curved dispersion needs a cubic across a detector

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
  [[nodiscard]] double slope(double x) const { return at(x + 0.5) - at(x - 0.5); }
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

// The reference line nearest to λ, as an index, or lines.size() when the list is empty.
std::size_t nearest_line(const std::vector<double>& lines, double wavelength) {
  const auto upper = std::lower_bound(lines.begin(), lines.end(), wavelength);
  if (upper == lines.end()) return lines.empty() ? 0 : lines.size() - 1;
  if (upper == lines.begin()) return 0;
  return (*upper - wavelength < wavelength - *(upper - 1)) ? static_cast<std::size_t>(upper - lines.begin())
                                                           : static_cast<std::size_t>(upper - lines.begin() - 1);
}

// Each peak with centre in [from, to] on the nearest reference line within `tolerance` columns of the
// model (`outer_tolerance` outside [inner_from, inner_to]); a line claimed by several peaks goes to
// the closest. Sorted by line.
std::vector<Match> match_lines(const Model& model, const std::vector<Peak>& peaks, const std::vector<double>& lines,
                               double from, double to, double inner_from, double inner_to, double tolerance,
                               double outer_tolerance) {
  std::vector<Match> matches;
  if (lines.empty()) return matches;
  for (std::size_t p = 0; p < peaks.size(); ++p) {
    const double x = peaks[p].centre;
    if (x < from || x > to) continue;
    const double slope = std::abs(model.slope(x));
    if (!(slope > 0.0)) continue;
    const double predicted = model.at(x);
    const std::size_t best = nearest_line(lines, predicted);
    const double residual = (predicted - lines[best]) / slope;
    const double reach = (x >= inner_from && x <= inner_to) ? tolerance : outer_tolerance;
    if (std::abs(residual) <= reach) matches.push_back({p, best, residual});
  }
  std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    return a.line != b.line ? a.line < b.line : std::abs(a.residual) < std::abs(b.residual);
  });
  matches.erase(
      std::unique(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.line == b.line; }),
      matches.end());
  return matches;
}

double robust_spread(const std::vector<Match>& matches) {
  std::vector<double> sizes;
  for (const Match& m : matches) sizes.push_back(std::abs(m.residual));
  return sizes.empty() ? 0.0 : 1.4826 * median(sizes);
}

double rms_of(const std::vector<Match>& matches) {
  double sum = 0.0;
  for (const Match& m : matches) sum += m.residual * m.residual;
  return matches.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(matches.size()));
}

// The degree the matched lines support: a straight line over a short span or few lines, a cubic
// only over most of the detector with enough lines to spare.
int supported_degree(const std::vector<Match>& matches, const std::vector<Peak>& peaks, Eigen::Index n, int highest) {
  if (matches.empty()) return 1;
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (const Match& m : matches) {
    lo = std::min(lo, peaks[m.peak].centre);
    hi = std::max(hi, peaks[m.peak].centre);
  }
  const double span = (hi - lo) / static_cast<double>(n);
  const std::size_t count = matches.size();
  int degree = 1;
  if (span > 0.3 && count >= 6) degree = 2;
  if (span > 0.55 && count >= 10) degree = 3;
  return std::min(degree, highest);
}

struct Solution {
  Model model;
  std::vector<Match> matches;
  double rms = 0.0;  // columns
};

// Fits the model of `degree` to the matches, then leaves out those beyond three robust spreads (at
// least `floor` columns) and fits again. Nothing when too few lines remain.
std::optional<Model> fit_rejecting(std::vector<Match>& matches, const std::vector<Peak>& peaks,
                                   const std::vector<double>& lines, int degree, double centre, double scale,
                                   double floor) {
  for (int pass = 0; pass < 3; ++pass) {
    if (static_cast<int>(matches.size()) < degree + 2) return std::nullopt;
    std::vector<double> x, y;
    for (const Match& m : matches) {
      x.push_back(peaks[m.peak].centre);
      y.push_back(lines[m.line]);
    }
    const std::optional<Model> model = fit_model(x, y, degree, centre, scale);
    if (!model) return std::nullopt;
    for (Match& m : matches) {
      const double xc = peaks[m.peak].centre;
      m.residual = (model->at(xc) - lines[m.line]) / std::abs(model->slope(xc));
    }
    const double limit = std::max(3.0 * robust_spread(matches), floor);
    const auto before = matches.size();
    std::erase_if(matches, [&](const Match& m) { return std::abs(m.residual) > limit; });
    if (matches.size() == before) return model;
  }
  return std::nullopt;
}

// The wavelength at x and dλ/dx there from the matched lines nearest to x: between matched lines a
// parabola through the six nearest, beyond them a straight line through the three nearest (a
// parabola's extrapolation runs away), so that a curved dispersion is followed.
std::optional<std::pair<double, double>> local_prediction(const std::vector<std::pair<double, double>>& matched,
                                                          double x) {
  std::vector<std::pair<double, double>> nearest = matched;
  const bool inside = std::any_of(matched.begin(), matched.end(), [&](const auto& p) { return p.first < x; }) &&
                      std::any_of(matched.begin(), matched.end(), [&](const auto& p) { return p.first > x; });
  const std::size_t k = std::min<std::size_t>(nearest.size(), inside ? 6 : 3);
  std::partial_sort(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(k), nearest.end(),
                    [&](const auto& a, const auto& b) { return std::abs(a.first - x) < std::abs(b.first - x); });
  nearest.resize(k);
  const int degree = k >= 5 ? 2 : 1;
  if (static_cast<int>(k) < degree + 1) return std::nullopt;
  std::vector<double> xs, ys;
  double spread = 0.0;
  for (const auto& [column, wavelength] : nearest) {
    xs.push_back(column);
    ys.push_back(wavelength);
    spread = std::max(spread, std::abs(column - x));
  }
  const std::optional<Model> model = fit_model(xs, ys, degree, x, std::max(spread, 1.0));
  if (!model) return std::nullopt;
  return std::pair{model->at(x), model->slope(x)};
}

// A local pattern grown over the whole profile: the peaks nearest to the lines already matched
// named first, each from its matched neighbours (never from a polynomial extrapolated across the
// detector); then one polynomial, of the degree its span supports, fitted with outlier rejection
// and matched once more over the whole profile.
std::optional<Solution> grow(const Model& start, double lo, double hi, const std::vector<Peak>& peaks,
                             const std::vector<double>& lines, Eigen::Index n) {
  const double last = static_cast<double>(n - 1);
  std::vector<Match> matches = match_lines(start, peaks, lines, lo - 0.5, hi + 0.5, lo, hi, kPatternTolerance,
                                           kPatternTolerance);
  if (matches.size() < 3) return std::nullopt;
  std::vector<bool> used_peak(peaks.size(), false);
  std::vector<bool> used_line(lines.size(), false);
  std::vector<std::pair<double, double>> matched;
  for (const Match& m : matches) {
    used_peak[m.peak] = true;
    used_line[m.line] = true;
    matched.emplace_back(peaks[m.peak].centre, lines[m.line]);
  }
  std::vector<std::size_t> order;
  for (std::size_t p = 0; p < peaks.size(); ++p)
    if (!used_peak[p]) order.push_back(p);
  const auto distance = [&](std::size_t p) {
    const double x = peaks[p].centre;
    return x < lo ? lo - x : (x > hi ? x - hi : 0.0);
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return distance(a) < distance(b); });
  const double centre = start.centre;
  const double scale = start.scale;
  std::optional<Model> global;  // refitted as lines are added, for the peaks far from every match
  for (const std::size_t p : order) {
    const double x = peaks[p].centre;
    double gap = std::numeric_limits<double>::infinity();
    double first = std::numeric_limits<double>::infinity();
    double last_matched = -first;
    for (const auto& point : matched) {
      gap = std::min(gap, std::abs(point.first - x));
      first = std::min(first, point.first);
      last_matched = std::max(last_matched, point.first);
    }
    std::optional<std::pair<double, double>> predicted;
    if (gap > 0.04 * static_cast<double>(n) && (x < first || x > last_matched)) {
      std::vector<double> xs, ys;
      for (const auto& point : matched) {
        xs.push_back(point.first);
        ys.push_back(point.second);
      }
      const double span = (last_matched - first) / static_cast<double>(n);
      const int degree = span > 0.55 && matched.size() >= 10 ? 3 : (span > 0.3 && matched.size() >= 6 ? 2 : 1);
      global = fit_model(xs, ys, degree, centre, scale);
      if (global) predicted = std::pair{global->at(x), global->slope(x)};
    } else {
      predicted = local_prediction(matched, x);
    }
    if (!predicted || !(std::abs(predicted->second) > 0.0)) continue;
    const std::size_t line = nearest_line(lines, predicted->first);
    const double tolerance = std::min(1.5, kPatternTolerance + gap / 150.0);
    if (used_line[line] || std::abs(lines[line] - predicted->first) / std::abs(predicted->second) > tolerance) continue;
    used_line[line] = true;
    matches.push_back({p, line, 0.0});
    matched.emplace_back(x, lines[line]);
  }
  std::optional<Model> model =
      fit_rejecting(matches, peaks, lines, supported_degree(matches, peaks, n, kHighestDegree), centre, scale, 0.3);
  if (!model) return std::nullopt;
  // The whole profile at a tolerance set by the fit.
  for (int pass = 0; pass < 2; ++pass) {
    const double tolerance = std::clamp(3.0 * robust_spread(matches), 0.3, kPatternTolerance);
    matches = match_lines(*model, peaks, lines, 0.0, last, 0.0, last, tolerance, tolerance);
    model = fit_rejecting(matches, peaks, lines, supported_degree(matches, peaks, n, kHighestDegree), centre, scale,
                          0.3);
    if (!model) return std::nullopt;
  }
  return Solution{*model, matches, rms_of(matches)};
}

// Whether solution a is better than b: more lines, then a smaller RMS.
bool better(const Solution& a, const Solution& b) {
  return a.matches.size() != b.matches.size() ? a.matches.size() > b.matches.size() : a.rms < b.rms;
}

// Two solutions are the same when they put five columns across the profile on the same wavelengths
// within two columns.
bool same_solution(const Model& a, const Model& b, Eigen::Index n) {
  for (int k = 0; k <= 4; ++k) {
    const double x = static_cast<double>(n - 1) * k / 4.0;
    const double slope = std::abs(a.slope(x));
    if (!(std::abs(a.at(x) - b.at(x)) < 2.0 * slope)) return false;
  }
  return true;
}

// A straight line through two peaks on two lines, as a model in the reduced column.
Model line_through(double x1, double l1, double x2, double l2, double centre, double scale) {
  const double slope = (l2 - l1) / (x2 - x1);
  Model model;
  model.centre = centre;
  model.scale = scale;
  model.coefficients = {slope * scale, l1 + slope * (centre - x1)};
  return model;
}

struct Seed {
  Model model;
  double lo = 0.0;
  double hi = 0.0;
  std::size_t count = 0;  // peaks matched near the pattern
};

// Patterns of three or four neighbouring anchors: the outer two on any pair of lines that gives a
// dispersion in range, the inner ones on lines of their own; each such straight line is a seed,
// scored by the peaks it matches within a few spans of the pattern.
std::vector<Seed> pattern_seeds(const std::vector<Peak>& anchors, const std::vector<Peak>& peaks,
                                const std::vector<double>& lines, double centre, double scale) {
  std::vector<Seed> seeds;
  std::vector<Seed> pattern;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    for (std::size_t k = i + 2; k <= i + 3 && k < anchors.size(); ++k) {
      const double xi = anchors[i].centre;
      const double xk = anchors[k].centre;
      const double dx = xk - xi;
      for (std::size_t a = 0; a < lines.size(); ++a) {
        for (std::size_t c = 0; c < lines.size(); ++c) {
          if (a == c) continue;
          const double b = (lines[c] - lines[a]) / dx;
          if (std::abs(b) < kLowestDispersion || std::abs(b) > kHighestDispersion) continue;
          bool inner = true;
          for (std::size_t j = i + 1; j < k && inner; ++j) {
            const double predicted = lines[a] + b * (anchors[j].centre - xi);
            const std::size_t near = nearest_line(lines, predicted);
            inner = near != a && near != c && std::abs(lines[near] - predicted) <= kPatternTolerance * std::abs(b);
          }
          if (!inner) continue;
          Seed seed;
          seed.model = line_through(xi, lines[a], xk, lines[c], centre, scale);
          seed.lo = xi;
          seed.hi = xk;
          const double reach = std::max(2.0 * dx, 0.1 * 2.0 * scale);
          seed.count = match_lines(seed.model, peaks, lines, xi - reach, xk + reach, xi, xk, 1.0, 1.0).size();
          pattern.push_back(seed);
        }
      }
      // The best few readings of each pattern, so that every part of the profile proposes some.
      std::stable_sort(pattern.begin(), pattern.end(), [](const Seed& a, const Seed& b) { return a.count > b.count; });
      if (pattern.size() > kSeedsPerPattern) pattern.resize(kSeedsPerPattern);
      seeds.insert(seeds.end(), pattern.begin(), pattern.end());
      pattern.clear();
    }
  }
  std::stable_sort(seeds.begin(), seeds.end(), [](const Seed& a, const Seed& b) { return a.count > b.count; });
  return seeds;
}

// Peaks whose width is that of a line: a spike (a hot pixel, a cosmic ray) is narrower, a blend of
// several lines wider. The line width is the median of the 15 strongest peaks'.
double typical_width_of(const std::vector<Peak>& all_peaks) {
  std::vector<Peak> by_strength = all_peaks;
  std::sort(by_strength.begin(), by_strength.end(),
            [](const Peak& a, const Peak& b) { return a.prominence > b.prominence; });
  std::vector<double> widths;
  for (std::size_t k = 0; k < by_strength.size() && widths.size() < 15; ++k) {
    // Spikes among the strongest must not narrow the line width.
    if (by_strength[k].width >= 1.5) widths.push_back(by_strength[k].width);
  }
  return widths.empty() ? 0.0 : median(widths);
}

// ---------------------------------------------------------------- joint line fits

// A component of a joint fit: a detected peak with a centre of its own, or a listed line no peak
// shows, at a fixed offset from the fitted line.
struct Component {
  double centre = 0.0;  // start (free) or offset from the line (tied)
  bool tied = false;
};

struct JointFit {
  double centre = 0.0;
  double sigma = 0.0;
  double centre_error = 0.0;  // columns, one standard error
  std::vector<double> amplitudes;
  bool ok = false;
};

// Gaussians of one width over a straight background, fitted to profile[first .. last]: component 0
// is the line. The centres and the width are fitted by Levenberg-Marquardt, the amplitudes and the
// background by linear least squares at each step.
JointFit fit_components(const Profile& profile, Eigen::Index first, Eigen::Index last,
                        const std::vector<Component>& components, double sigma0) {
  JointFit result;
  const Eigen::Index m = last - first + 1;
  const auto k = static_cast<Eigen::Index>(components.size());
  std::vector<std::size_t> free_index;
  for (std::size_t c = 0; c < components.size(); ++c)
    if (!components[c].tied) free_index.push_back(c);
  const auto q = static_cast<Eigen::Index>(free_index.size()) + 1;  // centres and log σ
  if (m < k + 2 + q + 2) return result;
  const double middle = 0.5 * static_cast<double>(first + last);
  Eigen::VectorXd y(m);
  for (Eigen::Index i = 0; i < m; ++i) y[i] = profile[first + i];

  struct Evaluation {
    Eigen::VectorXd residual;
    Eigen::VectorXd linear;
    bool ok = false;
  };
  const auto evaluate = [&](const Eigen::VectorXd& theta) {
    Evaluation e;
    const double sigma = std::exp(theta[q - 1]);
    Eigen::MatrixXd design(m, k + 2);
    for (Eigen::Index i = 0; i < m; ++i) {
      const double x = static_cast<double>(first + i);
      design(i, 0) = 1.0;
      design(i, 1) = x - middle;
      for (Eigen::Index c = 0; c < k; ++c) {
        const Component& comp = components[static_cast<std::size_t>(c)];
        const double mu = comp.tied ? theta[0] + comp.centre : theta[0];
        double centre = mu;
        if (!comp.tied && c > 0) {
          const auto at = std::find(free_index.begin(), free_index.end(), static_cast<std::size_t>(c));
          centre = theta[at - free_index.begin()];
        }
        const double u = (x - centre) / sigma;
        design(i, c + 2) = std::exp(-0.5 * u * u);
      }
    }
    const LeastSquaresVector solution = solve_least_squares(design, y);
    if (solution.rank < k + 2 || !solution.solution.allFinite()) return e;
    e.linear = solution.solution;
    e.residual = y - design * solution.solution;
    e.ok = true;
    return e;
  };

  Eigen::VectorXd theta(q);
  for (Eigen::Index f = 0; f + 1 < q; ++f) theta[f] = components[free_index[static_cast<std::size_t>(f)]].centre;
  theta[q - 1] = std::log(sigma0);
  Evaluation current = evaluate(theta);
  if (!current.ok) return result;
  double lambda = 1e-3;
  Eigen::MatrixXd jacobian(m, q);
  for (int iteration = 0; iteration < 50; ++iteration) {
    for (Eigen::Index p = 0; p < q; ++p) {
      Eigen::VectorXd step = theta;
      const double h = 1e-4;
      step[p] += h;
      const Evaluation moved = evaluate(step);
      if (!moved.ok) return result;
      jacobian.col(p) = (moved.residual - current.residual) / h;
    }
    const Eigen::MatrixXd normal = jacobian.transpose() * jacobian;
    const Eigen::VectorXd gradient = jacobian.transpose() * current.residual;
    bool improved = false;
    for (int tries = 0; tries < 10 && !improved; ++tries) {
      Eigen::MatrixXd damped = normal;
      damped.diagonal() += lambda * normal.diagonal().cwiseMax(1e-12);
      const Eigen::VectorXd delta = -damped.ldlt().solve(gradient);
      if (!delta.allFinite()) return result;
      const Eigen::VectorXd trial = theta + delta;
      const Evaluation next = evaluate(trial);
      if (next.ok && next.residual.squaredNorm() < current.residual.squaredNorm()) {
        const double gain = current.residual.squaredNorm() - next.residual.squaredNorm();
        theta = trial;
        current = next;
        lambda = std::max(lambda / 3.0, 1e-9);
        improved = true;
        if (gain < 1e-10 * current.residual.squaredNorm() && delta.cwiseAbs().maxCoeff() < 1e-5) iteration = 1000;
      } else {
        lambda *= 4.0;
      }
    }
    if (!improved) break;
  }
  // Standard error of the line's centre from the curvature of the sum of squares.
  for (Eigen::Index p = 0; p < q; ++p) {
    Eigen::VectorXd step = theta;
    step[p] += 1e-4;
    const Evaluation moved = evaluate(step);
    if (!moved.ok) return result;
    jacobian.col(p) = (moved.residual - current.residual) / 1e-4;
  }
  const Eigen::Index dof = std::max<Eigen::Index>(1, m - k - 2 - q);
  const double variance = current.residual.squaredNorm() / static_cast<double>(dof);
  const Eigen::MatrixXd normal = jacobian.transpose() * jacobian;
  const Eigen::MatrixXd covariance = normal.ldlt().solve(Eigen::MatrixXd::Identity(q, q)) * variance;
  result.centre = theta[0];
  result.sigma = std::exp(theta[q - 1]);
  result.centre_error = std::sqrt(std::max(0.0, covariance(0, 0)));
  for (Eigen::Index c = 0; c < k; ++c) result.amplitudes.push_back(current.linear[c + 2]);
  result.ok = std::isfinite(result.centre) && std::isfinite(result.centre_error) && covariance.allFinite();
  return result;
}

struct Measured {
  double centre = 0.0;
  double fwhm = 0.0;
  double error = 0.0;  // standard error of the centre, columns
};

// The line of peak `line_peak`, named `wavelength`, measured jointly with the peaks whose wings reach
// its window and the listed lines (`neighbours`: wavelength and strength relative to the line's)
// that lie within a line width of it; nothing when the fit fails, does not separate a neighbour,
// moves the line off its peak or finds it of another width than a line.
std::optional<Measured> measure_line(const Profile& profile, const std::vector<Peak>& all_peaks, const Peak& line_peak,
                                     const Model& model, double wavelength,
                                     const std::vector<std::pair<double, double>>& neighbours, double typical_width) {
  const double sigma0 = typical_width / kFittedFwhmPerSigma;
  const double half = std::max(4.0, std::round(2.5 * sigma0));
  const double slope = model.slope(line_peak.centre);
  const double centre = line_peak.centre;
  std::vector<Component> components = {{centre, false}};
  double lo = centre - half;
  double hi = centre + half;
  // Peaks whose wings reach the window join the fit, with the room their own wings need.
  for (int chain = 0; chain < 2; ++chain) {
    for (const Peak& other : all_peaks) {
      if (other.index == line_peak.index || other.prominence < 0.02 * line_peak.prominence) continue;
      const bool present = std::any_of(components.begin(), components.end(), [&](const Component& c) {
        return !c.tied && std::abs(c.centre - other.centre) < 0.25;
      });
      if (present) continue;
      const double wing = 2.5 * std::max(sigma0, other.width / kFittedFwhmPerSigma);
      if (other.centre + wing < lo || other.centre - wing > hi) continue;
      if (components.size() >= 4) return std::nullopt;
      components.push_back({other.centre, false});
      lo = std::min(lo, other.centre - half);
      hi = std::max(hi, other.centre + half);
    }
  }
  // Listed lines within a line width that no peak shows: tied to the line by the dispersion.
  double weight = 0.0;
  double pull = 0.0;
  for (const auto& [other, relative] : neighbours) {
    const double offset = (other - wavelength) / slope;
    if (std::abs(offset) >= typical_width) continue;
    const bool shown = std::any_of(components.begin() + 1, components.end(), [&](const Component& c) {
      return std::abs(c.centre - (centre + offset)) < 0.5 * typical_width;
    });
    if (shown || relative < 0.03) continue;
    if (std::abs(offset) < 0.35 * typical_width) {
      if (relative >= 0.1) return std::nullopt;  // one peak: the two cannot be told apart
      continue;                                  // too faint to move it
    }
    components.push_back({offset, true});
    weight += relative;
    pull += relative * offset;
    lo = std::min(lo, centre + offset - half);
    hi = std::max(hi, centre + offset + half);
  }
  // A blend's peak lies at the strength-weighted mean of its lines: the line starts where the
  // listed strengths put it.
  components.front().centre = centre - pull / (1.0 + weight);
  const Eigen::Index first = std::max<Eigen::Index>(0, static_cast<Eigen::Index>(std::floor(lo)));
  const Eigen::Index last = std::min<Eigen::Index>(profile.size() - 1, static_cast<Eigen::Index>(std::ceil(hi)));
  JointFit fit = fit_components(profile, first, last, components, sigma0);
  // A tied line the fit finds absent (negative) is left out and the fit repeated.
  for (int again = 0; again < 2 && fit.ok; ++again) {
    bool dropped = false;
    for (std::size_t c = components.size(); c-- > 1;) {
      if (components[c].tied && fit.amplitudes[c] < 0.0) {
        components.erase(components.begin() + static_cast<std::ptrdiff_t>(c));
        dropped = true;
      }
    }
    if (!dropped) break;
    fit = fit_components(profile, first, last, components, sigma0);
  }
  // Tied lines that leave the line narrower than a line took its wing (a skewed profile), not a
  // line of their own: the line is measured alone, as the lines without a listed neighbour are.
  const bool tied = std::any_of(components.begin(), components.end(), [](const Component& c) { return c.tied; });
  if (fit.ok && tied && kFittedFwhmPerSigma * fit.sigma < 0.85 * typical_width) {
    std::erase_if(components, [](const Component& c) { return c.tied; });
    components.front().centre = centre;
    fit = fit_components(profile, first, last, components, sigma0);
  }
  const double fwhm = kFittedFwhmPerSigma * fit.sigma;
  if (!fit.ok || !(fit.amplitudes.front() > 0.0)) return std::nullopt;
  if (std::abs(fit.centre - components.front().centre) > 0.75 || fit.centre_error > 0.5) return std::nullopt;
  if (fwhm < 0.6 * typical_width || fwhm > 1.6 * typical_width) return std::nullopt;
  return Measured{fit.centre, fwhm, fit.centre_error};
}

}  // namespace

AutoCalibLines identify_lamp_lines(const Profile& profile, const std::vector<ReferenceLine>& reference, double w1,
                                   double w2, double input_threshold, int degree) {
  AutoCalibLines result;
  const Eigen::Index n = profile.size();
  if (n < 10 || !profile.allFinite()) return result;
  std::vector<ReferenceLine> in_window;
  for (const ReferenceLine& line : reference) {
    if (line.wavelength >= w1 && line.wavelength <= w2) in_window.push_back(line);
  }
  std::vector<double> lines;
  for (const ReferenceLine& line : in_window) lines.push_back(line.wavelength);
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  const std::vector<Peak> all_peaks = calibration::detail::detect_lamp_peaks(profile, input_threshold);
  if (all_peaks.size() < 3 || lines.size() < 3) return result;
  const double typical_width = typical_width_of(all_peaks);
  if (!(typical_width > 0.0)) return result;
  // Lines for the search: as wide as a line; spikes never, blends of two lines only once named,
  // broad features never.
  std::vector<Peak> peaks;
  std::vector<Peak> measurable;
  for (const Peak& peak : all_peaks) {
    if (peak.width < 0.5 * typical_width || peak.width > 2.0 * typical_width) continue;
    measurable.push_back(peak);
    if (peak.width <= 1.6 * typical_width) peaks.push_back(peak);
  }
  if (peaks.size() < 3) return result;

  const double centre = static_cast<double>(n - 1) / 2.0;
  const double scale = static_cast<double>(n) / 2.0;
  std::vector<Peak> anchors = peaks;
  std::sort(anchors.begin(), anchors.end(), [](const Peak& a, const Peak& b) { return a.prominence > b.prominence; });
  anchors.resize(std::min(anchors.size(), kAnchorPeaks));
  std::vector<Peak> strongest = anchors;
  std::sort(anchors.begin(), anchors.end(), [](const Peak& a, const Peak& b) { return a.centre < b.centre; });

  const std::vector<Seed> seeds = pattern_seeds(anchors, peaks, lines, centre, scale);
  std::vector<Solution> solutions;
  std::size_t grown = 0;
  for (const Seed& seed : seeds) {
    if (grown >= kGrownSeeds) break;
    // A seed that an existing solution already explains adds nothing.
    const bool known = std::any_of(solutions.begin(), solutions.end(), [&](const Solution& s) {
      const double mid = 0.5 * (seed.lo + seed.hi);
      return std::abs(s.model.at(mid) - seed.model.at(mid)) < std::abs(seed.model.slope(mid)) &&
             std::abs(s.model.slope(mid) / seed.model.slope(mid) - 1.0) < 0.03;
    });
    if (known) continue;
    ++grown;
    const std::optional<Solution> solution = grow(seed.model, seed.lo, seed.hi, peaks, lines, n);
    if (!solution) continue;
    const auto same = std::find_if(solutions.begin(), solutions.end(),
                                   [&](const Solution& s) { return same_solution(s.model, solution->model, n); });
    if (same == solutions.end()) {
      solutions.push_back(*solution);
    } else if (better(*solution, *same)) {
      *same = *solution;
    }
  }
  if (solutions.empty()) return result;
  std::sort(solutions.begin(), solutions.end(), better);
  const Solution& best = solutions.front();
  // The self-check: enough lines, a good fit, clearly ahead of any other solution, most strong
  // peaks explained, a quarter of the measured lines its range holds matched and a sixth of all.
  const std::size_t count = best.matches.size();
  const auto needed = static_cast<std::size_t>(std::max(5, degree + 3));
  if (count < needed || best.rms > kLargestGoodRms) return result;
  // Another solution is a rival when it names most of its peaks otherwise; a rival nearly as good
  // makes the identification ambiguous. A variant (most of its peaks named alike) nearly as good
  // leaves the peaks the two name differently unnamed.
  std::vector<Eigen::Index> disputed;
  for (std::size_t s = 1; s < solutions.size(); ++s) {
    const Solution& other = solutions[s];
    std::size_t shared = 0;
    for (const Match& m : other.matches) {
      shared += static_cast<std::size_t>(std::count_if(best.matches.begin(), best.matches.end(), [&](const Match& b) {
        return b.peak == m.peak && b.line == m.line;
      }));
    }
    if (2 * shared < other.matches.size()) {
      if (other.matches.size() + std::max<std::size_t>(3, count / 5) > count) return result;
    } else if (other.matches.size() * 100 >= count * 85) {
      for (const Match& m : other.matches) {
        const bool alike = std::any_of(best.matches.begin(), best.matches.end(),
                                       [&](const Match& b) { return b.peak == m.peak && b.line == m.line; });
        if (!alike) disputed.push_back(peaks[m.peak].index);
      }
    }
  }
  std::size_t explained = 0;
  const std::size_t strong = std::min<std::size_t>(strongest.size(), 10);
  for (std::size_t s = 0; s < strong; ++s) {
    const bool named = std::any_of(best.matches.begin(), best.matches.end(),
                                   [&](const Match& m) { return peaks[m.peak].index == strongest[s].index; });
    if (named) ++explained;
  }
  if (2 * explained < strong) return result;
  const double at_first = best.model.at(0.0);
  const double at_last = best.model.at(static_cast<double>(n - 1));
  // The lines a lamp shows: those whose strength was measured (a default strength marks a line
  // not seen, or not looked for).
  const auto expected = static_cast<std::size_t>(std::count_if(in_window.begin(), in_window.end(), [&](const ReferenceLine& l) {
    return l.scale != 0 && l.wavelength >= std::min(at_first, at_last) && l.wavelength <= std::max(at_first, at_last);
  }));
  const auto listed = static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](double l) {
    return l >= std::min(at_first, at_last) && l <= std::max(at_first, at_last);
  }));
  if (4 * count < expected || 6 * count < listed) return result;

  // Every peak that can be measured, named from the solution, then measured jointly with what lies
  // near it; the polynomial refitted on the measured centres, the lines it does not hold left out.
  const double tolerance = std::clamp(3.0 * robust_spread(best.matches), 0.3, kPatternTolerance);
  const double last = static_cast<double>(n - 1);
  // A blend's peak lies between its lines: its reach grows by the width it has beyond a line's.
  std::vector<Match> named;
  for (std::size_t p = 0; p < measurable.size(); ++p) {
    const Peak& peak = measurable[p];
    const double reach = tolerance + std::clamp(peak.width - typical_width, 0.0, 0.5 * typical_width);
    const std::vector<Match> one = match_lines(best.model, {peak}, lines, 0.0, last, 0.0, last, reach, reach);
    if (!one.empty()) named.push_back({p, one.front().line, one.front().residual});
  }
  std::sort(named.begin(), named.end(), [](const Match& a, const Match& b) {
    return a.line != b.line ? a.line < b.line : std::abs(a.residual) < std::abs(b.residual);
  });
  named.erase(std::unique(named.begin(), named.end(), [](const Match& a, const Match& b) { return a.line == b.line; }),
              named.end());
  struct Kept {
    const Peak* peak = nullptr;
    double wavelength = 0.0;
    Measured measured;
  };
  std::vector<Kept> kept;
  for (const Match& match : named) {
    const Peak& peak = measurable[match.peak];
    if (std::find(disputed.begin(), disputed.end(), peak.index) != disputed.end()) continue;
    const double wavelength = lines[match.line];
    double strength = 0.0;
    for (const ReferenceLine& line : in_window)
      if (line.wavelength == wavelength) strength = std::max(strength, line.strength);
    std::vector<std::pair<double, double>> neighbours;
    for (const ReferenceLine& other : reference) {
      if (other.wavelength == wavelength) continue;
      if (std::abs(other.wavelength - wavelength) > 3.0 * typical_width * std::abs(best.model.slope(peak.centre)))
        continue;
      neighbours.emplace_back(other.wavelength, strength > 0.0 ? other.strength / strength : 1.0);
    }
    const std::optional<Measured> measured =
        measure_line(profile, all_peaks, peak, best.model, wavelength, neighbours, typical_width);
    if (measured) kept.push_back({&peak, wavelength, *measured});
  }
  // Lines measured far less surely than the others (a faint line, a wing the fit does not hold)
  // would only pull the polynomial.
  if (!kept.empty()) {
    std::vector<double> errors;
    for (const Kept& k : kept) errors.push_back(k.measured.error);
    const double usual = median(errors);
    std::erase_if(kept, [&](const Kept& k) { return k.measured.error > std::max(2.5 * usual, 0.12); });
  }
  // Outlier rejection on the measured centres; false when too few lines are left to fit.
  const auto reject_outliers = [&] {
    for (std::size_t pass = 0; pass <= kept.size(); ++pass) {
      const auto fit_degree = std::min<int>(kHighestDegree, static_cast<int>(kept.size()) - 3);
      if (fit_degree < 1) return false;
      std::vector<double> x, y;
      for (const Kept& k : kept) {
        x.push_back(k.measured.centre);
        y.push_back(k.wavelength);
      }
      const std::optional<Model> model = fit_model(x, y, fit_degree, centre, scale);
      if (!model) return false;
      std::vector<double> sizes;
      for (const Kept& k : kept)
        sizes.push_back(std::abs((model->at(k.measured.centre) - k.wavelength) / model->slope(k.measured.centre)));
      const double limit = std::max(3.0 * 1.4826 * median(sizes), 0.25);
      // The worst line only: a line far off bends the polynomial, and good lines near it then miss too.
      const auto worst = static_cast<std::size_t>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
      if (sizes[worst] <= limit) break;
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(worst));
    }
    return true;
  };
  if (!reject_outliers()) return result;
  // Each line must follow from its neighbours nearer the middle: a polynomial free to bend through
  // a sparse end names its lines whatever they are, and a wrong family of lines there agrees with
  // itself. From the four lines about the middle outwards, each line is predicted by the straight
  // line through the accepted lines next to it on the middle's side, and left out when it
  // misses by more than a column and 1.5 % of its distance to them.
  std::sort(kept.begin(), kept.end(),
            [](const Kept& a, const Kept& b) { return a.measured.centre < b.measured.centre; });
  if (kept.size() >= 5) {
    const std::size_t middle = kept.size() / 2;
    std::vector<Kept> accepted(kept.begin() + static_cast<std::ptrdiff_t>(middle - 2),
                               kept.begin() + static_cast<std::ptrdiff_t>(middle + 2));
    const auto follows = [&](const Kept& line, bool downwards) {
      // At least three lines over at least 6 % of the profile: a short base tilts the line. Six
      // lines over a fifth of the profile show its bend: a parabola through them.
      std::vector<double> x, y;
      for (std::size_t j = 0; j < accepted.size(); ++j) {
        const Kept& k = downwards ? accepted[j] : accepted[accepted.size() - 1 - j];
        x.push_back(k.measured.centre);
        y.push_back(k.wavelength);
        if (x.size() >= 6 && std::abs(x.back() - x.front()) >= 0.2 * static_cast<double>(n)) break;
      }
      std::size_t straight_base = 3;
      while (straight_base < x.size() && std::abs(x[straight_base - 1] - x.front()) < 0.06 * static_cast<double>(n))
        ++straight_base;
      const bool bent = x.size() >= 6 && std::abs(x.back() - x.front()) >= 0.2 * static_cast<double>(n);
      if (!bent) {
        x.resize(straight_base);
        y.resize(straight_base);
      }
      const double gap = std::abs(line.measured.centre - x.front());
      const std::optional<Model> local = fit_model(x, y, bent ? 2 : 1, x.front(), std::max(1.0, std::abs(x.back() - x.front())));
      if (!local) return false;
      const double miss =
          std::abs(local->at(line.measured.centre) - line.wavelength) / std::abs(local->slope(line.measured.centre));
      return miss <= 0.7 + 0.01 * gap;
    };
    for (std::size_t i = middle + 2; i < kept.size(); ++i)
      if (follows(kept[i], false)) accepted.push_back(kept[i]);
    for (std::size_t i = middle - 2; i-- > 0;)
      if (follows(kept[i], true)) accepted.insert(accepted.begin(), kept[i]);
    kept = accepted;
  }
  // One or two lines cut off from the others (by a tenth of the profile and three of their usual
  // spacings) name themselves: no pattern checks them, and a curved dispersion may bring any line
  // there. They stay only when the straight line of their neighbours across the gap holds them
  // within half a column.
  for (bool dropped = true; dropped && kept.size() > 3;) {
    dropped = false;
    std::vector<double> spacings;
    for (std::size_t i = 0; i + 1 < kept.size(); ++i)
      spacings.push_back(kept[i + 1].measured.centre - kept[i].measured.centre);
    const double cut = std::max(0.1 * static_cast<double>(n), 3.0 * median(spacings));
    // Whether the straight line through the three lines next to the island, on the other side of
    // the gap, puts the island's line `k` within half a column.
    const auto straight = [&](std::size_t k, std::size_t from, int direction) {
      std::vector<double> x, y;
      for (int j = 0; j < 3; ++j) {
        const auto at = static_cast<std::ptrdiff_t>(from) + direction * j;
        if (at < 0 || at >= static_cast<std::ptrdiff_t>(kept.size())) return false;
        x.push_back(kept[static_cast<std::size_t>(at)].measured.centre);
        y.push_back(kept[static_cast<std::size_t>(at)].wavelength);
      }
      const std::optional<Model> local = fit_model(x, y, 1, x.front(), 1.0);
      const double c = kept[k].measured.centre;
      return local && std::abs(local->at(c) - kept[k].wavelength) <= 0.5 * std::abs(local->slope(c));
    };
    for (std::size_t i = 0; i + 1 < kept.size() && !dropped; ++i) {
      if (spacings[i] <= cut) continue;
      if (i + 1 <= 2 && !(straight(0, i + 1, 1) && straight(i, i + 1, 1))) {
        kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(i + 1));
        dropped = true;
      } else if (kept.size() - i - 1 <= 2 && !(straight(i + 1, i, -1) && straight(kept.size() - 1, i, -1))) {
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i + 1), kept.end());
        dropped = true;
      }
    }
  }
  // The outliers the lines left out hid.
  if (!reject_outliers()) return result;
  if (kept.size() < needed) return result;
  std::sort(kept.begin(), kept.end(),
            [](const Kept& a, const Kept& b) { return a.measured.centre < b.measured.centre; });

  // A peak's wing reaches 1.5 line widths from its centre; a blend's reaches further by half the
  // width it has beyond a single line's.
  const auto wing = [&](const Peak& other) {
    return 1.5 * typical_width + std::max(0.0, other.width - typical_width) / 2.0;
  };
  for (const Kept& line : kept) {
    result.positions.push_back(static_cast<Eigen::Index>(std::lround(line.measured.centre)));
    result.prominences.push_back(line.peak->prominence);
    result.wavelengths.push_back(line.wavelength);
    result.centres.push_back(line.measured.centre);
    result.fwhms.push_back(line.measured.fwhm);
    // The free columns around the line: up to the wing of the nearest peak that matters, or the end.
    double clearance = std::min(line.measured.centre, static_cast<double>(n - 1) - line.measured.centre);
    for (const Peak& other : all_peaks) {
      if (other.index != line.peak->index && other.prominence >= 0.05 * line.peak->prominence)
        clearance = std::min(clearance, std::abs(other.centre - line.measured.centre) - wing(other));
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

std::optional<CleanPeak> strongest_clean_peak(const Profile& profile, double least_clearance) {
  if (profile.size() < 10 || !profile.allFinite()) return std::nullopt;
  const std::vector<Peak> all_peaks = calibration::detail::detect_lamp_peaks(profile, 0.0);
  const double typical_width = typical_width_of(all_peaks);
  if (!(typical_width > 0.0)) return std::nullopt;
  std::optional<CleanPeak> strongest;
  double prominence = 0.0;
  for (const Peak& peak : all_peaks) {
    if (peak.width < 0.5 * typical_width || peak.width > 1.6 * typical_width || !(peak.prominence > prominence))
      continue;
    double clearance = std::min(peak.centre, static_cast<double>(profile.size() - 1) - peak.centre);
    for (const Peak& other : all_peaks) {
      if (other.index != peak.index && other.prominence >= 0.05 * peak.prominence) {
        const double wing = 1.5 * typical_width + std::max(0.0, other.width - typical_width) / 2.0;
        clearance = std::min(clearance, std::abs(other.centre - peak.centre) - wing);
      }
    }
    if (clearance < least_clearance) continue;
    strongest = CleanPeak{peak.index, clearance};
    prominence = peak.prominence;
  }
  return strongest;
}

}  // namespace corvane
