#include <fmt/format.h>
#include <plplot/plplot.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "products/detail/product_files.hpp"
#include "core/files.hpp"
#include "core/run_stop.hpp"

namespace corvane::app::detail {

namespace {

// Plot geometry: a wide page that shows a spectrum's lines, white background, dark axes, blue curve.
constexpr int kPlotWidth = 1200;
constexpr int kPlotHeight = 700;

// Bounds of the values with a margin; a flat curve gets a unit range so the axes can be drawn.
std::pair<double, double> value_range(const Eigen::ArrayXd& values) {
  double low = values.minCoeff();
  double high = values.maxCoeff();
  if (high - low <= 0.0) {
    low -= 0.5;
    high += 0.5;
  }
  const double margin = 0.05 * (high - low);
  return {low - margin, high + margin};
}

// Where a failure inside the plotting library returns to: its exit handler would otherwise end the
// process. Set only while a plot is drawn.
std::jmp_buf* plot_failure = nullptr;
std::string plot_failure_text;

int on_plot_exit(const char* message) {
  plot_failure_text = message == nullptr ? "" : message;
  if (plot_failure != nullptr) std::longjmp(*plot_failure, 1);
  return 1;
}

// Stops the run naming `file` unless libpng reads the PNG written as `partial` back whole: a disk
// that filled up while the plotting or image library wrote (they report no such failure) leaves no
// cut image under the product's name.
void check_png_whole(const std::string& partial, const std::string& file) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  bool whole = png_image_begin_read_from_file(&png, partial.c_str()) != 0;
  if (whole) {
    png.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(png));
    whole = png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr) != 0;
  }
  png_image_free(&png);
  if (!whole) stop(fmt::format("ERROR: Cannot write {}: the image on disk is incomplete (is the disk full?).", file));
}

// The frame of a plot: axis ranges, labels and title.
struct PlotFrame {
  double x_first = 0.0;
  double x_last = 1.0;
  std::pair<double, double> y_range{0.0, 1.0};
  const char* x_label = "";
  const char* y_label = "";
  std::string title;
};

// Draws a PNG plot into `file`: the page, the frame and labels, then `draw`. The file is opened
// here, so that a file that cannot be written stops the run with its name, and handed to the
// plotting library, which closes it. `draw` and the library may create no object that needs a
// destructor: a library failure returns here past them.
void draw_page(const std::string& file, const std::function<void()>& draw) {
  write_and_rename(file, temporary_name(file, ".partial"), [&](const std::string& partial) {
    std::FILE* stream_file = std::fopen(partial.c_str(), "wb");
    if (stream_file == nullptr) stop(fmt::format("ERROR: Cannot write {}: {}.", file, std::strerror(errno)));
    PLINT previous_stream = 0;
    plgstrm(&previous_stream);
    std::jmp_buf failure;
    if (setjmp(failure) != 0) {
      plot_failure = nullptr;
      plsstrm(previous_stream);
      stop(fmt::format("ERROR: Cannot write {}: the plotting library failed: {}.", file, plot_failure_text));
    }
    plot_failure = &failure;
    plsexit(on_plot_exit);
    PLINT stream = 0;
    plmkstrm(&stream);
    plsdev("pngcairo");
    plsfile(stream_file);
    plspage(0.0, 0.0, kPlotWidth, kPlotHeight, 0, 0);
    plscolbg(255, 255, 255);
    plscol0(1, 30, 30, 30);   // axes and labels
    plscol0(2, 20, 70, 170);  // the curve
    plscol0(3, 220, 30, 30);  // marked points
    plinit();
    plcol0(1);
    draw();
    plend1();  // closes the file
    plot_failure = nullptr;
    plsstrm(previous_stream);
    check_png_whole(partial, file);
  });
}

// One plot filling the page: `frame` and its labels, then `draw`.
void draw_png(const std::string& file, const PlotFrame& frame, const std::function<void()>& draw) {
  draw_page(file, [&] {
    plenv(frame.x_first, frame.x_last, frame.y_range.first, frame.y_range.second, 0, 0);
    pllab(frame.x_label, frame.y_label, frame.title.c_str());
    draw();
  });
}

// World units of one typographic point along y in the current viewport and window.
double units_per_point(double y_span) {
  PLFLT page_x1 = 0.0, page_x2 = 0.0, page_y1 = 0.0, page_y2 = 0.0;
  plgspa(&page_x1, &page_x2, &page_y1, &page_y2);
  PLFLT view_x1 = 0.0, view_x2 = 0.0, view_y1 = 0.0, view_y2 = 0.0;
  plgvpd(&view_x1, &view_x2, &view_y1, &view_y2);
  const double view_height_mm = (page_y2 - page_y1) * (view_y2 - view_y1);
  constexpr double kMillimetresPerPoint = 25.4 / 72.0;
  return kMillimetresPerPoint * y_span / view_height_mm;
}

}  // namespace

