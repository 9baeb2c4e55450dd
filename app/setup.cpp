// corvane --setup FOLDER: the frames of a folder sorted by their headers into one batch record per
// target, and a starter configuration measured on them.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <system_error>
#include <tuple>

#include "app/app.hpp"
#include "app/detail/setup.hpp"
#include "core/files.hpp"
#include "core/format.hpp"
#include "core/run_stop.hpp"
#include "fitsio/fitsio.hpp"

namespace corvane {
namespace {

using app::detail::FrameKind;

// What the setup step learns from one frame's header and pixels.
struct SetupFrame {
  std::string stem;
  FrameKind kind = FrameKind::target;
  double exptime = 0.0;
  std::string object;
  double brightness = 0.0;  // targets: the median of the frame's brightest row
};

// The frames of one kind, one object and one exposure.
struct Series {
  // kind, object and exptime are copied from the series' last frame added. For offsets, darks and
  // flats, object is therefore one frame's OBJECT, not a grouping key.
  FrameKind kind = FrameKind::target;
  std::string object;
  double exptime = 0.0;
  std::vector<std::string> stems;  // sorted
  std::string name;                // as the batch record names them
};

// Gives the word used in the printed table and in the names of list files.
const char* kind_text(FrameKind kind) {
  switch (kind) {
    case FrameKind::offset: return "offset";
    case FrameKind::dark: return "dark";
    case FrameKind::flat: return "flat";
    case FrameKind::lamp: return "lamp";
    case FrameKind::target: return "target";
  }
  return "";
}

// The FITS files of the folder, not the program's own products ('_'), by extension.
std::map<std::string, std::vector<std::string>> fits_stems(const std::string& folder) {
  std::map<std::string, std::vector<std::string>> stems;
  std::error_code error;
  // A directory entry that cannot be stat'ed sets error and ends the walk. The failure is then
  // reported below.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    if (!entry->is_regular_file(error)) continue;
    const std::string name = entry->path().filename().string();
    const std::string extension = entry->path().extension().string();
    if ((extension == ".fit" || extension == ".fits") && !name.starts_with("_"))
      stems[extension].push_back(entry->path().stem().string());
  }
  if (error) stop(fmt::format("ERROR: Cannot read the folder {}: {}.", folder, error.message()));
  // Sorted so that frames are read, and series filled, in stem order.
  for (auto& [extension, list] : stems) std::sort(list.begin(), list.end());
  return stems;
}

// The stem without its frame number and separators: the name of a series without OBJECT.
std::string series_stem(const std::string& stem) {
  // Strips trailing digits, '_', '-' and '.': "m57_0012" gives "m57". A stem made only of such
  // characters, like "0012", is kept whole.
  std::string text = stem;
  while (!text.empty() && (std::isdigit(static_cast<unsigned char>(text.back())) || text.back() == '_' ||
                           text.back() == '-' || text.back() == '.'))
    text.pop_back();
  return text.empty() ? stem : text;
}

SetupFrame read_frame(const std::string& folder, const std::string& stem, const std::string& extension) {
  const FitsImage frame = load_fits_image(folder + stem, extension);
  SetupFrame info;
  info.stem = stem;
  info.kind = app::detail::frame_kind(frame.header, stem);
  // A frame with neither card gets exposure 0 instead of a stop from exposure_time.
  const bool has_time = frame.header.get_number("EXPOSURE") || frame.header.get_number("EXPTIME");
  info.exptime = has_time ? exposure_time(frame.header, folder + stem + extension) : 0.0;
  // An empty OBJECT card falls back to the stem, just as a missing one does.
  info.object = frame.header.get_text("OBJECT").value_or(series_stem(stem));
  if (info.object.empty()) info.object = series_stem(stem);
  if (info.kind == FrameKind::target) {
    const Image& image = frame.image;
    // The brightest row's mean above the whole image's mean ranks target frames when the one to
    // measure is picked.
    info.brightness = image.rowwise().mean().maxCoeff() - image.mean();
  }
  return info;
}

std::vector<Series> sort_into_series(const std::vector<SetupFrame>& frames) {
  // The key is (kind, object, exposure in ms). The map orders series by kind first, then object,
  // then exposure.
  std::map<std::tuple<int, std::string, long long>, Series> series;
  for (const SetupFrame& frame : frames) {
    // Offsets of every exposure go together; the others split by object and exposure.
    const bool any = frame.kind == FrameKind::offset;
    const std::string object = any || frame.kind == FrameKind::dark || frame.kind == FrameKind::flat ? "" : frame.object;
    const auto key = std::make_tuple(static_cast<int>(frame.kind), object,
                                     any ? 0LL : static_cast<long long>(std::llround(frame.exptime * 1000.0)));
    Series& s = series[key];
    s.kind = frame.kind;
    s.object = frame.object;
    s.exptime = frame.exptime;
    s.stems.push_back(frame.stem);
  }
  std::vector<Series> sorted;
  for (auto& [key, s] : series) {
    std::sort(s.stems.begin(), s.stems.end());
    sorted.push_back(s);
  }
  return sorted;
}

// The largest series of a kind; among darks, one of the target's exposure first.
const Series* choose(const std::vector<Series>& all, FrameKind kind, double exptime = -1.0) {
  // Without an exposure, picks the series with the most frames. With one, a series within 1 ms of
  // it beats any other. Ties in size keep the first found, which is map order. It returns null
  // when no series has the kind.
  const Series* best = nullptr;
  for (const Series& s : all) {
    if (s.kind != kind) continue;
    const bool same = exptime >= 0.0 && std::abs(s.exptime - exptime) < 1e-3;
    const bool best_same = best != nullptr && exptime >= 0.0 && std::abs(best->exptime - exptime) < 1e-3;
    if (best == nullptr || (same && !best_same) || (same == best_same && s.stems.size() > best->stems.size())) best = &s;
  }
  return best;
}

// Single quotes are doubled, as YAML single-quoted scalars need: O'Neil becomes 'O''Neil'.
std::string yaml_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Runs of other characters become one '_', and leading or trailing ones are dropped: "NGC 7027"
// gives "ngc_7027". A name with no letters or digits gives "target".
std::string label_of(const std::string& object) {
  std::string label;
  for (const char c : object) {
    if (std::isalnum(static_cast<unsigned char>(c))) label += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!label.empty() && label.back() != '_') label += '_';
  }
  while (!label.empty() && label.back() == '_') label.pop_back();
  return label.empty() ? "target" : label;
}

