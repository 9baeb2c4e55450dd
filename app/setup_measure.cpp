// What the setup reads off a night's frames: the kind of each frame, how a series is named, the
// trace of the brightest target, the dispersion axis and the lamp's species.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "app/detail/setup.hpp"
#include "calibration/calibration.hpp"
#include "core/frame_name.hpp"
#include "core/frame_pattern.hpp"
#include "core/statistics.hpp"
#include "core/text.hpp"

namespace corvane::app::detail {
namespace {

// The words of a text (letters and digits), lower-case, with trailing digits dropped: "Bias001" and
// "Light_Frame" give "bias", "light" and "frame".
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  const auto flush = [&] {
    while (!word.empty() && std::isdigit(static_cast<unsigned char>(word.back()))) word.pop_back();
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else flush();
  }
  flush();
  return words;
}

// The kind a text names, if any. Long words count as a word's start ("flatfield", "darks"), the
// short lamp names only whole ("Ar", "Ne", but not "Arcturus").
std::optional<FrameKind> kind_named(const std::string& text) {
  struct Word {
    const char* word;
    bool start;
    FrameKind kind;
  };
  static const Word kWords[] = {
      {"bias", true, FrameKind::offset},   {"offset", true, FrameKind::offset}, {"zero", false, FrameKind::offset},
      {"dark", true, FrameKind::dark},     {"flat", true, FrameKind::flat},     {"skyflat", true, FrameKind::flat},
      {"lamp", true, FrameKind::lamp},     {"arc", false, FrameKind::lamp},     {"arcs", false, FrameKind::lamp},
      {"comp", false, FrameKind::lamp},    {"comparison", true, FrameKind::lamp}, {"neon", true, FrameKind::lamp},
      {"argon", true, FrameKind::lamp},    {"calib", true, FrameKind::lamp},    {"wavecal", true, FrameKind::lamp},
      {"ne", false, FrameKind::lamp},      {"ar", false, FrameKind::lamp},      {"hg", false, FrameKind::lamp},
      {"hgar", false, FrameKind::lamp},    {"thar", false, FrameKind::lamp},    {"near", false, FrameKind::lamp},
      {"light", true, FrameKind::target},  {"object", true, FrameKind::target}, {"science", true, FrameKind::target},
      {"target", true, FrameKind::target}};
  for (const std::string& word : words_of(text)) {
    for (const Word& w : kWords) {
      if (w.start ? word.starts_with(w.word) : word == w.word) return w.kind;
    }
  }
  return std::nullopt;
}

double contrast(const Eigen::ArrayXd& profile) {
  const double middle = median(profile);
  Eigen::ArrayXd deviation = (profile - middle).abs();
  const double spread = std::max(median(deviation), 1e-9 * std::max(1.0, std::abs(middle)));
  return (profile.maxCoeff() - middle) / spread;
}

// The median of every row over the columns first .. last (exclusive).
Eigen::ArrayXd row_medians(const Image& image, Eigen::Index first, Eigen::Index last) {
  Eigen::ArrayXd medians(image.rows());
  std::vector<double> row(static_cast<std::size_t>(last - first));
  for (Eigen::Index r = 0; r < image.rows(); ++r) {
    for (Eigen::Index c = first; c < last; ++c) row[static_cast<std::size_t>(c - first)] = image(r, c);
    medians[r] = median(row);
  }
  return medians;
}

}  // namespace

FrameKind frame_kind(const Header& header, const std::string& stem) {
  const auto calibration = [](std::optional<FrameKind> kind) { return kind && *kind != FrameKind::target; };
  for (const char* keyword : {"IMAGETYP", "FRAME", "OBSTYPE"}) {
    const auto text = header.get_text(keyword);
    if (!text) continue;
    const auto kind = kind_named(*text);
    if (calibration(kind)) return *kind;
    if (kind) break;  // a light frame: its object or name may still say it is a lamp
  }
  if (const auto object = header.get_text("OBJECT")) {
    const auto kind = kind_named(*object);
    if (calibration(kind)) return *kind;
  }
  const auto kind = kind_named(stem);
  return calibration(kind) ? *kind : FrameKind::target;
}

