/*
 * Builds primary headers for 1-D spectra and profiles whose first axis is linear, given by its
 * first value CRVAL1 and its step CDELT1, and reads that axis and the exposure time back from a
 * header. The templates and wavelength_axis are inverses for evenly spaced wavelengths. Every
 * missing or unusable value stops the run with a message naming its source.
 */
#include <fmt/format.h>

#include <cmath>

#include "core/format.hpp"
#include "core/run_stop.hpp"
#include "fitsio/fitsio.hpp"

namespace corvane {

namespace {

// Each template holds the same eight cards, in this order. EXPTIME starts at 0, which
// exposure_time accepts.
Header template_with_axis(std::size_t sample_count, CardValue first, CardValue step) {
  Header header;
  header.append({"SIMPLE", std::string("T"), {}});
  header.append({"BITPIX", int64_t{-32}, {}});
  header.append({"NAXIS1", static_cast<int64_t>(sample_count), {}});
  header.append({"CRVAL1", std::move(first), {}});
  header.append({"CDELT1", std::move(step), {}});
  header.append({"BZERO", int64_t{0}, {}});
  header.append({"BSCALE", int64_t{1}, {}});
  header.append({"EXPTIME", int64_t{0}, {}});
  return header;
}

// get_number yields nothing for a keyword without a numeric value, and that stops the run.
double number_or_stop(const Header& header, const char* keyword, const std::string& source) {
  const auto value = header.get_number(keyword);
  if (!value) stop(fmt::format("ERROR: {} has no numeric {}.", source, keyword));
  return *value;
}

}  // namespace

Header spectrum_header_template(const Eigen::ArrayXd& wavelengths) {
  const Eigen::Index n = wavelengths.size();
  if (n < 2) stop(fmt::format("ERROR: A spectrum header needs at least 2 wavelengths, not {}.", n));
  // Only the end points set the step, so uneven inner spacing is lost. For example, 4000, 4002,
  // 4004 gives n = 3 and a step of (4004 − 4000)/2 = 2.
  const double step = (wavelengths[n - 1] - wavelengths[0]) / static_cast<double>(n - 1);
  return template_with_axis(static_cast<std::size_t>(n), wavelengths[0], step);
}

Header profile_header_template(std::size_t sample_count) {
  return template_with_axis(sample_count, int64_t{0}, int64_t{1});
}

Eigen::ArrayXd wavelength_axis(const Header& header, std::size_t sample_count, const std::string& source) {
  const double first = number_or_stop(header, "CRVAL1", source);
  const double step = number_or_stop(header, "CDELT1", source);
  Eigen::ArrayXd wavelengths(static_cast<Eigen::Index>(sample_count));
  // Sample i lies at first + step·i. A sample_count of 0 yields an empty axis, but both keywords
  // are still required.
  for (Eigen::Index i = 0; i < wavelengths.size(); ++i) wavelengths[i] = first + step * static_cast<double>(i);
  return wavelengths;
}

double exposure_time(const Header& header, const std::string& file_name) {
  // EXPOSURE wins whenever it is present, even when it is not numeric, and then the run stops
  // without trying EXPTIME.
  const char* keyword = header.find("EXPOSURE") != nullptr ? "EXPOSURE" : "EXPTIME";
  if (header.find(keyword) == nullptr) stop(fmt::format("ERROR: {} has neither EXPOSURE nor EXPTIME.", file_name));
  const auto seconds = header.get_number(keyword);
  if (!seconds) stop(fmt::format("ERROR: {} of {} is not a number.", keyword, file_name));
  // A negative time would add the dark back and a total of negative seconds would reach the header.
  if (!std::isfinite(*seconds) || *seconds < 0.0)
    stop(fmt::format("ERROR: {} of {} is {}: an exposure time is a finite number of seconds, 0 or more.", keyword,
                     file_name, shortest(*seconds)));
  return *seconds;
}

}  // namespace corvane