// Names every series in the batch: a numbered base or a pattern, else a list file written beside.
void name_series(std::vector<Series>& all, const std::vector<std::string>& stems, const std::string& folder,
                 const std::string& extension, std::vector<std::pair<std::string, std::string>>& lists) {
  for (Series& s : all) {
    // A series that series_name can name from its stems among all the folder's stems needs no list
    // file.
    if (const auto name = app::detail::series_name(s.stems, stems)) {
      s.name = *name;
      continue;
    }
    // For example "dark_m57_30s.txt". An offset list carries no exposure, since its series mixes
    // exposures.
    const std::string list = fmt::format("{}_{}{}.txt", kind_text(s.kind), label_of(s.object),
                                         s.kind == FrameKind::offset ? "" : fmt::format("_{:g}s", s.exptime));
    std::string text = fmt::format("# the {} frames of {} ({} s)\n", kind_text(s.kind), s.object, shortest(s.exptime));
    for (const std::string& stem : s.stems) text += stem + extension + "\n";
    lists.emplace_back(folder + list, text);
    // The '@' marks the name as a list file in the batch record. The file itself is written only
    // later, by run_setup.
    s.name = "@" + list;
  }
}

std::string source_items(const Series* s) {
  // A missing series becomes "none, 0", filling both the name and the count fields of the record.
  return s == nullptr ? "none, 0" : fmt::format("{}, {}", yaml_quoted(s->name), s->stems.size());
}

struct Choices {
  const Series* lamp = nullptr;
  const Series* flat = nullptr;
  const Series* offset = nullptr;
};