std::optional<std::string> series_name(const std::vector<std::string>& stems, const std::vector<std::string>& others) {
  if (stems.empty()) return std::nullopt;
  // Numbered 1 .. N: the last run of digits of each name, the same text around it.
  const auto last_digits = [](const std::string& stem) {
    const std::size_t end = stem.find_last_of("0123456789");
    if (end == std::string::npos) return std::pair<std::size_t, std::size_t>{std::string::npos, 0};
    std::size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(stem[start - 1]))) --start;
    return std::pair<std::size_t, std::size_t>{start, end + 1};
  };
  for (const bool padded : {true, false}) {
    const auto [start, end] = last_digits(stems.front());
    if (start == std::string::npos) break;
    const std::string prefix = stems.front().substr(0, start);
    const std::string suffix = stems.front().substr(end);
    if (prefix.find('#') != std::string::npos || suffix.find('#') != std::string::npos) break;
    const std::size_t width = padded ? end - start : 1;
    // Numbers without leading zeros at the end of the name: the plain base (star1, star2, ...).
    const bool plain = width == 1 && suffix.empty() && !prefix.empty();
    const std::string base = plain ? prefix : prefix + std::string(width, '#') + suffix;
    std::set<std::string> wanted(stems.begin(), stems.end());
    std::set<std::string> made;
    for (int64_t n = 1; n <= static_cast<int64_t>(stems.size()); ++n) made.insert(frame_name(base, n));
    if (made == wanted) return base;
  }
  // A pattern of their common start and end that takes exactly them among the folder's frames.
  if (std::any_of(stems.begin(), stems.end(),
                  [](const std::string& s) { return s.find_first_of("*?[#@") != std::string::npos; }))
    return std::nullopt;
  std::string start = stems.front();
  std::string end = stems.front();
  for (const std::string& stem : stems) {
    std::size_t k = 0;
    while (k < start.size() && k < stem.size() && start[k] == stem[k]) ++k;
    start.resize(k);
    std::size_t j = 0;
    while (j < end.size() && j < stem.size() && end[end.size() - 1 - j] == stem[stem.size() - 1 - j]) ++j;
    end = end.substr(end.size() - j);
  }
  if (start.empty()) return std::nullopt;
  for (const std::string& pattern : {start + "*" + end, start + "*"}) {
    std::set<std::string> taken;
    for (const std::string& other : others)
      if (matches_pattern(other, pattern)) taken.insert(other);
    if (taken == std::set<std::string>(stems.begin(), stems.end())) return pattern;
  }
  return std::nullopt;
}

int dispersion_axis_of(const Image& image) {
  const Eigen::ArrayXd along_rows = image.rowwise().mean();     // one value per row
  const Eigen::ArrayXd along_columns = image.colwise().mean().transpose();  // one per column
  return contrast(along_columns) > contrast(along_rows) ? 2 : 1;
}

TraceShape measure_trace(const Image& image, const Image* flat) {
  TraceShape trace;
  const Eigen::Index columns = image.cols();
  const Eigen::ArrayXd profile = row_medians(image, columns / 4, columns - columns / 4);
  const double background = median(profile);
  Eigen::Index peak = 0;
  profile.maxCoeff(&peak);
  trace.row = static_cast<int>(peak);
  const double half = background + 0.5 * (profile[peak] - background);
  Eigen::Index low = peak;
  while (low > 0 && profile[low - 1] > half) --low;
  Eigen::Index high = peak;
  while (high + 1 < profile.size() && profile[high + 1] > half) ++high;
  // The crossings of half the peak between the samples on either side.
  const auto crossing = [&](Eigen::Index inside, Eigen::Index outside) {
    const double step = profile[inside] - profile[outside];
    return step > 0.0 ? (profile[inside] - half) / step : 0.5;
  };
  double width = static_cast<double>(high - low);
  if (low > 0) width += crossing(low, low - 1);
  if (high + 1 < profile.size()) width += crossing(high, high + 1);
  trace.fwhm = std::max(width, 1.0);
  trace.lit_first = 0;
  trace.lit_last = static_cast<int>(image.rows()) - 1;
  if (flat != nullptr && flat->rows() == image.rows()) {
    const Eigen::ArrayXd lit = row_medians(*flat, 0, flat->cols());
    const double floor = lit.minCoeff() + 0.25 * (lit.maxCoeff() - lit.minCoeff());
    Eigen::Index first = peak;
    while (first > 0 && lit[first - 1] > floor) --first;
    Eigen::Index last = peak;
    while (last + 1 < lit.size() && lit[last + 1] > floor) ++last;
    trace.lit_first = static_cast<int>(first);
    trace.lit_last = static_cast<int>(last);
  }
  return trace;
}

