#pragma once
// Operations on wavelength-calibrated spectra: arithmetic between spectra on different grids,
// wavelength and velocity shifts, finishing (smoothing, Planck weighting, normalisation, crop,
// binning, line cleaning, expansion into an image), line measures, and the velocity and zero-point
// corrections of starlight: the observer's barycentric motion and the atmosphere's O2 bands.
//
// A spectrum is its values and, where a routine needs them, its wavelengths in ångströms; the
// operations that change its extent (math_spec, spec_crop, spec_binning) rewrite NAXIS1, CRVAL1
// (and for binning CDELT1) of the one spectrum header the caller passes, in place.

#include <Eigen/Core>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/constants.hpp"
#include "core/header.hpp"
#include "core/image.hpp"

namespace corvane {

/// Values and their wavelengths (ångströms), of equal length.
struct GridSpectrum {
  Eigen::ArrayXd values;
  Eigen::ArrayXd wavelengths;
};

/// The operation code of math_spec (the flag): 0 adds, 1 subtracts, 2 multiplies, 3 divides.
/// Any other code divides too.
enum class SpecOperation : int { add = 0, subtract = 1, multiply = 2, divide = 3 };

/// The unit of a shift (the flag): 0 a wavelength offset in ångströms, 1 a radial velocity in km/s.
/// Any other code is a velocity too.
enum class ShiftUnit : int { wavelength = 0, velocity = 1 };

// ---- arithmetic on wavelength grids ----

/// Rewrites every sample of `data_num` (A, on the grid of `header_num`) with A op B(λ), B read by
/// linear interpolation with zero fill on its own grid, and −32000.0 where λ lies outside B's first
/// .. last wavelength; returns the first run of unmarked samples from the first unmarked one (the
/// scan stops at the last sample) with its wavelengths, and sets NAXIS1 = k, CRVAL1 = first kept
/// wavelength in `header_num` (CDELT1 kept).
/// Division by |v| ≤ 5e-05 gives 1.0; an empty run gives NAXIS1 0, CRVAL1 = A's last wavelength.
/// `header_den` may be `header_num` itself (B's grid is read first). A missing CRVAL1/CDELT1 stops.
[[nodiscard]] GridSpectrum math_spec(Eigen::ArrayXd& data_num, Header& header_num, const Eigen::ArrayXd& data_den,
                                     const Header& header_den, SpecOperation flag);

/// math_spec, for callers that must not go on with an empty product: an empty result stops the run
/// with "ERROR: {den_name} covers no wavelength of the spectrum."; `den_name` also names B's header
/// in the missing CRVAL1/CDELT1 stops ("ERROR: {den_name} has no numeric CRVAL1.").
[[nodiscard]] GridSpectrum math_spec_checked(Eigen::ArrayXd& data_num, Header& header_num,
                                             const Eigen::ArrayXd& data_den, const Header& header_den,
                                             SpecOperation flag, const std::string& den_name);

// ---- shifts ----

/// A new spectrum whose sample i holds the input's interpolated value at λ(i) − shift (ångströms)
/// or at λ(i) − shift / c × λ(i) (km/s, c = 299792.458), on the grid CRVAL1 + CDELT1 × i of `header`.
/// A source wavelength outside the grid's first .. last wavelength gives 0; the inputs are unchanged.
[[nodiscard]] Eigen::ArrayXd shift_spec_one(const Eigen::ArrayXd& data, const Header& header, double shift,
                                            ShiftUnit flag);

/// Rewrites every column of `star_sp` (grid sample × spectrum, all on the grid of `header`) as
/// shift_spec_one does, from the column's values before the call; returns `star_sp`.
/// A missing CRVAL1/CDELT1 in `header` stops the run (as for shift_spec_one).
Image& shift_spec(Image& star_sp, const Header& header, double shift, ShiftUnit flag);

// ---- finishing ----

/// A new profile: `data` convolved with the normalised Gaussian kernel of σ `sigma_filter` samples
/// (radius ⌊4σ + 0.5⌋), mirrored edges with the edge sample repeated. σ ≤ 1e-15 copies the profile.
[[nodiscard]] Eigen::ArrayXd profile_filtering(const Eigen::ArrayXd& data, double sigma_filter);

/// New values: `profile` divided by its mean over samples i1 .. i2 − 1, i1 and i2 the nearest
/// samples to wave1 and wave2. No sample to average (i2 ≤ i1) or a mean of 0 stops the run.
[[nodiscard]] Eigen::ArrayXd spec_norm(const Eigen::ArrayXd& profile, const Eigen::ArrayXd& wavelength, double wave1,
                                       double wave2);

/// New values: `profile` × B(λ)/Bmax, B the black body of `temperature` K (c1 = 37398.76,
/// c2 = 14387.69 µm·K, λ in µm). A Bmax that is not a positive finite number stops the run.
[[nodiscard]] Eigen::ArrayXd mult_planck(const Eigen::ArrayXd& profile, const Eigen::ArrayXd& wavelength,
                                         double temperature);

/// Samples i1 .. i2 − 1 of values and wavelengths, i1/i2 the nearest samples to wave1/wave2 after
/// out-of-grid bounds are replaced (wave1 by the first, wave2 by the last wavelength) and swapped if
/// reversed; sets NAXIS1 = i2 − i1, CRVAL1 = wavelength of i1 in `header` (CDELT1 kept).
/// A descending grid, an empty spectrum or an empty kept part stops the run.
[[nodiscard]] GridSpectrum spec_crop(const Eigen::ArrayXd& profile, const Eigen::ArrayXd& wavelength, double wave1,
                                     double wave2, Header& header);

/// Means of f consecutive values and wavelengths for the bins starting at 0, f, 2f, … below n − 2f
/// (the tail after the last bin is dropped); sets NAXIS1 = K, CRVAL1, CDELT1 from the binned grid.
/// A factor that is not a whole number ≥ 1, or one that leaves fewer than two bins, stops the run.
[[nodiscard]] GridSpectrum spec_binning(const Eigen::ArrayXd& flux, const Eigen::ArrayXd& wavelength, double bin_factor,
                                        Header& header);

/// Rewrites, zone by zone in list order, samples L .. R − 1 (nearest samples to centre ∓ width/2)
/// with the piecewise-linear line through samples L−1, L, L+1, R−1, R, R+1; returns `flux`.
/// A zone whose six support samples are not all inside the grid stops the run before any rewrite of it.
Eigen::ArrayXd& clean_spec(Eigen::ArrayXd& flux, const Eigen::ArrayXd& wavelength,
                           const std::vector<double>& clean_wave, const std::vector<double>& clean_wide);

/// A new image of `size_y` rows, each the profile × max_val / (its largest value), with a frame two
/// samples wide set to 0 (all 0 when size_y ≤ 4). A largest value ≤ 0, no sample or size_y < 0 stops.
[[nodiscard]] Image expand_profile(const Eigen::ArrayXd& profile, Eigen::Index size_y, double max_val);

// ---- line measures ----
// For the observer's own measures on a product; no stage of the run calls them.

/// The NAXIS1 wavelengths CRVAL1 + CDELT1 × i of a spectrum header.
/// A missing or negative NAXIS1, or a missing CRVAL1/CDELT1, stops the run.
[[nodiscard]] Eigen::ArrayXd get_wavelength(const Header& hdr);

/// Samples L .. R − 1 of values and wavelengths, L/R the nearest samples to the zone ends under the
/// crop's bound rule (out-of-grid ends replaced, reversed ends swapped). May be empty; never stops.
[[nodiscard]] GridSpectrum spec_extract_zone(const Eigen::ArrayXd& flux, const Eigen::ArrayXd& wavelength,
                                             double left_wave, double right_wave);

/// The centroid Σ s·λ / Σ s of the line signal s (values minus the straight line through the zone's
/// end samples; its negative for shape "absorption"). Under two samples or Σ s = 0 stops the run.
[[nodiscard]] double spec_centroid(const Eigen::ArrayXd& flux, const Eigen::ArrayXd& wavelength, double left_wave,
                                   double right_wave, std::string_view shape);

/// The width 2.3548200450309493 × √(Σ (λ − c)²·s / Σ s) of the line signal s around its centroid c.
/// Under two samples, Σ s = 0 or a negative second moment stops the run.
[[nodiscard]] double spec_quick_fwhm(const Eigen::ArrayXd& flux, const Eigen::ArrayXd& wavelength, double left_wave,
                                     double right_wave, std::string_view shape);

/// Savitzky–Golay smoothing of order 3 with an odd `window`: each sample becomes the least-squares
/// cubic of the window centred on it; the first and last half-windows take the cubic of the first
/// and last full window. A window longer than the data stops the run.
[[nodiscard]] Eigen::ArrayXd savitzky_golay_cubic(const Eigen::ArrayXd& values, int window);

// ---- corrections of starlight ----

/// A place on the Earth: east longitude and geodetic latitude (WGS84) in degrees, height above the
/// ellipsoid in metres.
struct ObservingSite {
  double longitude = 0.0;
  double latitude = 0.0;
  double height = 0.0;
};

/// The barycentric correction in km/s, which added to a radial velocity measured at `site` at the UTC
/// Julian Day utc_jd1 + utc_jd2 gives the velocity relative to the solar-system barycentre, for a target
/// at (ra, dec) in degrees (ICRS, J2000). c·zB with 1 + zB = γ(1 + β·n)/(1 + Φ/c²): β the observer's
/// barycentric velocity over c (Earth's orbit and the site's rotation), n the unit vector toward the
/// target, Φ the potential of the Sun and the Earth at the site. UT1 is taken as UTC and TDB as TT.
/// A date the time scales refuse stops the run.
[[nodiscard]] double barycentric_correction(const ObservingSite& site, double utc_jd1, double utc_jd2, double ra,
                                            double dec);

/// A line of the atmosphere's O2 bands: air wavelength (Å), band ('A' or 'B'), strength relative to
/// the strongest line of the table.
struct TelluricLine {
  double wavelength = 0.0;
  char band = 'A';
  double strength = 0.0;
};

/// The O2 A and B band lines (250 K), in wavelength order.
[[nodiscard]] const std::vector<TelluricLine>& telluric_o2_lines();

/// An O2 band and the wavelengths (Å) that hold its lines.
struct TelluricBand {
  char band = 'B';
  double first = 0.0;
  double last = 0.0;
};

/// The B band (6860 .. 6930 Å) and the A band (7590 .. 7700 Å), in that order.
[[nodiscard]] const std::array<TelluricBand, 2>& telluric_o2_bands();

/// Where an O2 band lies in a spectrum, against the wavelengths of its lines.
struct TelluricFit {
  bool found = false;        // the best offset lies inside the search range, with a defined curvature
                             // (the depth is that of the best match even when it does not)
  double offset = 0.0;       // Å: observed minus rest wavelength of the band (> 0: red of rest)
  double uncertainty = 0.0;  // Å, one standard deviation from the curvature of the residual sum
  double depth = 0.0;        // the fitted band's deepest point below the continuum, as a fraction of it
  double search = 0.0;       // Å: the offsets tried lie within ±search
};

/// The offset of `band` in `values` on `wavelengths` (either order): the shift that best matches the
/// band's transmission model (Lorentzian lines, exp(−τ), a Gaussian line spread of `fwhm` Å) times a
/// straight continuum, with the continuum and the model's optical depth fitted by least squares.
/// Offsets within ±2 fwhm are tried; the samples used are the band's wavelengths ± (1.5 fwhm + 5 Å)
/// that the grid holds. The caller checks that the grid covers the band; never stops the run. The
/// band's `lines` are the table's (in air) or the same lines in the spectrum's medium.
[[nodiscard]] TelluricFit fit_telluric_band(const Eigen::ArrayXd& values, const Eigen::ArrayXd& wavelengths,
                                            const TelluricBand& band, double fwhm,
                                            const std::vector<TelluricLine>& lines = telluric_o2_lines());

}  // namespace corvane