// Writes one record per target series. Lamp, flat and offset are the same for every record, while
// the dark is chosen for each target's exposure. Transmission is always none.
std::string batch_text(const std::vector<Series>& all, const Choices& chosen) {
  std::string text = "# One record per target, written by corvane-setup from the frames' headers:\n"
                     "# [name, frames, count, lamp, count, flat, count, dark, count, offset, count, transmission]\n";
  std::map<std::string, int> labels;
  for (const Series& s : all) {
    if (s.kind != FrameKind::target) continue;
    std::string label = label_of(s.object);
    // Only the second and later series of a label get a suffix: a second M57 series at 60 s
    // becomes "m57_60s".
    if (++labels[label] > 1) label += fmt::format("_{:g}s", s.exptime);
    const Series* dark = choose(all, FrameKind::dark, s.exptime);
    text += fmt::format("{}: [{}, {}, {}, {}, {}, {}, {}, none]\n", label, yaml_quoted(s.object), yaml_quoted(s.name),
                        s.stems.size(), source_items(chosen.lamp), source_items(chosen.flat), source_items(dark),
                        source_items(chosen.offset));
  }
  return text;
}

// The summed lamp frames and the brightest target, turned so that the dispersion runs along the rows.
struct Measured {
  std::string brightest;
  int dispersion_axis = 1;
  app::detail::TraceShape trace;
  app::detail::ZoneSettings zone;
  app::detail::LampGuess lamp;
  int columns = 0;
  FrameLayout layout;  // the overscan and trim sections of the frames' own cards
};

// axis 2 means the spectrum runs down the columns. A transposed copy then puts it along the rows.
Image turned(Image image, int axis) {
  if (axis == 2) return Image(image.transpose());
  return image;
}

Measured measure(const std::string& folder, const std::string& extension, const std::vector<SetupFrame>& frames,
                 const Choices& chosen) {
  Measured m;
  const SetupFrame* brightest = nullptr;
  for (const SetupFrame& f : frames)
    if (f.kind == FrameKind::target && (brightest == nullptr || f.brightness > brightest->brightness)) brightest = &f;
  // Without a target frame, m keeps its defaults; run_setup stops before this when no target
  // series exists.
  if (brightest == nullptr) return m;
  m.brightest = brightest->stem;
  FrameLayout as_stored;
  as_stored.dispersion_axis = 1;  // not turned, so that the section cards stay
  // The first read keeps the file as stored, only so that its section cards can be seen. The
  // second read applies the chosen overscan and trim.
  const FitsImage first_look = load_fits_image(folder + brightest->stem, extension, as_stored);
  // Observatory frames say where their overscan strip and their image lie.
  m.layout.overscan.from_header = first_look.header.find("BIASSEC") != nullptr;
  m.layout.trim.from_header = first_look.header.find("TRIMSEC") != nullptr || first_look.header.find("DATASEC") != nullptr;
  const FitsImage target = load_fits_image(folder + brightest->stem, extension, m.layout);
  // A frame with a DISPAXIS card is turned by the reader itself; the others are looked at.
  m.dispersion_axis = target.header.find("DISPAXIS") != nullptr ? 1 : app::detail::dispersion_axis_of(target.image);
  const Image image = turned(target.image, m.dispersion_axis);
  m.columns = static_cast<int>(image.cols());
  Image flat;
  if (chosen.flat != nullptr)
    flat = turned(load_fits_image(folder + chosen.flat->stems.front(), extension, m.layout).image, m.dispersion_axis);
  m.trace = app::detail::measure_trace(image, chosen.flat != nullptr ? &flat : nullptr);
  m.zone = app::detail::zone_settings(m.trace, m.columns);
  if (chosen.lamp != nullptr) {
    // Lamp frames are summed; any frame whose size differs from the target's is skipped.
    Image lamp = Image::Zero(image.rows(), image.cols());
    for (const std::string& stem : chosen.lamp->stems) {
      const Image frame = turned(load_fits_image(folder + stem, extension, m.layout).image, m.dispersion_axis);
      if (frame.rows() == lamp.rows() && frame.cols() == lamp.cols()) lamp += frame;
    }
    // The band is clamped to the image. With trace row 200 and bin size 5 it spans rows 195..205,
    // 11 rows.
    const int first = std::max(0, m.trace.row - m.zone.bin_size);
    const int last = std::min(static_cast<int>(lamp.rows()) - 1, m.trace.row + m.zone.bin_size);
    const Eigen::ArrayXd profile = lamp.middleRows(first, last - first + 1).colwise().sum().transpose();
    // The profile's minimum is subtracted, so the line search sees a zero floor.
    m.lamp = app::detail::guess_lamp(profile - profile.minCoeff());
  }
  return m;
}

