// The keys the configuration reader knows: the one table that the reader, the unknown-key warnings,
// `--help` and the settings reference are held to.
#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <string_view>

#include "config/configuration.hpp"
#include "core/text.hpp"

namespace corvane {
namespace {

// Grouped by purpose, in the order `--help` prints them.
const std::vector<ConfigurationKey> kKeys = {
    {"working_path", "Files", "folder of the frames and the products (required)"},
    {"batch_name", "Files", "base name of the batch file in the working folder (default object)"},
    {"file_extension", "Files", "0: frames end with .fits (default); 1: with .fit"},
    {"version", "Files", "1: print the version and end; any other whole number: end"},
    {"memory_limit", "Files", "megabytes of frames held in memory (default a quarter of the memory)"},
    {"image_hdu", "Frame layout", "the HDU of the image: a number (0 primary) or an EXTNAME"},
    {"dispersion_axis", "Frame layout", "1: dispersion along the rows of the file; 2: along its columns"},
    {"overscan_section", "Frame layout", "[x1, x2, y1, y2] of the overscan strip, or header (BIASSEC)"},
    {"trim_section", "Frame layout", "[x1, x2, y1, y2] of the image kept, or header (TRIMSEC)"},
    {"sky", "Trace and sky", "[d1, d2, d3, d4] rows from the trace to the two sky bands (required)"},
    {"bin_size", "Trace and sky", "half-height in rows of the extracted band about the trace (required)"},
    {"xlimit", "Trace and sky", "[x1, x2] columns where the trace row and tilt are measured"},
    {"posy", "Trace and sky", "trace row given instead of measured"},
    {"tilt", "Trace and sky", "tilt angle in degrees given instead of measured"},
    {"slant", "Trace and sky", "slant angle in degrees given instead of measured"},
    {"smile_radius", "Trace and sky", "smile radius in pixels; 0: no smile correction (default)"},
    {"sky_mode", "Trace and sky", "1: sky fitted along each column; 0: median of the bands (default)"},
    {"sky_remove", "Trace and sky", "1: subtract the sky (default); 0: keep it"},
    {"calib_mode", "Wavelength calibration", "how wavelengths are found: -3 .. 4 (default 0: lamp lines fitted)"},
    {"line_pos", "Wavelength calibration", "approximate columns of the lamp lines; the first also gives the slant"},
    {"wavelength", "Wavelength calibration", "laboratory wavelengths in A of those lines, pair by pair"},
    {"poly_order", "Wavelength calibration", "degree of the fitted dispersion polynomial"},
    {"calib_coef", "Wavelength calibration", "a dispersion polynomial given, highest power first (modes 1, 2, 4)"},
    {"power_res", "Wavelength calibration", "resolving power written in mode 1"},
    {"search_wide", "Wavelength calibration", "width in columns of the window that finds each lamp line (default 50)"},
    {"auto_calib", "Wavelength calibration", "[w1, w2] in A: find and name the lamp lines in this window"},
    {"auto_calib_mode", "Wavelength calibration", "0: neon gap ratios (default); 1: identification at any dispersion"},
    {"auto_calib_lamp", "Wavelength calibration", "lamp species for auto_calib_mode 1, e.g. [Ne, Ar]"},
    {"auto_calib_list", "Wavelength calibration", "text file of lamp lines for auto_calib_mode 1"},
    {"auto_calib_th", "Wavelength calibration", "detection threshold of the line search; 0: chosen (default)"},
    {"wavelength2", "Wavelength calibration", "mode -1: laboratory wavelengths of absorption lines"},
    {"line_pos2", "Wavelength calibration", "mode -1: approximate columns of those absorption lines"},
    {"area", "Wavelength calibration", "mode -3: [x1, y1, x2, y2] zone of the gain and noise measure"},
    {"wavelength_medium", "Wavelength calibration", "air (default) or vacuum: the medium of every wavelength of the run"},
    {"kernel_size", "Filters and extraction", "median filter size; negative: the optimal method; 0: none (default)"},
    {"sigma_gauss", "Filters and extraction", "Gaussian filter sigma in pixels; 0: none (default)"},
    {"hot_pixels", "Filters and extraction", "hot-pixel threshold on the master dark; 0: off (default)"},
    {"hot_pixels2", "Filters and extraction", "hot-pixel threshold on each target frame; 0: off (default)"},
    {"flat_normalization", "Filters and extraction", "1: the master flat divided by its own spectral shape first"},
    {"flat_mode", "Filters and extraction", "0: frames divided by the flat (default); 1: the spectrum by its profile"},
    {"extract_mode", "Filters and extraction", "0: plain sum (default); 1: optimal extraction"},
    {"gain", "Filters and extraction", "detector gain in electrons per ADU (optimal extraction)"},
    {"noise", "Filters and extraction", "read-out noise in electrons (optimal extraction)"},
    {"cosmic_th", "Filters and extraction", "cosmic-ray threshold of the optimal extraction (default 25)"},
    {"instrumental_response", "Corrections", "spectrum in the working folder that the result is divided by"},
    {"ref_profile_name", "Corrections", "reference profile: compute the instrumental response (_rep)"},
    {"response_blur", "Corrections", "smoothing window in samples of the computed response"},
    {"telluric_zero", "Corrections", "1: set the starlight's wavelength zero point on the O2 bands"},
    {"barycentric", "Corrections", "1: correct the observer's motion about the barycentre"},
    {"coordinates", "Corrections", "targets' [RA, Dec] in degrees by batch label, when frames lack them"},
    {"spectral_shift_wave", "Corrections", "wavelength shift in A added to the result"},
    {"spectral_shift_vel", "Corrections", "velocity shift in km/s applied to the result"},
    {"planck", "Corrections", "temperature in K of a Planck curve the result is multiplied by"},
    {"norm_wave", "Corrections", "[w1, w2] in A: the result divided by its mean there"},
    {"crop_wave", "Corrections", "[w1, w2] in A: the result cut to this interval"},
    {"clean_wave", "Corrections", "centres in A of zones smoothed over (with clean_wide)"},
    {"clean_wide", "Corrections", "widths in A of those zones, pair by pair"},
    {"bin_factor", "Corrections", "samples summed into one in the result"},
    {"expand", "Corrections", "height in rows of the expanded images of the spectrum"},
    {"check_mode", "Diagnostics", "1: write the diagnostic images and marker lines"},
    {"longitude", "Observer and site", "site longitude in degrees, with a decimal point"},
    {"latitude", "Observer and site", "site latitude in degrees, with a decimal point"},
    {"altitude", "Observer and site", "site altitude in metres"},
    {"site", "Observer and site", "site name written in the header"},
    {"inst", "Observer and site", "instrument name written in the header"},
    {"observer", "Observer and site", "observer's name written in the header"},
};

// Edits that turn one text into the other: insertions, deletions, substitutions and swaps of two
// neighbours, each counting one.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] holds the edits that turn the first i letters of a into the first j letters of b, so
  // the table has one more row and column than the texts have letters.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Turning a prefix into empty text costs one deletion per letter, and building a prefix from
  // empty text costs one insertion per letter; these seed the first column and row.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // Each cell takes the cheapest of deleting a[i-1], inserting b[j-1], or pairing the two
      // letters, which is free when they are equal and one substitution otherwise.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // When the last two letters are crossed neighbours, the swap costs one edit from the cell
      // two steps back. For example, "tlit" against "tilt" gives d[3][3] = d[1][1] + 1 = 1, and
      // the equal final 't' keeps the total at 1 instead of the 2 that substitutions would cost.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  // The bottom-right cell covers both whole texts.
  return d[a.size()][b.size()];
}

}  // namespace

