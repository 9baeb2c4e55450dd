/*
 * Builds the check-mode trail from the configuration and implements its writers, each of which
 * does nothing unless the trail is on; files go to the working folder under the given name and
 * FITS extension. with_marker_rows draws the sky band and extraction band edges as constant rows
 * on a copy of a 2-D sum.
 */
#include "products/check_trail.hpp"

#include <cmath>
#include <ostream>

#include <fmt/format.h>

#include "products/detail/product_files.hpp"
#include "products/products.hpp"
#include "core/format.hpp"
#include "fitsio/fitsio.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane::app::detail {

namespace {

constexpr int32_t kBandEdgeValue = 16383;
constexpr int32_t kExtractionEdgeValue = 65535;

void mark_row(ImageI& image, double row, int32_t value) {
  // Truncation toward zero maps any row in (−1, 0) to row 0, so such a row is still drawn; rows
  // below that or past the last row are skipped.
  const auto whole = static_cast<int64_t>(row);  // truncated toward zero
  if (whole >= 0 && whole < image.rows()) image.row(static_cast<Eigen::Index>(whole)).setConstant(value);
}

}  // namespace

CheckTrail check_trail(const Configuration& config, std::ostream& out) {
  CheckTrail trail;
  trail.on = config.check_trail();
  trail.folder = config.working_folder;
  trail.fits_ext = config.fits_ext;
  trail.out = &out;
  // An empty crop later means no cropping.
  if (config.crop_wave) trail.crop = {(*config.crop_wave)[0], (*config.crop_wave)[1]};
  return trail;
}

void CheckTrail::marker(const std::string& step, int dollars) const {
  if (on) *out << std::string(static_cast<std::size_t>(dollars), '$') << " -> " << step << '\n';
}

void CheckTrail::line(const std::string& text) const {
  if (on) *out << text << '\n';
}

void CheckTrail::image(const std::string& name, const ImageI& image, const Header& base) const {
  // The extension is passed on to save_fits_plane rather than appended to the name here.
  if (on) save_fits_plane(folder + name, image, base, fits_ext);
}

void CheckTrail::profile(const std::string& name, const Eigen::ArrayXd& samples) const {
  if (on)
    save_spec_fits(folder + name + fits_ext, samples,
                   profile_header_template(static_cast<std::size_t>(samples.size())));
}

void CheckTrail::spectrum(const std::string& name, const Eigen::ArrayXd& samples, const Eigen::ArrayXd& grid) const {
  if (on) save_spec_fits(folder + name + fits_ext, samples, spectrum_header_template(grid));
}

void CheckTrail::spectrum(const std::string& name, const Eigen::ArrayXd& samples, const Header& header) const {
  if (on) save_spec_fits(folder + name + fits_ext, samples, header);
}

void CheckTrail::cropped_spectrum(const std::string& name, const Eigen::ArrayXd& samples,
                                  const Eigen::ArrayXd& grid) const {
  if (!on) return;
  if (crop.empty()) return spectrum(name, samples, grid);
  Header header = spectrum_header_template(grid);
  // The header built for the full grid goes to spec_crop and is then written with the cropped
  // values.
  const GridSpectrum cropped = spec_crop(samples, grid, crop[0], crop[1], header);
  spectrum(name, cropped.values, header);
}

void CheckTrail::found_lines(const std::string& wavelength_list, const std::vector<double>* centres,
                             const Eigen::ArrayXd& profile, const AutoCalibLines& found) const {
  if (!on) return;
  marker("_step12");
  line(wavelength_list);
  if (centres != nullptr) line(shortest_list(*centres));
  plot_found_lines(profile, found);
}

void CheckTrail::plot_found_lines(const Eigen::ArrayXd& profile, const AutoCalibLines& found) const {
  if (!on || found.empty()) return;
  // The found positions are copied into doubles for the plot's column axis.
  std::vector<double> columns(found.positions.begin(), found.positions.end());
  std::vector<std::string> labels;
  for (const double wavelength : found.wavelengths) labels.push_back(shortest(wavelength));
  save_calibration_plot(folder + "_step12.png", profile, columns, found.prominences, labels);
}

void CheckTrail::resampled_frames(const Image& resampled, const Eigen::ArrayXd& grid) const {
  if (!on) return;
  marker("_step15");
  line(fmt::format("-> @pro1...@pron{}", resampled.cols()));
  for (Eigen::Index frame = 0; frame < resampled.cols(); ++frame) {
    // Frames are named from 1: column 0 of resampled is written as @pro1.
    cropped_spectrum(fmt::format("@pro{}", frame + 1), resampled.col(frame), grid);
  }
}

ImageI with_marker_rows(const ImageI& sum, int64_t trace_row, const SkyZone& sky, int64_t bin_size) {
  // The sum is copied, so the caller's image keeps no marks.
  ImageI marked = sum;
  const auto t = static_cast<double>(trace_row);
  // With t = 100 and a first offset of 12.5, the first marked row is int(87.5) = 87.
  for (const double offset : {-sky.offsets()[0], -sky.offsets()[1], sky.offsets()[2], sky.offsets()[3]}) {
    mark_row(marked, t + offset, kBandEdgeValue);
  }
  const double half = static_cast<double>(bin_size) / 2.0;
  // The extraction edges are drawn last, so where one falls on a sky edge row it shows 65535; a
  // bin_size of 7 about t = 100 marks rows 96 and 103.
  mark_row(marked, t - half, kExtractionEdgeValue);
  mark_row(marked, t + half, kExtractionEdgeValue);
  return marked;
}

}  // namespace corvane::app::detail