std::string configuration_text(const std::string& folder, const std::string& extension, const Measured& m,
                               const Choices& chosen) {
  // file_extension is 1 for ".fit" and 0 for ".fits".
  std::string text = fmt::format(
      "# Starter configuration written by corvane-setup from the frames of this folder.\n"
      "# Every key with its units and default: docs/settings.md (corvane --help lists them).\n"
      "working_path: {}\n"
      "file_extension: {}            # the frames end with {}\n",
      yaml_quoted(folder), extension == ".fit" ? 1 : 0, extension);
  if (m.dispersion_axis == 2) text += "dispersion_axis: 2           # the spectrum runs along the columns of the files\n";
  if (m.layout.overscan.from_header) text += "overscan_section: header     # the frames' BIASSEC card\n";
  if (m.layout.trim.from_header) text += "trim_section: header         # the frames' TRIMSEC (or DATASEC) card\n";
  text += fmt::format(
      "# The trace of the brightest target frame, {}: row {}, {} rows wide (FWHM).\n"
      "sky: [{}, {}, {}, {}]        # rows from the trace to the sky bands below [d1, d2] and above [d3, d4]\n"
      "bin_size: {}                 # rows summed on each side of the trace\n"
      "xlimit: [{}, {}]             # columns where the trace row and the tilt are measured\n"
      "calib_mode: 0                # wavelengths from the lamp's lines\n"
      "poly_order: 2                # degree of the dispersion polynomial\n"
      "search_wide: 8               # columns in which each lamp line is measured (a few line widths)\n",
      m.brightest + extension, m.trace.row, fixed(m.trace.fwhm, 1), m.zone.sky[0], m.zone.sky[1], m.zone.sky[2],
      m.zone.sky[3], m.zone.bin_size, m.zone.xlimit[0], m.zone.xlimit[1]);
  // Without lamp frames, the configuration ends with a hint instead of the automatic calibration
  // keys.
  if (chosen.lamp == nullptr) {
    text += "# No lamp frame was found: give calib_mode: 1 with calib_coef and power_res, or add lamp frames.\n";
    return text;
  }
  const bool named = !m.lamp.species.empty();
  // When no species was recognised, the range falls back to 4000..10000 A with Ne, and the comment
  // asks for a check.
  const double low = named ? std::floor(std::min(m.lamp.first_wavelength, m.lamp.last_wavelength)) : 4000.0;
  const double high = named ? std::ceil(std::max(m.lamp.first_wavelength, m.lamp.last_wavelength)) : 10000.0;
  std::string species;
  for (const std::string& s : named ? m.lamp.species : std::vector<std::string>{"Ne"})
    species += (species.empty() ? "" : ", ") + s;
  text += fmt::format(
      "auto_calib: [{}, {}]         # the lamp's lines are named between these wavelengths (A)\n"
      "auto_calib_mode: 1           # identification at any dispersion, wavelength rising or falling\n"
      "auto_calib_lamp: [{}]        # {}\n",
      fixed(low, 0), fixed(high, 0), species,
      named ? fmt::format("the lamp's lines look like these: {} lines named, wavelength {} along the columns",
                          m.lamp.lines, m.lamp.last_wavelength > m.lamp.first_wavelength ? "rising" : "falling")
            : "no species named enough lines: check the lamp and this guess");
  // The O2 B (6867-6884 A) or A (7594-7621 A) band inside the spectrum sets the starlight's zero point.
  if (named && ((low < 6867.0 && high > 6884.0) || (low < 7594.0 && high > 7621.0)))
    text += "telluric_zero: 1             # the stars' wavelength zero point set on the atmosphere's O2 bands\n";
  return text;
}

// The "named" column shows either the series name or the '@' list file.
void print_table(const std::vector<Series>& all, const std::string& folder, const std::string& extension,
                 std::ostream& out) {
  out << fmt::format("Frames of {} ({}):", folder, extension) << '\n';
  out << fmt::format("  {:<7} {:>6} {:>9}  {:<20} {}", "kind", "frames", "exposure", "object", "named") << '\n';
  for (const Series& s : all) {
    out << fmt::format("  {:<7} {:>6} {:>7} s  {:<20} {}", kind_text(s.kind), s.stems.size(), shortest(s.exptime),
                       s.object, s.name)
        << '\n';
  }
}

}  // namespace

