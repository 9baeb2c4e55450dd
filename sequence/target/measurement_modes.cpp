// The measurement-only modes: a dispersion polynomial from the target's own absorption lines (-1),
// the dispersion, line width and resolving power of lamp exposures (-2), and the camera's gain and
// read-out noise (-3). Each prints its result; the run loop then ends the run with "End." and exit
// status 0.
#include <fmt/format.h>

#include <cmath>
#include <ostream>

#include "products/check_trail.hpp"
#include "sequence/sequence.hpp"
#include "sequence/detail/calibration.hpp"
#include "sequence/detail/target.hpp"
#include "calibration/calibration.hpp"
#include "core/format.hpp"
#include "core/run_stop.hpp"
#include "extraction/extraction.hpp"
#include "reduction/reduction.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane::app::detail {

namespace {

// Four sigma of 47 samples cuts the kernel about 188 samples to each side of a column.
constexpr double kContinuumSigma = 47.0;  // samples; the kernel is cut at 4σ

// The profile smoothed by a wide Gaussian with mirrored ends, each value truncated toward zero as
// the profile's whole-number samples are.
Profile continuum_of(const Profile& profile) {
  // Truncating toward zero turns any smoothed value between -1 and 1 into 0 (0.8 becomes 0, -3.4
  // becomes -3), so a faint stretch of profile yields the zero continuum that the check below
  // stops on.
  return profile_filtering(profile, kContinuumSigma).unaryExpr([](double value) { return std::trunc(value); });
}

// "[p1 p2 ...]": the positions between square brackets, separated by blanks.
std::string bracketed(const std::vector<double>& positions) {
  std::string text = "[";
  // The first position gets no leading blank, so two positions give "[a b]" and an empty vector
  // gives "[]".
  for (std::size_t i = 0; i < positions.size(); ++i) text += (i == 0 ? "" : " ") + shortest(positions[i]);
  return text + "]";
}

}  // namespace

// The profile sums the aligned target rows from trace_row - bin_size to trace_row + bin_size, so a
// trace row of 200 with bin_size 5 reads rows 195 to 205.
void absorption_calibration(const Configuration& config, const ImageI& aligned_sum, int64_t trace_row,
                            std::ostream& out) {
  const CheckTrail trail = check_trail(config, out);
  const Profile profile = extract_spec_one(aligned_sum, trace_row - config.bin_size, trace_row + config.bin_size);
  trail.profile("_profile0", profile);
  const Profile continuum = continuum_of(profile);
  trail.profile("_profile00", continuum);
  // Every column is checked before the division below, because a zero continuum would leave an
  // infinite or undefined value in the normalised profile.
  for (Eigen::Index column = 0; column < continuum.size(); ++column) {
    if (continuum[column] == 0.0) {
      stop(
          fmt::format("ERROR: the continuum of the target profile is 0 at column {}: the absorption lines cannot "
                      "be measured on it.",
                      column));
    }
  }
  // Dividing by the continuum puts the continuum near 1, so the absorption lines become dips below
  // 1 whatever the target's brightness.
  const Profile normalised = profile / continuum;
  trail.profile("_profile000", normalised);
  const std::vector<double> positions = get_line_pos_absorption(normalised, *config.line_pos2, config.search_wide);
  // The found positions are printed before the count check, so they still appear when that check
  // stops the run.
  out << "Line coordinates find:" << '\n' << bracketed(positions) << '\n';
  // The fit pairs positions and wavelengths index by index, so the two lists must have the same
  // length.
  if (positions.size() != config.wavelength2->size()) {
    stop("ERROR: different size between wavelength2 and line_pos2 parameters");
  }
  const PolyFit fit = fit_poly(positions, *config.wavelength2, config.poly_degree);
  out << "Computed calibration coefficients:" << '\n' << shortest_list(fit.coefficients) << '\n';
  out << "Residue = " << fixed(fit.residue, 2) << " A" << '\n';
  // A straight-line fit needs at least two points, so with fewer lines the fit warning is skipped.
  if (positions.size() >= 2) {
    // The first coefficient of a degree-1 fit is the value used as the dispersion for the warning.
    const double dispersion = fit_poly(positions, *config.wavelength2, 1).coefficients.front();
    const std::string warning = fit_warning(positions, *config.wavelength2, fit.coefficients, dispersion);
    if (!warning.empty()) out << warning << '\n';
  }
}

void lamp_measurement(const Configuration& config, const ImageI& lamp, int64_t trace_row, std::ostream& out) {
  const CheckTrail trail = check_trail(config, out);
  const Profile lamp_profile = extract_spec_one(lamp, trace_row - config.bin_size, trace_row + config.bin_size);
  std::vector<double> positions;
  std::vector<double> wavelengths;
  std::string wavelength_list;
  AutoCalibLines found;
  // With auto_calib the lamp search supplies positions and wavelengths; otherwise the line_pos and
  // wavelength keys do, and their text is echoed as written.
  if (config.auto_calib) {
    found = search_lamp_lines(config, lamp_profile, out);
    positions.assign(found.positions.begin(), found.positions.end());
    wavelengths = found.wavelengths;
    wavelength_list = shortest_list(wavelengths);
    trail.plot_found_lines(lamp_profile, found);
  } else {
    positions = *config.line_pos;
    wavelengths = *config.wavelength;
    wavelength_list = config.wavelength_text;
  }
  out << "Evaluate lines position..." << '\n';
  // The identification measures its lines itself, jointly with their neighbours.
  const LinePositions measured = found.centres.empty() ? get_line_pos(lamp_profile, positions, config.search_wide)
                                                       : LinePositions{found.centres, found.fwhms};
  out << wavelength_list << '\n' << shortest_list(measured.positions) << '\n';

  out << "Calibration function..." << '\n';
  // Both lists come from one source, but the measured positions must still pair one for one with
  // the wavelengths.
  if (measured.positions.size() != wavelengths.size()) {
    stop("ERROR: different size between wavelength and line_pos parameters");
  }
  // The slope of a degree-1 fit feeds both the line fit and the resolving power.
  const double dispersion = fit_poly(measured.positions, wavelengths, 1).coefficients.front();
  const LineFit line_fit = fit_lines(measured.positions, wavelengths, config.poly_degree, dispersion);
  trail.marker("_step13");
  print_line_fit(line_fit, out);

  const double mean_fwhm = mean_of(measured.fwhms);
  const double mean_wavelength = mean_of(wavelengths);
  // The resolving power combines the mean wavelength, the mean FWHM in pixels and the dispersion
  // in Å/pixel.
  const double power = resolving_power(mean_wavelength, mean_fwhm, dispersion);
  out << "FWHM = " << fixed(mean_fwhm, 2) << " pixels" << '\n';
  out << "Dispersion = " << fixed(dispersion, 4) << " A/pixel" << '\n';
  out << "Resolution power = " << fixed(power, 0) << " @ " << fixed(mean_wavelength, 0) << " A" << '\n';
}

// Gain and read-out noise come from the record's offset and flat series, measured over the
// configured area of the frames.
void measure_detector_noise(const Configuration& config, const BatchRecord& record, std::ostream& out) {
  const DetectorNoise noise =
      compute_noise(config.working_folder, record.offset, record.flat, *config.area, config.fits_ext,
                    config.frame_layout);
  out << "Camera gain = " << fixed(noise.gain, 3) << " e-/ADU - Read Out Noise = " << fixed(noise.read_out_noise, 2)
      << " e-" << '\n';
}

}  // namespace corvane::app::detail
