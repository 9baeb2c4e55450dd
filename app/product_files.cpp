/*
 * Writes two image products. One is a spectrum plotted against wavelength into a PNG through
 * PLplot's pngcairo device. The other is an image stored as an 8-bit grey PNG through OpenCV. Each
 * function stops the run with an "ERROR: Cannot write" message when its input or the written file
 * fails its checks.
 */
#include <fmt/format.h>
#include <plplot/plplot.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "app/detail/product_files.hpp"
#include "core/run_stop.hpp"

namespace corvane::app::detail {

namespace {

// Plot geometry: a wide page that shows a spectrum's lines, white background, dark axes, blue curve.
constexpr int kPlotWidth = 1200;
constexpr int kPlotHeight = 700;

// Bounds of the values with a margin; a flat curve gets a unit range so the axes can be drawn.
std::pair<double, double> value_range(const Eigen::ArrayXd& values) {
  // For values from 0 to 100 this gives [-5, 105]. A flat curve at 3 becomes 2.5..3.5 and then
  // [2.45, 3.55].
  double low = values.minCoeff();
  double high = values.maxCoeff();
  if (high - low <= 0.0) {
    low -= 0.5;
    high += 0.5;
  }
  const double margin = 0.05 * (high - low);
  return {low - margin, high + margin};
}

}  // namespace

void save_spectrum_plot(const std::string& file, const Eigen::ArrayXd& wavelengths, const Eigen::ArrayXd& values,
                        const std::string& title) {
  const auto n = static_cast<PLINT>(values.size());
  // At least two finite samples, with one wavelength per value.
  if (n < 2 || wavelengths.size() != values.size() || !values.allFinite() || !wavelengths.allFinite()) {
    stop(fmt::format("ERROR: Cannot write {}: the spectrum has no plottable samples.", file));
  }
  std::error_code error;
  // An old file is removed first, so the existence test at the end reflects this call only. The
  // error of a missing file is ignored.
  std::filesystem::remove(file, error);
  const std::vector<PLFLT> x(wavelengths.data(), wavelengths.data() + n);
  const std::vector<PLFLT> y(values.data(), values.data() + n);
  // The axis span comes from the two end samples, so a spectrum whose wavelengths fall along the
  // array plots too.
  const double x_first = std::min(x.front(), x.back());
  const double x_last = std::max(x.front(), x.back());
  const auto [y_low, y_high] = value_range(values);

  // A fresh stream is made and the current one is restored after plend1, so any stream in use
  // elsewhere keeps its settings.
  PLINT previous_stream = 0;
  plgstrm(&previous_stream);
  PLINT stream = 0;
  plmkstrm(&stream);
  plsdev("pngcairo");
  plsfnam(file.c_str());
  plspage(0.0, 0.0, kPlotWidth, kPlotHeight, 0, 0);
  plscolbg(255, 255, 255);
  plscol0(1, 30, 30, 30);   // axes and labels
  plscol0(2, 20, 70, 170);  // the curve
  plinit();
  plcol0(1);
  plenv(x_first, x_last, y_low, y_high, 0, 0);
  pllab("Wavelength", "Intensity", title.c_str());
  plcol0(2);
  plline(n, x.data(), y.data());
  plend1();
  plsstrm(previous_stream);
  // The PLplot calls used here give no status, so success is judged by the file having appeared.
  if (!std::filesystem::exists(file, error)) stop(fmt::format("ERROR: Cannot write {}.", file));
}

void save_grey_png(const std::string& file, const Image& image) {
  cv::Mat grey(static_cast<int>(image.rows()), static_cast<int>(image.cols()), CV_8UC1);
  for (Eigen::Index row = 0; row < image.rows(); ++row) {
    auto* line = grey.ptr<unsigned char>(static_cast<int>(row));
    for (Eigen::Index column = 0; column < image.cols(); ++column) {
      // Values are rounded and clamped: 12.6 gives 13, 300 gives 255, -2 gives 0. NaN passes
      // through clamp unchanged and is then written as 0.
      const double value = std::clamp(std::round(image(row, column)), 0.0, 255.0);
      line[column] = static_cast<unsigned char>(std::isnan(value) ? 0.0 : value);
    }
  }
  bool written = false;
  try {
    // imwrite can throw, for instance on an extension it has no encoder for. That case is turned
    // into the same stop as a false return.
    written = cv::imwrite(file, grey);
  } catch (const cv::Exception& failure) {
    stop(fmt::format("ERROR: Cannot write {}: {}.", file, failure.what()));
  }
  if (!written) stop(fmt::format("ERROR: Cannot write {}.", file));
}

}  // namespace corvane::app::detail
