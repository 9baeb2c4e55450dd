// Where the atmosphere's O2 bands lie in a spectrum of starlight. The band's transmission is built
// line by line (Lorentzian lines, exp(−τ), which keeps the saturation of the strong lines), degraded
// to the spectrum's resolution, and matched to the spectrum at every trial offset with a straight
// continuum fitted by least squares: the offset of least residual is the one of greatest correlation
// between the spectrum and the model. Around it the model's optical depth is fitted too. The lines'
// width is taken as known: it sets how much the crowded band head saturates against the open branch,
// and one 20 % off moves the band's apparent centre by about 0.03 column at 1 Å per column; fitted as
// well, it takes up the difference between the true line spread and a Gaussian at coarse dispersions
// and moves the centre more.
#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "spectrum/spectrum.hpp"

namespace corvane {

namespace {

constexpr double kLorentzHalfWidth = 0.03;  // Å: O2 lines under the mean pressure of the air above a site
constexpr double kLineReach = 5.0;          // Å each side of a line's centre
constexpr double kFineStep = 0.01;          // Å: a third of a line's half width
constexpr double kCoarseStep = 0.1;         // Å: the spread is applied on this grid or on σ/20
constexpr double kKernelReach = 5.0;        // σ of the Gaussian spread each side
constexpr double kSearchFwhm = 2.0;         // offsets tried: ± 2 FWHM
constexpr double kMarginFwhm = 1.5;         // continuum beside the band: 1.5 FWHM + 5 Å
constexpr double kMarginFixed = 5.0;        // Å
constexpr double kFwhmPerSigma = 2.3548200450309493;
// The optical depth of a line of strength 1 is searched over this range, evenly in its logarithm.
constexpr double kSmallestDepthScale = 1e-3;
constexpr double kLargestDepthScale = 1e4;
constexpr double kGolden = 0.6180339887498949;

// The band's transmission at the spectrum's resolution for a chosen optical depth.
class BandModel {
 public:
  BandModel(const TelluricBand& band, const std::vector<TelluricLine>& lines, double first, double last, double fwhm)
      : first_(first) {
    const double sigma = fwhm / kFwhmPerSigma;
    per_coarse_ = std::max<Eigen::Index>(1, static_cast<Eigen::Index>(std::max(kCoarseStep, sigma / 20.0) / kFineStep));
    coarse_step_ = kFineStep * static_cast<double>(per_coarse_);
    const auto coarse = static_cast<Eigen::Index>(std::ceil((last - first) / coarse_step_));
    unit_depth_ = Eigen::ArrayXd::Zero(coarse * per_coarse_);
    const auto reach = static_cast<Eigen::Index>(std::ceil(kKernelReach * sigma / coarse_step_));
    kernel_.resize(2 * reach + 1);
    for (Eigen::Index k = -reach; k <= reach; ++k) {
      const double u = static_cast<double>(k) * coarse_step_ / sigma;
      kernel_[k + reach] = std::exp(-0.5 * u * u);
    }
    kernel_ /= kernel_.sum();
    // The optical depth on the fine grid for a depth of 1 at the centre of a line of strength 1.
    const Eigen::Index count = unit_depth_.size();
    const double w2 = kLorentzHalfWidth * kLorentzHalfWidth;
    for (const TelluricLine& line : lines) {
      if (line.band != band.band) continue;
      const auto begin =
          std::max<Eigen::Index>(0, static_cast<Eigen::Index>((line.wavelength - kLineReach - first_) / kFineStep));
      const auto end = std::min<Eigen::Index>(
          count, static_cast<Eigen::Index>((line.wavelength + kLineReach - first_) / kFineStep) + 1);
      for (Eigen::Index k = begin; k < end; ++k) {
        const double d = first_ + static_cast<double>(k) * kFineStep - line.wavelength;
        unit_depth_[k] += line.strength * w2 / (d * d + w2);
      }
    }
  }

