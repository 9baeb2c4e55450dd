// The reference lines of the identification at any dispersion (auto_calib_mode 1): the built-in lines of the lamp
// species that auto_calib_lamp names, or the lines of the file that auto_calib_list names.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "config/detail/config_checks.hpp"
#include "core/format.hpp"
#include "core/run_stop.hpp"

namespace corvane {
namespace {

// The identification trusts no solution resting on fewer lines (max(5, degree + 3)).
constexpr std::size_t kFewestLines = 5;

[[noreturn]] void incorrect_lamp(const std::string& key, const std::string& why) {
  stop(fmt::format("CONFIGURATION ERROR: {} parameter is incorrect: {}", key, why));
}

// The canonical species of every item; an item may join several with '+' ("Ar+Ne").
std::vector<std::string> species_of(const ConfigList& items) {
  std::vector<std::string> species;
  const std::string known = join_list(lamp_species());
  for (const Scalar& item : items) {
    std::stringstream parts(item.text);
    std::string part;
    bool any = false;
    while (std::getline(parts, part, '+')) {
      const std::string name = item.kind == ScalarKind::text ? lamp_species_name(part) : "";
      if (name.empty()) incorrect_lamp("auto_calib_lamp", fmt::format("'{}' is not one of {}.", part, known));
      species.push_back(name);
      any = true;
    }
    if (!any) incorrect_lamp("auto_calib_lamp", fmt::format("'{}' is not one of {}.", item.text, known));
  }
  if (species.empty()) incorrect_lamp("auto_calib_lamp", fmt::format("it names no species of {}.", known));
  return species;
}

// A number that the whole token spells, or nothing.
std::optional<double> number_of(const std::string& token) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(token.c_str(), &end);
  if (end == token.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The medium a comment of a list file states, "# medium: vacuum" (any case and spacing); nullopt for
// any other comment.
std::optional<WavelengthMedium> stated_medium(const std::string& comment, int number, const std::string& file) {
  std::string words;
  for (const char c : comment) {
    if (c != ' ' && c != '\t' && c != '\r') words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (!words.starts_with("medium:")) return std::nullopt;
  if (words == "medium:air") return WavelengthMedium::air;
  if (words == "medium:vacuum") return WavelengthMedium::vacuum;
  incorrect_lamp("auto_calib_list", fmt::format("line {} of {} states a medium that is neither air nor vacuum.", number,
                                                file));
}

// The lines of a list file and the medium of their wavelengths.
struct LineList {
  std::vector<ReferenceLine> lines;
  WavelengthMedium medium = WavelengthMedium::air;
};

// The lines of a list file: a wavelength in ångströms and an optional relative strength per line,
// '#' starting a comment. A line without a strength gets 1 on no scale; the file's strengths share
// a scale of their own. The wavelengths are in air unless a comment states "medium: vacuum"; two
// comments that state different media stop.
LineList read_line_list(const std::string& file) {
  std::ifstream in(file);
  if (!in) incorrect_lamp("auto_calib_list", fmt::format("{} cannot be read ({}).", file, std::strerror(errno)));
  constexpr int kListScale = 100;  // apart from every built-in scale
  std::vector<ReferenceLine> lines;
  std::optional<WavelengthMedium> medium;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    const std::size_t hash = text.find('#');
    if (hash != std::string::npos) {
      const std::optional<WavelengthMedium> stated = stated_medium(text.substr(hash + 1), number, file);
      if (stated && medium && *stated != *medium) {
        incorrect_lamp("auto_calib_list",
                       fmt::format("line {} of {} states another medium than before.", number, file));
      }
      if (stated) medium = stated;
    }
    const std::string content = text.substr(0, hash);
    std::stringstream tokens(content);
    std::vector<std::string> words;
    for (std::string word; tokens >> word;) words.push_back(word);
    if (words.empty()) continue;
    const std::optional<double> wavelength = number_of(words[0]);
    const std::optional<double> strength = words.size() == 2 ? number_of(words[1]) : std::optional<double>(1.0);
    if (words.size() > 2 || !wavelength || !(*wavelength > 0.0) || !strength || !(*strength > 0.0)) {
      incorrect_lamp(
          "auto_calib_list",
          fmt::format("line {} of {} is not a wavelength in A and an optional positive strength.", number, file));
    }
    lines.push_back({*wavelength, *strength, words.size() == 2 ? kListScale : 0});
  }
  if (in.bad()) incorrect_lamp("auto_calib_list", fmt::format("{} cannot be read ({}).", file, std::strerror(errno)));
  std::sort(lines.begin(), lines.end(),
            [](const ReferenceLine& a, const ReferenceLine& b) { return a.wavelength < b.wavelength; });
  return {lines, medium.value_or(WavelengthMedium::air)};
}

// Stops naming `key` when fewer lines than the identification needs lie in the auto_calib window.
void check_window(const std::vector<ReferenceLine>& lines, const Configuration& config, const std::string& key,
                  const std::string& what) {
  if (!config.auto_calib) return;
  const double w1 = (*config.auto_calib)[0];
  const double w2 = (*config.auto_calib)[1];
  const auto inside = static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const ReferenceLine& l) { return l.wavelength >= w1 && l.wavelength <= w2; }));
  if (inside < kFewestLines) {
    incorrect_lamp(
        key, fmt::format("{} line{} of {} {} within the auto_calib window {} to {} A; the identification "
                         "needs at least {}.",
                         inside, inside == 1 ? "" : "s", what, inside == 1 ? "lies" : "lie", w1, w2, kFewestLines));
  }
}

}  // namespace