void save_identification_plot(const std::string& file, const Eigen::ArrayXd& profile,
                              const std::vector<double>& columns, const std::vector<std::string>& labels,
                              const std::vector<double>& residuals, const std::string& title) {
  const auto n = static_cast<PLINT>(profile.size());
  if (n < 2 || !profile.allFinite() || columns.empty() || columns.size() != labels.size() ||
      columns.size() != residuals.size()) {
    stop(fmt::format("ERROR: Cannot write {}: no line to plot.", file));
  }
  std::vector<PLFLT> x(static_cast<std::size_t>(n));
  for (PLINT i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = static_cast<PLFLT>(i);
  const std::vector<PLFLT> y(profile.data(), profile.data() + n);
  auto y_range = value_range(profile);
  y_range.second += 0.25 * (y_range.second - y_range.first);  // room for the labels above the highest line
  double largest = 0.0;
  for (const double r : residuals) largest = std::isfinite(r) ? std::max(largest, std::abs(r)) : largest;
  if (!(largest > 0.0)) largest = 1.0;
  const double x_last = static_cast<double>(n - 1);
  draw_page(file, [&] {
    // The lamp profile with each named line marked at its centre and labelled above the profile.
    pladv(0);
    plvpor(0.10, 0.97, 0.40, 0.93);
    plwind(0.0, x_last, y_range.first, y_range.second);
    plcol0(1);
    plbox("bcst", 0.0, 0, "bcnstv", 0.0, 0);
    pllab("", "Intensity", title.c_str());
    plcol0(2);
    plline(n, x.data(), y.data());
    const double point = units_per_point(y_range.second - y_range.first);
    plschr(7.0 * 25.4 / 72.0, 1.0);  // font size 7
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const auto at = static_cast<Eigen::Index>(std::clamp(std::round(columns[k]), 0.0, x_last));
      PLFLT tick_x[2] = {columns[k], columns[k]};
      PLFLT tick_y[2] = {profile[at] + 3.0 * point, profile[at] + 12.0 * point};
      plcol0(3);
      plline(2, tick_x, tick_y);
      plcol0(1);
      plptex(columns[k], profile[at] + 15.0 * point, 0.0, 1.0, 0.0, labels[k].c_str());  // rotated by 90 degrees
    }
    plschr(0.0, 1.0);
    // The residuals of the dispersion fit on the same columns.
    plvpor(0.10, 0.97, 0.10, 0.36);
    plwind(0.0, x_last, -1.2 * largest, 1.2 * largest);
    plcol0(1);
    plbox("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
    pllab("Column", "Residual (A)", "");
    PLFLT zero_x[2] = {0.0, x_last};
    PLFLT zero_y[2] = {0.0, 0.0};
    plline(2, zero_x, zero_y);
    std::vector<PLFLT> rx(columns.begin(), columns.end());
    std::vector<PLFLT> ry(residuals.begin(), residuals.end());
    plcol0(3);
    plpoin(static_cast<PLINT>(rx.size()), rx.data(), ry.data(), 4);
  });
}

void save_spectrum_plot(const std::string& file, const Eigen::ArrayXd& wavelengths, const Eigen::ArrayXd& values,
                        const std::string& title) {
  const auto n = static_cast<PLINT>(values.size());
  if (n < 2 || wavelengths.size() != values.size() || !values.allFinite() || !wavelengths.allFinite()) {
    stop(fmt::format("ERROR: Cannot write {}: the spectrum has no plottable samples.", file));
  }
  const std::vector<PLFLT> x(wavelengths.data(), wavelengths.data() + n);
  const std::vector<PLFLT> y(values.data(), values.data() + n);
  const PlotFrame frame{std::min(x.front(), x.back()),
                        std::max(x.front(), x.back()),
                        value_range(values),
                        "Wavelength",
                        "Intensity",
                        title};
  draw_png(file, frame, [&] {
    plcol0(2);
    plline(n, x.data(), y.data());
  });
}

void save_calibration_plot(const std::string& file, const Eigen::ArrayXd& profile, const std::vector<double>& columns,
                           const std::vector<double>& heights, const std::vector<std::string>& labels) {
  const auto n = static_cast<PLINT>(profile.size());
  if (n < 2 || !profile.allFinite() || columns.size() != heights.size() || columns.size() != labels.size()) {
    stop(fmt::format("ERROR: Cannot write {}: the profile has no plottable samples.", file));
  }
  std::vector<PLFLT> x(static_cast<std::size_t>(n));
  for (PLINT i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = static_cast<PLFLT>(i);
  const std::vector<PLFLT> y(profile.data(), profile.data() + n);
  Eigen::ArrayXd everything(profile.size() + static_cast<Eigen::Index>(heights.size()));
  everything << profile, Eigen::Map<const Eigen::ArrayXd>(heights.data(), static_cast<Eigen::Index>(heights.size()));
  auto y_range = value_range(everything);
  y_range.second += 0.2 * (y_range.second - y_range.first);  // room for the labels above the highest line
  const PlotFrame frame{0.0, static_cast<double>(n - 1), y_range, "Column", "Intensity", "Calibration"};
  draw_png(file, frame, [&] {
    plcol0(2);
    plline(n, x.data(), y.data());
    // Labels stand 10 points above their point.
    constexpr double kMillimetresPerPoint = 25.4 / 72.0;
    const double lift = 10.0 * units_per_point(y_range.second - y_range.first);
    plschr(8.0 * kMillimetresPerPoint, 1.0);  // font size 8
    for (std::size_t k = 0; k < columns.size(); ++k) {
      PLFLT px = columns[k];
      PLFLT py = heights[k];
      plcol0(3);
      plpoin(1, &px, &py, 4);  // an open circle: the point's edge in red
      plcol0(1);
      plptex(px, py + lift, 0.0, 1.0, 0.0, labels[k].c_str());  // rotated by 90 degrees, starting above the point
    }
  });
}

void save_residual_plot(const std::string& file, const std::vector<double>& columns,
                        const std::vector<double>& residuals, const std::string& title) {
  if (columns.empty() || columns.size() != residuals.size()) {
    stop(fmt::format("ERROR: Cannot write {}: no line to plot.", file));
  }
  const auto [low, high] = std::minmax_element(columns.begin(), columns.end());
  double largest = 0.0;
  for (const double r : residuals) largest = std::max(largest, std::abs(r));
  if (!(largest > 0.0) || !std::isfinite(largest)) largest = 1.0;
  const double margin = std::max(1.0, 0.05 * (*high - *low));
  const PlotFrame frame{*low - margin, *high + margin, {-1.2 * largest, 1.2 * largest},
                        "Column",      "Residual (A)", title};
  std::vector<PLFLT> zero_x = {frame.x_first, frame.x_last};
  std::vector<PLFLT> zero_y = {0.0, 0.0};
  std::vector<PLFLT> x(columns.begin(), columns.end());
  std::vector<PLFLT> y(residuals.begin(), residuals.end());
  draw_png(file, frame, [&] {
    plcol0(1);
    plline(2, zero_x.data(), zero_y.data());
    plcol0(3);
    plpoin(static_cast<PLINT>(x.size()), x.data(), y.data(), 4);
  });
}

void save_grey_png(const std::string& file, const Image& image) {
  std::vector<png_byte> grey(static_cast<std::size_t>(image.rows() * image.cols()));
  auto sample = grey.begin();
  for (Eigen::Index row = 0; row < image.rows(); ++row) {
    for (Eigen::Index column = 0; column < image.cols(); ++column) {
      const double value = std::clamp(std::round(image(row, column)), 0.0, 255.0);
      *sample++ = static_cast<png_byte>(std::isnan(value) ? 0.0 : value);
    }
  }
  // libpng's simplified writer reports a failure through its message and return value only: it
  // neither prints nor ends the process. The file is opened here so that its error is the system's.
  write_and_rename(file, temporary_name(file, ".partial"), [&](const std::string& partial) {
    std::FILE* stream = std::fopen(partial.c_str(), "wb");
    if (stream == nullptr) stop(fmt::format("ERROR: Cannot write {}: {}.", file, std::strerror(errno)));
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.cols());
    png.height = static_cast<png_uint_32>(image.rows());
    png.format = PNG_FORMAT_GRAY;
    const bool encoded = png_image_write_to_stdio(&png, stream, 0, grey.data(), 0, nullptr) != 0;
    // Buffered bytes reach the file only when it is closed: a full disk may show only there.
    const bool stream_failed = std::ferror(stream) != 0;
    const int close_error = std::fclose(stream) == 0 ? 0 : errno;
    std::string cause;
    if (!encoded) cause = png.message[0] == '\0' ? std::string() : std::string(png.message);
    else if (close_error != 0) cause = std::strerror(close_error);
    else if (stream_failed) cause = "the write failed";
    if (!encoded || close_error != 0 || stream_failed) {
      stop(cause.empty() ? fmt::format("ERROR: Cannot write {}.", file)
                         : fmt::format("ERROR: Cannot write {}: {}.", file, cause));
    }
    check_png_whole(partial, file);
  });
}

}  // namespace corvane::app::detail