  // The transmission on the coarse grid for optical depth `scale` at the centre of a line of strength 1.
  void set_scale(double scale) {
    const Eigen::Index coarse = unit_depth_.size() / per_coarse_;
    Eigen::ArrayXd absorbed(coarse);
    for (Eigen::Index j = 0; j < coarse; ++j) {
      absorbed[j] = 1.0 - (-scale * unit_depth_.segment(j * per_coarse_, per_coarse_)).exp().mean();
    }
    const Eigen::Index reach = kernel_.size() / 2;
    transmission_.resize(coarse);
    for (Eigen::Index j = 0; j < coarse; ++j) {
      double sum = 0.0;
      for (Eigen::Index k = std::max<Eigen::Index>(0, j - reach); k <= std::min(coarse - 1, j + reach); ++k) {
        sum += kernel_[k - j + reach] * absorbed[k];
      }
      transmission_[j] = 1.0 - sum;
    }
  }

  // The transmission at `wavelength`, by linear interpolation; 1 beyond the model's grid.
  [[nodiscard]] double at(double wavelength) const {
    // Coarse sample j is the mean of fine samples j·n .. j·n + n − 1: it stands at their middle.
    const double position = (wavelength - first_) / coarse_step_ - 0.5 + 0.5 / static_cast<double>(per_coarse_);
    if (!(position >= 0.0) || position >= static_cast<double>(transmission_.size() - 1)) return 1.0;
    const auto j = static_cast<Eigen::Index>(position);
    const double t = position - static_cast<double>(j);
    return transmission_[j] + t * (transmission_[j + 1] - transmission_[j]);
  }

  // One minus the least transmission over first .. last.
  [[nodiscard]] double depth(double first, double last) const {
    double least = 1.0;
    for (double wavelength = first; wavelength <= last; wavelength += coarse_step_) {
      least = std::min(least, at(wavelength));
    }
    return 1.0 - least;
  }