// The table is a namespace-level constant, so the returned reference stays valid for the whole run
// and every caller sees the same order.
const std::vector<ConfigurationKey>& configuration_keys() { return kKeys; }

bool is_known_key(const std::string& name) {
  // A linear scan with an exact, case-sensitive match against the lower-case table names, so a
  // caller must lower the name first, as unknown_key_warnings does; "Sky" is not found here.
  return std::any_of(kKeys.begin(), kKeys.end(), [&](const ConfigurationKey& key) { return key.name == name; });
}

std::string nearest_key(const std::string& name) {
  // The table names are lower-case, so lowering the given name makes the match ignore its case.
  const std::string lower = to_lower(name);
  std::string best;
  // The best.empty() test makes the first table key the starting candidate whatever its distance.
  // The strict < means a tie keeps the key that comes earlier in the table.
  std::size_t best_distance = 0;
  for (const ConfigurationKey& key : kKeys) {
    const std::size_t distance = edit_distance(lower, key.name);
    if (best.empty() || distance < best_distance) {
      best = key.name;
      // For an empty name the limit is 2, but the shortest key, "sky", is 3 insertions away, so
      // the result is "".
      best_distance = distance;
    }
  }
  // Further than a third of the name's letters (at least 2) is another word, not a slip.
  return best_distance <= std::max<std::size_t>(2, lower.size() / 3) ? best : "";
}

