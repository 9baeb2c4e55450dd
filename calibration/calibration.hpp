#pragma once
// Wavelength calibration: locating lamp and absorption lines, fitting the dispersion polynomial,
// resampling profiles onto a linear wavelength grid, and naming lamp lines automatically.
//
// A search window of width w around a position p holds the samples int(p − w/2) .. int(p + w/2) − 1
// (int truncates toward zero). Line tables and polynomial coefficients are lists of doubles;
// coefficients run highest power first and x is the column counted from 0.

#include <Eigen/Core>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image.hpp"

namespace corvane {

// ---------------------------------------------------------------- line location

/// Rewrites each column p of `posx` with the column of the window of width `wide` around p whose sum
/// over rows py1 .. py2 − 1 is largest, and returns `posx`. The lowest column wins ties.
/// An empty band or window, or one reaching outside the image, stops the run naming it.
std::vector<double>& adjust_line_posx(const Image& image, std::vector<double>& posx, int64_t wide, Eigen::Index py1,
                                      Eigen::Index py2);

/// As above for an integer image (sums are exact in double precision).
/// The same stops.
std::vector<double>& adjust_line_posx(const ImageI& image, std::vector<double>& posx, int64_t wide, Eigen::Index py1,
                                      Eigen::Index py2);

/// As adjust_line_posx with the sum taken over the two bands py1 .. py2 − 1 and py3 .. py4 − 1.
/// Either band empty or outside the image, or a window outside it, stops the run naming it.
std::vector<double>& adjust_line_posx_lateral(const Image& image, std::vector<double>& posx, int64_t wide,
                                              Eigen::Index py1, Eigen::Index py2, Eigen::Index py3, Eigen::Index py4);

/// As above for an integer image.
/// The same stops.
std::vector<double>& adjust_line_posx_lateral(const ImageI& image, std::vector<double>& posx, int64_t wide,
                                              Eigen::Index py1, Eigen::Index py2, Eigen::Index py3, Eigen::Index py4);

/// Centres (columns) and FWHMs (columns) of emission lines, in table order.
struct LinePositions {
  std::vector<double> positions;
  std::vector<double> fwhms;
};

/// Centre start + μ and FWHM |2.35482σ| of a Gaussian fitted above the background
/// (profile[start] + profile[end]) / 2 in each window of width min(search_wide, 80) around `pos`.
/// A window starting below 0 or whose end sample lies past the profile, or a failed fit, stops the run.
[[nodiscard]] LinePositions get_line_pos(const Profile& profil, const std::vector<double>& pos, int64_t search_wide);

/// Centre start + m − 3 + t of each absorption line: m the window's first minimum, t the first of 0.00 ..
/// 5.99 (step 0.01) minimising the least-squares quadratic of samples m − 3 .. m + 3 (no width cap).
/// A minimum within 3 samples of a window edge, a window outside the profile or no q below 1e10 stops.
[[nodiscard]] std::vector<double> get_line_pos_absorption(const Profile& profil, const std::vector<double>& pos,
                                                          int64_t search_wide);

/// Wavelength wavelength[start] + step × μ of each line of `wave_calib` on a resampled spectrum, μ from
/// a Gaussian fit (start σ 16) in the window of width `search_wide` around the nearest grid sample.
/// The first grid sample wins ties; a window outside the spectrum or a failed fit stops the run.
[[nodiscard]] std::vector<double> get_line_pos2(const Profile& profil, const Eigen::ArrayXd& wavelength,
                                                const std::vector<double>& wave_calib, double step, double search_wide);

// ---------------------------------------------------------------- dispersion polynomial and resampling

/// Coefficients of a fitted polynomial (highest power first) and its residue in Å².
struct PolyFit {
  std::vector<double> coefficients;
  double residue = 0.0;
};

/// Least-squares polynomial of degree `degree` through the pairs (x, y), with the residue
/// Σ(y − λ(x))² (exactly 0.0 when there are degree + 1 pairs).
/// Lists of different lengths, fewer than degree + 1 pairs or columns that leave it undetermined stop the run.
[[nodiscard]] PolyFit fit_poly(const std::vector<double>& x, const std::vector<double>& y, int degree);

/// λ(x) of the polynomial (highest power first) by Horner's scheme.
/// An empty list gives 0.
[[nodiscard]] double poly_value(const std::vector<double>& coefficient, double x);

/// The K wavelengths of the resampling grid of a profile of N columns: λ(0) + i × step with
/// step = (λ(N − 1) − λ(0)) / N / s and K = ⌈(λ(N − 1) − λ(0)) / step⌉ (descending for a falling λ).
/// A profile of no column, λ(0) = λ(N − 1), or a λ not strictly monotonic over the columns stops the run.
[[nodiscard]] Eigen::ArrayXd get_calib_spec_size(const Profile& star_sp, const std::vector<double>& coefficient,
                                                 double sampling_factor);

/// A spectrum resampled onto a linear wavelength grid, with the grid's wavelengths.
struct CalibratedSpectrum {
  Eigen::ArrayXd values;
  Eigen::ArrayXd wavelengths;
};

/// The profile's linear interpolation with zero fill, at the wavelengths of its resampling grid,
/// with the grid. The same stops as get_calib_spec_size.
[[nodiscard]] CalibratedSpectrum calib_spec_one(const Profile& value, const std::vector<double>& coefficient,
                                                double sampling_factor);

/// The profile's linear interpolation with zero fill at each wavelength of `wavelength_table`, in table
/// order: 0 outside the columns' range. A λ not strictly monotonic over the columns stops the run.
[[nodiscard]] Eigen::ArrayXd calib_spec_one2(const Profile& value, const std::vector<double>& coefficient,
                                             const Eigen::ArrayXd& wavelength_table);

/// A resampled set (K grid samples × F spectra, column n from profile n) with the grid's wavelengths.
struct CalibratedSet {
  Image values;
  Eigen::ArrayXd wavelengths;
};

/// Every row of the profile set (F × N) resampled as calib_spec_one does, into the columns of a
/// K × F set on one grid. The same stops as get_calib_spec_size, for N = the set's column count.
[[nodiscard]] CalibratedSet calib_spec(const Image& star_sp, const std::vector<double>& coefficient,
                                       double sampling_factor);

// ---------------------------------------------------------------- automatic lamp-line identification

/// Identified lamp lines in ascending position; all lists empty and min_spacing 0 on failure.
struct AutoCalibLines {
  std::vector<Eigen::Index> positions;  // whole sample indices
  std::vector<double> prominences;
  std::vector<double> wavelengths;  // laboratory wavelengths, Å
  double min_spacing = 0.0;         // smallest value of the positions' numerical gradient
  // identify_lamp_lines only: per line, the columns from its centre to the nearest wing of another
  // peak of at least 5 % of its prominence, or to the profile's end.
  std::vector<double> clearances;
  // identify_lamp_lines only: per line, its measured sub-pixel centre and FWHM (columns).
  std::vector<double> centres;
  std::vector<double> fwhms;
  [[nodiscard]] bool empty() const { return positions.empty(); }
};

/// The peaks of prominence ≥ T (T = input_threshold, or int(0.15 × max) when it is ≤ 0), at least 10
/// samples apart, named from the built-in neon table by their gap ratios; only w1 ≤ λ ≤ w2 are kept.
/// Never stops: fewer than 3 or more than 25 peaks, best alignment 0 or fewer than 2 kept lines fail.
/// Of candidates of equal height, the lower position is visited first when separating them.
[[nodiscard]] AutoCalibLines auto_calib_lines(const Profile& myprofile, double w1, double w2, double input_threshold);

/// A line of a lamp reference list: laboratory air wavelength (Å) and relative strength. Lines of one
/// non-zero `scale` had their strengths measured together and may be compared; scale 0 marks a
/// default strength of its species, compared with none.
struct ReferenceLine {
  double wavelength = 0.0;
  double strength = 0.0;
  int scale = 0;
};

/// The built-in neon lines (the neon of lamp_reference_lines), in increasing wavelength.
/// Strengths share the scale of every built-in line.
[[nodiscard]] const std::vector<ReferenceLine>& neon_reference_lines();

/// The canonical names of the built-in lamp species: He, Ne, Ar (Ar I and Ar II), Ar I, Ar II, Hg, H.
[[nodiscard]] const std::vector<std::string>& lamp_species();

/// The canonical species of `name` in any letter case and spacing ("ar ii", "ArII", "He I" for He);
/// empty when it names none of lamp_species().
[[nodiscard]] std::string lamp_species_name(std::string_view name);

/// The built-in lines of the species (canonical names) in increasing wavelength, each line once.
/// Neon is neon_reference_lines(); the other species are described in lamp_reference.cpp.
[[nodiscard]] std::vector<ReferenceLine> lamp_reference_lines(const std::vector<std::string>& species);

/// Names the lines of a lamp profile from the `reference` list (increasing wavelength) for any
/// dispersion from 0.1 to 25 Å per column, straight or curved, rising or falling along the columns:
/// peaks above input_threshold (when ≤ 0, above the noise), spikes narrower than a line refused;
/// local patterns of three or four strong peaks on reference lines with w1 ≤ λ ≤ w2 grown into
/// polynomials up to a cubic, scored by the lines matched over the whole profile; each named line
/// measured by a Gaussian fit jointly with the peaks and listed lines near it (a listed line too
/// close to separate leaves it out) and the polynomial refitted on those centres with outlier
/// rejection. Never stops: an ambiguous solution, one that leaves most strong peaks unexplained or
/// matches few of the lines in its range, fewer than max(5, degree + 3) lines or a fit worse than
/// 0.3 column RMS gives the empty result.
[[nodiscard]] AutoCalibLines identify_lamp_lines(const Profile& profile, const std::vector<ReferenceLine>& reference,
                                                 double w1, double w2, double input_threshold, int degree);

/// A lamp line found without naming it: its column and the columns it stands clear of its neighbours.
struct CleanPeak {
  Eigen::Index column = 0;
  double clearance = 0.0;
};

/// The strongest peak of a lamp profile that is one line (as wide as the strongest peaks' median
/// width: no spike, no blend) and stands at least `least_clearance` columns clear of the wing of any
/// other peak of 5 % of it or of the profile's ends; nothing when none does.
[[nodiscard]] std::optional<CleanPeak> strongest_clean_peak(const Profile& profile, double least_clearance);

}  // namespace corvane