// Takes one folder and an optional --force in any order; a second folder stops the run.
void run_setup(const std::vector<std::string>& arguments, std::ostream& out) {
  bool force = false;
  std::string folder;
  for (const std::string& argument : arguments) {
    if (argument == "--force") force = true;
    else if (folder.empty()) folder = argument;
    else stop(fmt::format("ERROR: corvane --setup takes one folder, not also '{}'.", argument));
  }
  if (folder.empty()) stop("ERROR: corvane --setup needs the folder of the night's frames: corvane --setup FOLDER.");
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) stop("ERROR: Path " + folder + " not found.");
  // The folder is made absolute with a trailing '/', since every path below is formed by plain
  // concatenation.
  folder = std::filesystem::absolute(folder).lexically_normal().string();
  if (folder.back() != '/') folder += '/';

  const std::string batch_file = folder + "object.yaml";
  const std::string configuration_file = folder + "_configuration/default.yaml";
  // Without --force, an existing batch or configuration file stops the run before anything is
  // read. List files are not checked.
  if (!force) {
    for (const std::string& file : {batch_file, configuration_file}) {
      if (path_exists(file)) stop(fmt::format("ERROR: {} exists: corvane --setup writes over no file without --force.", file));
    }
  }
  const auto by_extension = fits_stems(folder);
  if (by_extension.empty()) stop(fmt::format("ERROR: no .fit or .fits frame in {}.", folder));
  // The extension of most frames: a run reads one.
  auto most = by_extension.begin();
  for (auto it = by_extension.begin(); it != by_extension.end(); ++it)
    if (it->second.size() > most->second.size()) most = it;
  const std::string& extension = most->first;
  const std::vector<std::string>& stems = most->second;

  std::vector<SetupFrame> frames;
  // A frame that stops while being read is left out with its first message line, and the others go
  // on.
  for (const std::string& stem : stems) {
    try {
      frames.push_back(read_frame(folder, stem, extension));
    } catch (const RunStop& skipped) {
      out << "Left out: " << (skipped.lines.empty() ? stem : skipped.lines.front()) << '\n';
    }
  }
  std::vector<Series> all = sort_into_series(frames);
  if (std::none_of(all.begin(), all.end(), [](const Series& s) { return s.kind == FrameKind::target; }))
    stop(fmt::format("ERROR: no target frame in {}: every frame is an offset, dark, flat or lamp.", folder));
  std::vector<std::pair<std::string, std::string>> lists;
  name_series(all, stems, folder, extension, lists);
  Choices chosen;
  chosen.lamp = choose(all, FrameKind::lamp);
  chosen.flat = choose(all, FrameKind::flat);
  chosen.offset = choose(all, FrameKind::offset);

  // Measuring comes before any writing, so a stop while measuring leaves the folder unchanged.
  const Measured m = measure(folder, extension, frames, chosen);
  print_table(all, folder, extension, out);
  std::filesystem::create_directories(folder + "_configuration", error);
  if (error) stop(fmt::format("ERROR: Cannot make {}_configuration: {}.", folder, error.message()));
  // List files are written before the batch file that names them.
  for (const auto& [file, text] : lists) write_product_text(file, text);
  write_product_text(batch_file, batch_text(all, chosen));
  write_product_text(configuration_file, configuration_text(folder, extension, m, chosen));
  out << "Wrote " << batch_file << " and " << configuration_file << '\n';
  // The lamp summary is printed only when some species was recognised.
  if (!m.lamp.species.empty()) {
    out << fmt::format("Lamp: {} lines named ({}), {} .. {} A", m.lamp.lines, m.lamp.species.size() > 1 ? "a mix" : m.lamp.species.front(),
                       fixed(m.lamp.first_wavelength, 0), fixed(m.lamp.last_wavelength, 0))
        << '\n';
  }
  out << "Next: cd " << folder << " && corvane" << '\n';
}

}  // namespace corvane