std::vector<std::string> unknown_key_warnings(const YAML::Node& root) {
  std::vector<std::string> warnings;
  // A scalar, sequence or null root has no keys to check, so it yields an empty list.
  if (!root.IsMap()) return warnings;
  for (const auto& entry : root) {
    // A key that is not a scalar, such as a sequence used as a key, gets no warning. The known-key
    // test runs on the lowered name, so a key that differs only in case raises no warning.
    if (!entry.first.IsScalar() || is_known_key(to_lower(entry.first.Scalar()))) continue;
    // The warning quotes the key exactly as written in the file, not its lowered form.
    const std::string& name = entry.first.Scalar();
    // The edit limit grows with length: a name of up to 8 letters may be 2 edits away, and a
    // 12-letter name up to 12 / 3 = 4 edits.
    const std::string nearest = nearest_key(name);
    // An empty result from nearest_key means no key is close enough, so the shorter message
    // without a suggestion is used.
    warnings.push_back(nearest.empty()
                           ? fmt::format("WARNING: unknown configuration key `{}` is ignored.", name)
                           : fmt::format("WARNING: unknown configuration key `{}` is ignored; did you mean `{}`?",
                                         name, nearest));
  }
  return warnings;
}

std::string help_text() {
  // The fixed part covers the command forms and where the configuration and batch files are looked
  // up. The key list is appended from the table after it.
  std::string text =
      "Usage: corvane [NAME]          reduce the night of _configuration/NAME.yaml (default: default)\n"
      "       corvane --setup FOLDER  sort the frames of FOLDER and write a starter configuration\n"
      "       corvane --version | --help | -h\n"
      "\n"
      "Run from the folder that holds _configuration/. The configuration file is\n"
      "./_configuration/NAME.yaml; its working_path names the folder of the frames, where the batch\n"
      "file (batch_name, default object.yaml) lists one record per target and the products are written.\n"
      "\n"
      "Configuration keys (every key, its units, default and modes: docs/settings.md):\n";
  // Because group starts empty and every table entry has a non-empty group, the first key always
  // opens a heading.
  std::string group;
  for (const ConfigurationKey& key : kKeys) {
    // A heading is printed whenever the group changes from the previous key. If a group's keys
    // were not kept together in the table, that group's heading would appear twice.
    if (key.group != group) {
      group = key.group;
      text += fmt::format("\n  {}\n", group);
    }
    // Names are left-aligned in 22 columns. The longest name, instrumental_response, has 21
    // letters, so at least one space always separates a name from its summary.
    text += fmt::format("    {:<22}{}\n", key.name, key.summary);
  }
  // The closing pointer to the stop messages comes after the last group, followed by a final
  // newline.
  text += "\nStops and what to do about them: docs/errors.md\n";
  return text;
}

}  // namespace corvane
