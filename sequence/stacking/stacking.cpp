// The stacked spectrum of a target and its corrections, in their fixed order: flat-field profile,
// instrumental response, telluric zero point, atmospheric transmission, imposed shifts, barycentric
// correction, Planck weighting, normalisation, crop, line cleaning and binning.
#include <fmt/format.h>

#include <cmath>
#include <ostream>

#include "products/check_trail.hpp"
#include "products/products.hpp"
#include "sequence/sequence.hpp"
#include "sequence/detail/stacking.hpp"
#include "core/format.hpp"
#include "core/run_stop.hpp"
#include "fitsio/fitsio.hpp"
#include "reduction/reduction.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane::app::detail {

namespace {

constexpr double kFlatProfileSigma = 3.0;

void take(StackedSpectrum& spectrum, GridSpectrum result) {
  spectrum.samples = std::move(result.values);
  spectrum.grid = std::move(result.wavelengths);
}

// The master flat's profile on the target's grid, smoothed and normalised to its middle sample,
// written as _profile41 and divided into the stacked spectrum.
void divide_by_flat_profile(const Configuration& config, const TargetReduction& reduction, StackedSpectrum& spectrum) {
  Eigen::ArrayXd profile = extract_flat_profile(config.working_folder, "_flat", reduction.measurements.trace_row,
                                                static_cast<double>(config.bin_size), reduction.polynomial,
                                                config.sampling_factor, config.fits_ext);
  profile = profile_filtering(profile, kFlatProfileSigma);
  const double middle = profile[profile.size() / 2];
  if (middle == 0.0) {
    stop(fmt::format("ERROR: the flat-field profile of {}_flat{} is 0 at its middle sample and cannot be normalised.",
                     config.working_folder, config.fits_ext));
  }
  profile /= middle;
  save_spec_fits(config.working_folder + "_profile41" + config.fits_ext, profile, spectrum.header);
  take(spectrum, math_spec_checked(spectrum.samples, spectrum.header, profile, spectrum.header, SpecOperation::divide,
                                   "The flat-field profile"));
}

// Divides the stacked spectrum by the spectrum of a file of the working folder.
void divide_by_file(const std::string& file, StackedSpectrum& spectrum) {
  const FitsSpectrum divisor = load_finite_spectrum(file);
  take(spectrum, math_spec_checked(spectrum.samples, spectrum.header, divisor.samples, divisor.header,
                                   SpecOperation::divide, file));
}

// Imposed shifts that move the whole spectrum off its grid would leave a spectrum of zeros: they are
// tried on a spectrum of ones first.
void check_imposed_shifts(const Configuration& config, const StackedSpectrum& spectrum) {
  if (!config.spectral_shift_wave && !config.spectral_shift_vel) return;
  Eigen::ArrayXd covered = Eigen::ArrayXd::Ones(spectrum.samples.size());
  if (config.spectral_shift_wave)
    covered = shift_spec_one(covered, spectrum.header, *config.spectral_shift_wave, ShiftUnit::wavelength);
  if (config.spectral_shift_vel)
    covered = shift_spec_one(covered, spectrum.header, *config.spectral_shift_vel, ShiftUnit::velocity);
  if ((covered != 0.0).any()) return;
  const std::string keys = config.spectral_shift_wave && config.spectral_shift_vel ? "spectral_shift_wave and "
                                                                                      "spectral_shift_vel parameters"
                           : config.spectral_shift_wave                          ? "spectral_shift_wave parameter"
                                                                                 : "spectral_shift_vel parameter";
  const Eigen::ArrayXd& grid = spectrum.grid;
  stop(fmt::format("CONFIGURATION ERROR: {} move{} the spectrum off its grid of {} .. {} A.", keys,
                   config.spectral_shift_wave && config.spectral_shift_vel ? "" : "s", fixed(grid.minCoeff(), 2),
                   fixed(grid.maxCoeff(), 2)));
}

void apply_corrections(const Configuration& config, const BatchRecord& record, const TargetReduction& reduction,
                       StackedSpectrum& spectrum, const CheckTrail& trail, std::ostream& out) {
  const std::string& folder = config.working_folder;
  if (reduction.flat_present && config.flat_profile_divides_spectrum()) {
    divide_by_flat_profile(config, reduction, spectrum);
    trail.marker("_STEP17bis");
  }
  if (!config.instrumental_response.empty()) {
    out << "Response correction..." << '\n';
    divide_by_file(folder + config.instrumental_response + config.fits_ext, spectrum);
    trail.marker("_step18");
    trail.spectrum("_profile5", spectrum.samples, spectrum.header);
  }
  // The zero point of the starlight is set after the divisions that belong to the detector's columns
  // and before the transmission of the atmosphere, whose wavelengths are those at rest.
  correct_telluric_zero(config, reduction, spectrum, out);
  if (record.has_atmospheric()) {
    out << "Atmospheric transmission correction..." << '\n';
    divide_by_file(folder + record.atmospheric + config.fits_ext, spectrum);
    trail.spectrum("_profile6", spectrum.samples, spectrum.header);
  }
  check_imposed_shifts(config, spectrum);
  if (config.spectral_shift_wave) {
    out << "Imposed spectral shift: " << fixed(*config.spectral_shift_wave, 2) << " A" << '\n';
    spectrum.samples =
        shift_spec_one(spectrum.samples, spectrum.header, *config.spectral_shift_wave, ShiftUnit::wavelength);
  }
  trail.marker("_step19");
  if (config.spectral_shift_vel) {
    out << "Imposed spectral shift: " << fixed(*config.spectral_shift_vel, 2) << " km/s" << '\n';
    spectrum.samples =
        shift_spec_one(spectrum.samples, spectrum.header, *config.spectral_shift_vel, ShiftUnit::velocity);
  }
  correct_barycentric(config, record, reduction.measurements, spectrum, out);
  trail.marker("_step19");
  if (config.planck) {
    out << "Multiply by Planck function..." << '\n';
    spectrum.samples = mult_planck(spectrum.samples, spectrum.grid, *config.planck);
  }
  if (config.norm_wave) {
    out << "Normalize..." << '\n';
    spectrum.samples = spec_norm(spectrum.samples, spectrum.grid, (*config.norm_wave)[0], (*config.norm_wave)[1]);
  }
  if (config.crop_wave) {
    out << "Cropping..." << '\n';
    take(spectrum,
         spec_crop(spectrum.samples, spectrum.grid, (*config.crop_wave)[0], (*config.crop_wave)[1], spectrum.header));
    // A spectrum needs two samples for a step between them, a header axis and a plot.
    if (spectrum.samples.size() < 2) {
      stop(fmt::format("ERROR: crop_wave [{}, {}] keeps {} sample of the spectrum: at least 2 are needed.",
                       shortest((*config.crop_wave)[0]), shortest((*config.crop_wave)[1]), spectrum.samples.size()));
    }
  }
  if (config.clean_wave) {
    out << "Clean..." << '\n';
    clean_spec(spectrum.samples, spectrum.grid, *config.clean_wave, *config.clean_wide);
  }
  if (config.bin_factor) {
    out << "Binning..." << '\n';
    take(spectrum, spec_binning(spectrum.samples, spectrum.grid, *config.bin_factor, spectrum.header));
  }
}

}  // namespace


StackedSpectrum stack_and_correct(const Configuration& config, const BatchRecord& record,
                                  const TargetReduction& reduction, std::ostream& out) {
  const CheckTrail trail = check_trail(config, out);
  out << "Compute stacking..." << '\n';
  StackedSpectrum spectrum;
  spectrum.samples = reduction.resampled.rowwise().sum();  // a sum over the frames, not a mean
  spectrum.grid = reduction.grid;
  trail.marker("_step16");
  trail.spectrum("_profile4", spectrum.samples, spectrum.grid);
  spectrum.header = spectrum_header_template(spectrum.grid);
  trail.marker("_step17");
  apply_corrections(config, record, reduction, spectrum, trail, out);
  return spectrum;
}

}  // namespace corvane::app::detail