ZoneSettings zone_settings(const TraceShape& trace, int columns) {
  ZoneSettings zone;
  const double width = std::max(trace.fwhm, 2.0);
  zone.bin_size = std::max(3, static_cast<int>(std::lround(2.0 * width)));
  const int gap = std::max(3, static_cast<int>(std::lround(width)));
  const int inner = zone.bin_size + gap;
  const int band = std::max(8, 2 * zone.bin_size);
  // A few rows kept from the lit rows' ends: the trace moves a little from frame to frame.
  const int below = trace.row - trace.lit_first - 3;
  const int above = trace.lit_last - trace.row - 3;
  const auto outer = [&](int room) { return std::max(inner + 3, std::min(inner + band, room)); };
  zone.sky = {outer(below), inner, inner, outer(above)};
  const int edge = std::max(10, static_cast<int>(std::lround(0.06 * columns)));
  zone.xlimit = {edge, columns - edge};
  return zone;
}

LampGuess guess_lamp(const Eigen::ArrayXd& profile) {
  const std::vector<std::vector<std::string>> candidates = {{"Ne"}, {"Ar"}, {"Ne", "Ar"}};
  LampGuess best;
  AutoCalibLines best_lines;
  int singles_named = 0;
  for (const auto& species : candidates) {
    // A mix is tried when each species alone named lines or neither did, not when one species
    // alone explains the lamp: the search over both lists is slow.
    if (species.size() > 1 && singles_named == 1) break;
    const AutoCalibLines found =
        identify_lamp_lines(profile, lamp_reference_lines(species), 3000.0, 11000.0, 0.0, 2);
    const auto count = static_cast<int>(found.positions.size());
    // A mix is taken only when it names clearly more lines than one species alone.
    const bool mix = species.size() > 1;
    if (!mix && count > 0) ++singles_named;
    if (count > 0 && (best.species.empty() || (mix ? count > best.lines * 11 / 10 : count > best.lines))) {
      best.species = species;
      best.lines = count;
      best_lines = found;
    }
  }
  // A lamp of both species over a wide window can read several ways and names nothing: a window of
  // the span a small spectrograph covers, tried from the middle of the usual range outwards.
  for (const double start : {4500.0, 4000.0, 5000.0, 3500.0, 5500.0, 6000.0}) {
    if (!best.species.empty()) break;
    const std::vector<std::string> both = {"Ne", "Ar"};
    const AutoCalibLines found =
        identify_lamp_lines(profile, lamp_reference_lines(both), start, start + 4000.0, 0.0, 2);
    if (!found.positions.empty()) {
      best.species = both;
      best.lines = static_cast<int>(found.positions.size());
      best_lines = found;
    }
  }
  if (best.species.empty()) return best;
  std::vector<double> columns(best_lines.positions.begin(), best_lines.positions.end());
  const PolyFit fit = fit_poly(columns, best_lines.wavelengths, 2);
  best.first_wavelength = poly_value(fit.coefficients, 0.0);
  best.last_wavelength = poly_value(fit.coefficients, static_cast<double>(profile.size() - 1));
  return best;
}

}  // namespace corvane::app::detail