double line_in_medium(double wavelength, WavelengthMedium from, WavelengthMedium to) {
  if (from == to) return wavelength;
  // Laboratory lists give 3 or 4 decimals: a converted line keeps 4, far below any measured position.
  return std::round(in_medium(wavelength, from, to) * 1e4) / 1e4;
}

std::vector<ReferenceLine> lines_in_medium(std::vector<ReferenceLine> lines, WavelengthMedium from,
                                           WavelengthMedium to) {
  for (ReferenceLine& line : lines) line.wavelength = line_in_medium(line.wavelength, from, to);
  return lines;
}

namespace config::detail {

std::vector<ReferenceLine> lamp_reference(const Configuration& config, const ConfiguredLists& lists) {
  const WavelengthMedium medium = config.medium();
  if (!lists.auto_calib_lamp && !lists.auto_calib_list) {
    return lines_in_medium(neon_reference_lines(), WavelengthMedium::air, medium);
  }
  const std::string key = lists.auto_calib_lamp ? "auto_calib_lamp" : "auto_calib_list";
  if (!config.identifies_at_any_dispersion()) {
    stop(
        fmt::format("CONFIGURATION ERROR: {} parameter needs auto_calib_mode: 1 (the gap-ratio search of "
                    "auto_calib_mode 0 knows neon alone).",
                    key));
  }
  if (lists.auto_calib_lamp && lists.auto_calib_list) {
    stop("CONFIGURATION ERROR: auto_calib_lamp and auto_calib_list parameters exclude each other: give one.");
  }
  if (lists.auto_calib_list) {
    const std::string file = config.working_folder + *lists.auto_calib_list;
    LineList list = read_line_list(file);
    std::vector<ReferenceLine> lines = lines_in_medium(std::move(list.lines), list.medium, medium);
    check_window(lines, config, key, file);
    return lines;
  }
  const std::vector<std::string> species = species_of(*lists.auto_calib_lamp);
  std::vector<ReferenceLine> lines = lines_in_medium(lamp_reference_lines(species), WavelengthMedium::air, medium);
  check_window(lines, config, key, join_list(species));
  return lines;
}

}  // namespace config::detail
}  // namespace corvane