 private:
  double first_;
  Eigen::Index per_coarse_ = 1;  // fine samples in a coarse one
  double coarse_step_ = kCoarseStep;
  Eigen::ArrayXd unit_depth_;  // Σ strength × Lorentzian on the fine grid
  Eigen::ArrayXd kernel_;
  Eigen::ArrayXd transmission_;
};

// The samples of the fit: wavelength, value scaled to a mean of 1, and the centred abscissa of the
// continuum's slope.
struct BandSamples {
  std::vector<double> wavelength;
  std::vector<double> value;
  std::vector<double> slope;
};

// The residual sum of squares of the values against (p0 + p1·slope) × model(λ − offset), the
// continuum's two coefficients solved by least squares.
double residual(const BandModel& model, const BandSamples& samples, double offset) {
  double s11 = 0.0, s12 = 0.0, s22 = 0.0, b1 = 0.0, b2 = 0.0, dd = 0.0;
  for (std::size_t k = 0; k < samples.value.size(); ++k) {
    const double m = model.at(samples.wavelength[k] - offset);
    const double um = samples.slope[k] * m;
    const double d = samples.value[k];
    s11 += m * m;
    s12 += m * um;
    s22 += um * um;
    b1 += d * m;
    b2 += d * um;
    dd += d * d;
  }
  const double determinant = s11 * s22 - s12 * s12;
  if (!(determinant > 0.0)) return dd;
  const double p0 = (b1 * s22 - b2 * s12) / determinant;
  const double p1 = (s11 * b2 - s12 * b1) / determinant;
  return dd - p0 * b1 - p1 * b2;
}

// The least of a function over [low, high] by golden-section search: its abscissa and value.
std::pair<double, double> golden_minimum(const std::function<double(double)>& f, double low, double high, int steps) {
  double a = high - kGolden * (high - low);
  double b = low + kGolden * (high - low);
  double fa = f(a);
  double fb = f(b);
  for (int step = 0; step < steps; ++step) {
    if (fa <= fb) {
      high = b;
      b = a;
      fb = fa;
      a = high - kGolden * (high - low);
      fa = f(a);
    } else {
      low = a;
      a = b;
      fa = fb;
      b = low + kGolden * (high - low);
      fb = f(b);
    }
  }
  return fa <= fb ? std::pair{a, fa} : std::pair{b, fb};
}

// The best offset within ±search for the model as it stands and its residual, and whether it lies
// inside the range: a scan at a twentieth of the FWHM, then a golden-section search between the
// neighbours of the best trial when that is not one of the scan's ends.
struct BestOffset {
  double offset = 0.0;
  double residual = 0.0;
  bool inside = false;
};

BestOffset best_offset(const BandModel& model, const BandSamples& samples, double search, double step) {
  const auto trials = static_cast<int>(std::ceil(search / step));
  int best = -trials;
  double least = residual(model, samples, -trials * step);
  for (int k = -trials + 1; k <= trials; ++k) {
    const double value = residual(model, samples, k * step);
    if (value < least) {
      least = value;
      best = k;
    }
  }
  if (best == -trials || best == trials) return {best * step, least, false};
  const auto [offset, value] = golden_minimum([&](double trial) { return residual(model, samples, trial); },
                                              (best - 1) * step, (best + 1) * step, 40);
  return {offset, value, true};
}

}  // namespace

const std::array<TelluricBand, 2>& telluric_o2_bands() {
  static const std::array<TelluricBand, 2> bands = {TelluricBand{'B', 6860.0, 6930.0},
                                                    TelluricBand{'A', 7590.0, 7700.0}};
  return bands;
}

TelluricFit fit_telluric_band(const Eigen::ArrayXd& values, const Eigen::ArrayXd& wavelengths, const TelluricBand& band,
                              double fwhm, const std::vector<TelluricLine>& lines) {
  TelluricFit fit;
  fit.search = kSearchFwhm * fwhm;
  const double margin = kMarginFwhm * fwhm + kMarginFixed;
  BandSamples samples;
  const double middle = 0.5 * (band.first + band.last);
  for (Eigen::Index i = 0; i < values.size(); ++i) {
    if (wavelengths[i] < band.first - margin || wavelengths[i] > band.last + margin) continue;
    samples.wavelength.push_back(wavelengths[i]);
    samples.value.push_back(values[i]);
    samples.slope.push_back((wavelengths[i] - middle) / (0.5 * (band.last - band.first) + margin));
  }
  double mean = 0.0;
  for (const double value : samples.value) mean += value / static_cast<double>(samples.value.size());
  if (samples.value.size() < 8 || !(mean > 0.0) || !(fwhm > 0.0) || !std::isfinite(fwhm)) return fit;
  for (double& value : samples.value) value /= mean;

  const double reach = fit.search + kKernelReach * fwhm / kFwhmPerSigma + kLineReach + 1.0;
  BandModel model(band, lines, band.first - margin - reach, band.last + margin + reach, fwhm);
  const double step = fwhm / 20.0;
  // The optical depth whose best offset leaves the least residual.
  const auto depth_residual = [&](double log_scale) {
    model.set_scale(std::exp(log_scale));
    return best_offset(model, samples, fit.search, step).residual;
  };
  const double log_scale =
      golden_minimum(depth_residual, std::log(kSmallestDepthScale), std::log(kLargestDepthScale), 40).first;
  model.set_scale(std::exp(log_scale));
  const BestOffset best = best_offset(model, samples, fit.search, step);
  fit.offset = best.offset;
  fit.depth = model.depth(band.first, band.last);
  if (!best.inside) return fit;
  const double best_residual = best.residual;

  // One standard deviation from the residual's curvature, with the noise taken from the residual.
  const double h = fwhm / 10.0;
  const double curvature =
      (residual(model, samples, fit.offset + h) - 2.0 * best_residual + residual(model, samples, fit.offset - h)) /
      (h * h);
  const double variance = best_residual / static_cast<double>(samples.value.size() - 4);
  if (!(curvature > 0.0)) return fit;
  fit.uncertainty = std::sqrt(2.0 * variance / curvature);
  fit.found = true;
  return fit;
}

}  // namespace corvane
