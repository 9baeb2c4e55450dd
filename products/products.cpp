// The products of one target: the final spectrum header, the log, the spectrum, the 2-D image, the
// expanded images, the instrumental response, the plot and the configuration copy.
#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "products/check_trail.hpp"
#include "products/observation_date.hpp"
#include "products/detail/product_files.hpp"
#include "products/products.hpp"
#include "calibration/calibration.hpp"
#include "core/files.hpp"
#include "core/format.hpp"
#include "core/run_stop.hpp"
#include "core/version.hpp"
#include "fitsio/fitsio.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane::app::detail {

namespace {

const std::string kRule(52, '-');

double round_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// The resolving power as the header holds it: truncated toward zero (power_res in mode 1).
int64_t header_resolving_power(const Configuration& config, const TargetMeasurements& m) {
  const double power = !uses_lamp(config.calib_mode) ? config.power_res.value_or(0.0) : m.resolving_power;
  return static_cast<int64_t>(power);
}

// The product keywords of the final spectrum header, in their order.
void set_final_keywords(const Configuration& config, const BatchRecord& record, const TargetMeasurements& m,
                        const std::optional<std::string>& date_obs, const std::string& jd_obs,
                        const std::optional<double>& applied_velocity, Header& header) {
  header.set("OBJNAME", record.catalogue_name);
  header.set("EXPTIME", m.total_exposure);
  header.set("EXPTIME2", m.exposure_text);
  const int64_t power = header_resolving_power(config, m);
  header.set("BSS_ITRP", power);
  header.set("SPE_RPOW", power);
  // The barycentric correction applied, in km/s; 0 as a whole number when none was.
  if (applied_velocity) header.set("BSS_VHEL", round_to(*applied_velocity, 2));
  else header.set("BSS_VHEL", int64_t{0});
  if (date_obs) header.set("DATE-OBS", *date_obs);
  if (config.longitude) header.set("GEO_LONG", round_to(*config.longitude, 5));
  if (config.latitude) header.set("GEO_LAT", round_to(*config.latitude, 5));
  if (config.altitude) {
    const double altitude = *config.altitude;
    if (altitude == std::trunc(altitude)) header.set("GEO_ELEV", static_cast<int64_t>(altitude));
    else header.set("GEO_ELEV", round_to(altitude, 1));
  }
  if (config.site) header.set("BSS_SITE", *config.site);
  if (config.inst) header.set("BSS_INST", *config.inst);
  if (config.observer) header.set("OBSERVER", *config.observer);
  header.set("BSS_COSM", std::string("Removed"));
  header.set("BSS_TELL", std::string("None"));
  header.set("BSS_NORM", std::string("None"));
  header.set("CRPIX1", int64_t{1});
  header.set("CTYPE1", std::string("Wavelength"));
  header.set("CUNIT1", std::string("Angstroms"));
  // The medium of the wavelengths, when the configuration names it.
  if (config.wavelength_medium) {
    header.set("AIRORVAC", std::string(*config.wavelength_medium == WavelengthMedium::vacuum ? "vac" : "air"));
  }
  header.set("VERSION", std::string(kVersionText));
  header.set("JD-OBS", jd_obs);
}

// The measurement lines of the log, by mode, with the corrections of starlight in their places.
std::string measurement_lines(const Configuration& config, const TargetMeasurements& m,
                              const StackedSpectrum& spectrum) {
  std::ostringstream log;
  log << (m.trace_row_measured ? "Computed mean Y = " : "Predefined Y = ") << m.trace_row << '\n';
  log << (m.tilt_measured ? "Computed tilt angle = " : "Predefined tilt angle = ") << fixed(m.tilt, 3) << '\n';
  if (uses_lamp(config.calib_mode)) {
    log << (m.slant_measured ? "Computed slant angle = " : "Predefined slant angle = ") << fixed(m.slant, 3) << '\n';
  }
  log << "Calibration coefficients:" << '\n' << m.coefficient_list << '\n';
  if (fits_polynomial(config.calib_mode)) {
    log << "Residue = " << fixed(m.residue, 4) << '\n';
    if (!m.fit_warning.empty()) log << m.fit_warning << '\n';
  }
  if (uses_lamp(config.calib_mode)) {
    log << "FWHM = " << fixed(m.mean_fwhm, 2) << " pixels" << '\n';
    log << "Dispersion = " << fixed(m.dispersion, 4) << " A/pixel" << '\n';
    log << "Resolution power = " << fixed(m.resolving_power, 0) << " @ " << fixed(m.middle_wavelength, 0) << " A"
        << '\n';
  }
  if (shifts_polynomial(config.calib_mode)) {
    log << "Mean spectral shift = " << fixed(m.mean_shift, 3) << " A" << '\n';
  }
  log << spectrum.telluric_lines;
  if (config.spectral_shift_wave) {
    log << "Imposed spectral shift: " << fixed(*config.spectral_shift_wave, 2) << " A" << '\n';
  }
  log << spectrum.barycentric_lines;
  return log.str();
}

std::string header_lines(const Header& header) {
  std::string text;
  for (const Card& card : header.cards()) text += render_card(card) + '\n';
  return text;
}

// The 2-D sum scaled so that its largest sample is 65535, as it is written when the spectrum is
// normalised; otherwise the sum is written as it stands.
std::optional<Image> scaled_2d_sum(const Configuration& config, const TargetMeasurements& m) {
  if (!config.norm_wave) return std::nullopt;
  Image sum = m.sum_2d.cast<double>();
  const double largest = sum.maxCoeff();
  if (largest == 0.0) stop("ERROR: the 2-D sum has a largest sample of 0 and cannot be scaled to 65535.");
  sum *= 65535.0 / largest;
  return sum;
}

// The ratio of the stacked spectrum to the reference profile, smoothed into the response, with the
// header the division leaves.
struct Response {
  Eigen::ArrayXd values;
  Eigen::ArrayXd grid;
  Header header;
};

// Computed on a copy of the final spectrum before any product is written, so that a reference or a
// window that cannot give a response stops the run with no product of the target on disk. Its header
// is the final spectrum header with the axis the division leaves.
Response compute_response(const Configuration& config, const StackedSpectrum& spectrum) {
  const std::string reference_file = config.working_folder + *config.ref_profile_name + config.fits_ext;
  const FitsSpectrum reference = load_finite_spectrum(reference_file);
  Eigen::ArrayXd samples = spectrum.samples;
  Response response;
  response.header = spectrum.header;
  const GridSpectrum ratio = math_spec_checked(samples, response.header, reference.samples, reference.header,
                                               SpecOperation::divide, reference_file);
  response.values = savitzky_golay_cubic(ratio.values, static_cast<int>(config.response_window.value_or(0)));
  response.grid = ratio.wavelengths;
  return response;
}

void write_text(const std::string& file, const std::string& text) { write_product_text(file, text); }

// The identified lines with their fitted wavelengths and residuals, and the residual plot.
void write_calibration_report(const std::string& base, const CalibrationReport& report, const std::string& title) {
  std::string text = "# column, laboratory wavelength (A), fitted wavelength (A), residual (A)\n";
  std::vector<double> residuals;
  double sum = 0.0;
  for (std::size_t i = 0; i < report.columns.size(); ++i) {
    const double fitted = poly_value(report.polynomial, report.columns[i]);
    residuals.push_back(fitted - report.wavelengths[i]);
    sum += residuals.back() * residuals.back();
    text += fmt::format("{} {} {} {}\n", fixed(report.columns[i], 3), shortest(report.wavelengths[i]), fixed(fitted, 3),
                        fixed(residuals.back(), 3));
  }
  const double rms = report.columns.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(report.columns.size()));
  const double rms_columns = report.dispersion == 0.0 ? 0.0 : rms / std::abs(report.dispersion);
  text += fmt::format("RMS = {} A = {} columns over {} lines\n", fixed(rms, 4), fixed(rms_columns, 4),
                      report.columns.size());
  write_text(base + "_calib.txt", text);
  if (report.profile.size() >= 2 && !report.columns.empty()) {
    std::vector<std::string> labels;
    for (const double wavelength : report.wavelengths) labels.push_back(fixed(wavelength, 1));
    save_identification_plot(base + "_calib.png", report.profile, report.columns, labels, residuals,
                              title + ": identified lamp lines and dispersion fit residuals");
  } else {
    save_residual_plot(base + "_calib.png", report.columns, residuals, title + ": dispersion fit residuals");
  }
}

}  // namespace

