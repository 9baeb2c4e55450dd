#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "core/interpolate.hpp"
#include "core/run_stop.hpp"
#include "fitsio/fitsio.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane {

namespace {

// Written where A's wavelength lies outside B's grid; a combined value equal to it reads as a mark too.
constexpr double kOutOfRange = -32000.0;
// A divisor of this magnitude or less gives the quotient 1.0.
constexpr double kSmallestDivisor = 5e-05;

double combine(double a, double b, SpecOperation flag) {
  switch (flag) {
    case SpecOperation::add:
      return a + b;
    case SpecOperation::subtract:
      return a - b;
    case SpecOperation::multiply:
      return a * b;
    default:  // divide, and any other code
      return std::abs(b) > kSmallestDivisor ? a / b : 1.0;
  }
}

GridSpectrum math_spec_named(Eigen::ArrayXd& data_num, Header& header_num, const Eigen::ArrayXd& data_den,
                             const Header& header_den, SpecOperation flag, const std::string& den_source) {
  // B is read whole before anything is written: header_den may be header_num, and the values of B
  // at A's wavelengths are taken before A is rewritten.
  const Eigen::ArrayXd grid_den = wavelength_axis(header_den, static_cast<std::size_t>(data_den.size()), den_source);
  const Eigen::Index n = data_num.size();
  const Eigen::ArrayXd grid_num = wavelength_axis(header_num, static_cast<std::size_t>(n), "The spectrum header");
  const double first_num = *header_num.get_number("CRVAL1");
  const double step_num = *header_num.get_number("CDELT1");
  const Eigen::ArrayXd den_at_num = interpolate_zero_fill(grid_den, data_den, grid_num);

  // B's first and last wavelengths as they come: a descending B marks every sample of A.
  const bool den_empty = data_den.size() == 0;
  const double den_first = den_empty ? 0.0 : grid_den[0];
  const double den_last = den_empty ? 0.0 : grid_den[data_den.size() - 1];
  for (Eigen::Index i = 0; i < n; ++i) {
    const double wave = grid_num[i];
    if (den_empty || wave < den_first || wave > den_last) {
      data_num[i] = kOutOfRange;
    } else {
      data_num[i] = combine(data_num[i], den_at_num[i], flag);
    }
  }

  // The first unmarked run; the search for its start stops at the last sample, so an all-marked
  // spectrum gives an empty run that starts at A's last wavelength.
  Eigen::Index first_kept = 0;
  while (first_kept < n - 1 && data_num[first_kept] == kOutOfRange) ++first_kept;
  Eigen::Index kept = 0;
  while (first_kept + kept < n && data_num[first_kept + kept] != kOutOfRange) ++kept;

  const double start = first_num + step_num * static_cast<double>(first_kept);
  GridSpectrum result{data_num.segment(first_kept, kept), Eigen::ArrayXd(kept)};
  for (Eigen::Index j = 0; j < kept; ++j) result.wavelengths[j] = start + step_num * static_cast<double>(j);
  header_num.set("NAXIS1", static_cast<int64_t>(kept));
  header_num.set("CRVAL1", start);
  return result;
}

}  // namespace

GridSpectrum math_spec(Eigen::ArrayXd& data_num, Header& header_num, const Eigen::ArrayXd& data_den,
                       const Header& header_den, SpecOperation flag) {
  return math_spec_named(data_num, header_num, data_den, header_den, flag, "The second spectrum header");
}

GridSpectrum math_spec_checked(Eigen::ArrayXd& data_num, Header& header_num, const Eigen::ArrayXd& data_den,
                               const Header& header_den, SpecOperation flag, const std::string& den_name) {
  GridSpectrum result = math_spec_named(data_num, header_num, data_den, header_den, flag, den_name);
  if (result.values.size() == 0) stop(fmt::format("ERROR: {} covers no wavelength of the spectrum.", den_name));
  return result;
}

}  // namespace corvane