std::string write_products(const Configuration& config, const BatchRecord& record, const TargetMeasurements& m,
                           StackedSpectrum& spectrum, std::ostream& out) {
  const std::string& folder = config.working_folder;
  const std::string& ext = config.fits_ext;
  const std::optional<Image> scaled_sum_2d = scaled_2d_sum(config, m);
  // The response is the ratio of the final spectrum, header included, to the reference profile.
  set_final_keywords(config, record, m, date_obs_text(m.first_header, m.first_frame_file),
                     julian_day_text(m.date, m.first_frame_file), spectrum.applied_velocity, spectrum.header);
  std::optional<Response> response;
  if (config.ref_profile_name) response = compute_response(config, spectrum);
  check_trail(config, out).marker("_step20");
  const std::string base_name = product_base_name(record.catalogue_name, m.date);
  const std::string base = folder + base_name;

  std::string log =
      kRule + '\n' + base_name + '\n' + kRule + '\n' + measurement_lines(config, m, spectrum) + kRule + '\n';
  const std::string header_text = header_lines(spectrum.header);
  out << header_text;
  log += header_text;

  if (scaled_sum_2d) {
    save_fits_image(base + "_2D", *scaled_sum_2d, m.first_header, ext);
  } else {
    save_fits_plane(base + "_2D", m.sum_2d, m.first_header, ext);
  }
  save_spec_fits(base + ext, spectrum.samples, spectrum.header);
  if (config.expand) {
    const auto rows = static_cast<Eigen::Index>(*config.expand);
    save_grey_png(base + "_2D2.png", expand_profile(spectrum.samples, rows, 255.0));
    save_fits_image_f64(base + "_2D2" + ext, expand_profile(spectrum.samples, rows, 32767.0));
  }

  std::string product = base + ext;
  std::string plot_file = base + ".png";
  if (response) {
    product = folder + "_rep" + ext;
    save_spec_fits(product, response->values, response->header);
    out << "Computed response file: " << product << '\n';
    plot_file = folder + "_rep.png";
    save_spectrum_plot(plot_file, response->grid, response->values, record.catalogue_name);
  } else {
    save_spectrum_plot(plot_file, spectrum.grid, spectrum.samples, record.catalogue_name);
  }
  write_text(base + ".yaml", config.copy_text);
  if (m.calibration_report) write_calibration_report(base, *m.calibration_report, record.catalogue_name);

  std::string summary = kRule + '\n' + "Processed spectrum files name:" + '\n' + base + ext + '\n' + plot_file + '\n' +
                        base + "_2D" + ext + '\n';
  if (config.expand) summary += base + "_2D2" + ext + '\n' + base + "_2D2.png" + '\n';
  summary += base + ".yaml" + '\n' + kRule + '\n';
  out << summary;
  write_text(base + "_log.txt", log + summary);
  return product;
}

FitsSpectrum load_finite_spectrum(const std::string& file) {
  FitsSpectrum spectrum = load_spec_fits(file);
  for (Eigen::Index i = 0; i < spectrum.samples.size(); ++i) {
    if (!std::isfinite(spectrum.samples[i])) {
      stop(fmt::format("ERROR: {} holds a sample that is not a finite number (sample {}).", file, i));
    }
  }
  return spectrum;
}

}  // namespace corvane::app::detail
