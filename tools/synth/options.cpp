// The command line of corvane-synth.

#include <fmt/format.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "calibration/calibration.hpp"
#include "core/format.hpp"
#include "core/run_stop.hpp"
#include "tools/synth/synth.hpp"

namespace corvane::synth {

namespace {

/// The whole text as a number of type T, or nothing when any character is left over.
template <typename T>
bool parse_whole(const std::string& text, T& value) {
  // std::from_chars takes no leading whitespace or '+', so ' 7' and '+7' fail here. A value
  // outside the range of T comes back as result_out_of_range and fails too.
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  // A match must use up the whole text: '12x' stops at 'x', so last falls short of end and the
  // text is refused.
  return error == std::errc() && last == end && !text.empty();
}

// Reads a real number; the result is true only when std::stod used every character. Bad text and
// overflow throw from stod and come back as false.
bool parse_real(const std::string& text, double& value) {
  try {
    std::size_t used = 0;
    // stod skips leading whitespace, so ' 2.5' parses but '2.5 ' does not. It also accepts 'inf'
    // and 'nan', so each caller needs its own range check.
    value = std::stod(text, &used);
    return used == text.size();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string usage_text() {
  return "Usage: corvane-synth --out DIR [--scenario NAME] [--seed N] [--decreasing] [--smile R]\n"
         "                     [--size COLUMNSxROWS] [--dispersion A] [--lamp SPECIES] [--real-lamp] [--slit ROWS]\n"
         "                     [--targets N] [--offset COLUMNS] [--o2-depth D] [--overscan-noise ADU]\n"
         "                     [--capture-names] [--no-imagetyp] [--no-flats]\n"
         "       corvane-synth --list | --help\n"
         "\n"
         "Writes a synthetic observing night into DIR: raw frames (offsets, darks, flats, neon lamp,\n"
         "targets), _configuration/default.yaml, the batch file object.yaml and truth.yaml.\n"
         "\n"
         "  --out DIR             folder to write (created when missing)\n"
         "  --scenario NAME       what the night exercises (default mode0; --list shows them)\n"
         "  --seed N              random seed, a whole number (default 1); same seed, same bytes\n"
         "  --decreasing          wavelength falls with the column (the automatic neon identification\n"
         "                        of mode0-auto expects it to rise, and needs at least 900 columns)\n"
         "  --smile R             curve the lines with a smile of radius R pixels (|R| >= rows)\n"
         "  --size COLUMNSxROWS   frame size (default 1000x400, bench 3000x2000, small 765x510)\n"
         "  --dispersion A        scenario small: angstroms per column, 0.5 to 5 (default 4.3)\n"
         "  --lamp SPECIES        scenario small: a lamp of these species joined by '+' (He, Ne, Ar,\n"
         "                        Ar I, Ar II, Hg, H; e.g. Ar+Ne+H) from the program's own lists, each\n"
         "                        line 0.3 to 3 times its listed strength, one in ten missing, three\n"
         "                        unlisted peaks; the span is centred on the lines and the\n"
         "                        configuration names the lamp with auto_calib_mode 1\n"
         "  --real-lamp           with --lamp: the lamp as real ones are, a dispersion with a cubic\n"
         "                        term (a straight line misses it by ten columns), one line in seven\n"
         "                        10 to 40 times off its listed strength and three bright lines\n"
         "                        blended with an unlisted companion\n"
         "  --slit ROWS           only ROWS rows about the middle row are lit (flats, lamps, targets\n"
         "                        and sky); the rows beyond the slit's ends hold no light (default:\n"
         "                        the whole frame)\n"
         "  --targets N           target frames of each record, 1 to 100 (default: the scenario's\n"
         "                        own count, 10 for bench)\n"
         "  --offset COLUMNS      the stars' light lies this many columns higher than the lamp's zero\n"
         "                        point puts it, -5 to 5 (default 0; scenario starlight 0.6)\n"
         "  --o2-depth D          the atmosphere's O2 bands on the stars' light, D the optical depth at\n"
         "                        the centre of the strongest line, 0 to 100 (default none; scenario\n"
         "                        starlight 30)\n"
         "  --overscan-noise ADU  scenario professional: read noise of the overscan strip in ADU, 0 to\n"
         "                        100 (default 0: the strip holds each row's bias level exactly)\n"
         "  --capture-names       name the frames as capture software does (SYN101_300s_001.fit,\n"
         "                        Neon_10s_001.fit, Flat_5s_001.fit, Dark_300s_001.fit, Bias_001.fit)\n"
         "                        and write neither the batch file nor the configuration: corvane-setup\n"
         "                        writes them\n"
         "  --no-imagetyp         leave the IMAGETYP card out of every frame\n"
         "  --no-flats            no flat frames; the records use none\n"
         "  --list                list the scenarios\n"
         "  --help                this text\n";
}

// Reads the options in order and calls stop on the first bad one. A repeated option overwrites the
// earlier value. Zero or empty fields stand for "not given", and plan_night replaces them with
// scenario defaults.
Options parse_options(const std::vector<std::string>& arguments) {
  Options options;
  bool has_out = false;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const std::string& option = arguments[k];
    // Takes the next argument as this option's value and moves k past it, so the loop does not
    // read it again as an option. Any text is taken, even '--seed', so '--out --seed' names a
    // folder '--seed'.
    auto value = [&]() -> const std::string& {
      if (k + 1 >= arguments.size()) stop(fmt::format("ERROR: option {} needs a value.", option));
      return arguments[++k];
    };
    if (option == "--help") {
      options.help = true;
    } else if (option == "--list") {
      options.list = true;
    } else if (option == "--decreasing") {
      options.decreasing = true;
    } else if (option == "--capture-names") {
      options.capture_names = true;
    } else if (option == "--no-imagetyp") {
      options.no_image_type = true;
    } else if (option == "--no-flats") {
      options.no_flats = true;
    } else if (option == "--out") {
      options.out = value();
      has_out = !options.out.empty();
      if (!has_out) stop("ERROR: --out needs a folder name.");
    } else if (option == "--scenario") {
      options.scenario = value();
      // The name is checked against the same list that --list prints, so a bad name fails before
      // any frame is planned.
      const auto& list = scenarios();
      if (std::none_of(list.begin(), list.end(), [&](const auto& s) { return s.name == options.scenario; }))
        stop(fmt::format("ERROR: unknown scenario '{}' (corvane-synth --list shows them).", options.scenario));
    } else if (option == "--seed") {
      const std::string& text = value();
      if (!parse_whole(text, options.seed)) stop(fmt::format("ERROR: --seed needs a whole number, not '{}'.", text));
    } else if (option == "--smile") {
      const std::string& text = value();
      // Zero is refused because check_size and the geometry treat a radius of 0 as "no smile".
      // Both signs are allowed, and isfinite refuses inf and nan.
      if (!parse_real(text, options.smile_radius) || options.smile_radius == 0.0 ||
          !std::isfinite(options.smile_radius))
        stop(fmt::format("ERROR: --smile needs a non-zero radius in pixels, not '{}'.", text));
    } else if (option == "--dispersion") {
      const std::string& text = value();
      // The test is written as a negated range, so NaN also fails: every comparison with NaN is
      // false. For example, 'nan' gives !(false && false), which is true, and the option is
      // refused.
      if (!parse_real(text, options.dispersion) || !(options.dispersion >= 0.5 && options.dispersion <= 5.0))
        stop(fmt::format("ERROR: --dispersion needs angstroms per column from 0.5 to 5, not '{}'.", text));
    } else if (option == "--lamp") {
      const std::string& text = value();
      const auto refuse = [&] {
        stop(fmt::format("ERROR: --lamp needs lamp species joined by '+' ({}), not '{}'.", join_list(lamp_species()),
                         text));
      };
      // Clearing the list first means a second --lamp replaces the first instead of adding to it.
      options.lamp.clear();
      std::stringstream parts(text);
      // Only '+' splits the text, so 'Ar I+Ne' gives the parts 'Ar I' and 'Ne'. A trailing '+'
      // adds no further part, because getline then extracts nothing and the loop ends.
      for (std::string part; std::getline(parts, part, '+');) {
        options.lamp.push_back(lamp_species_name(part));
        // lamp_species_name returns an empty name for text it does not know, and any one such part
        // refuses the whole option.
        if (options.lamp.back().empty()) refuse();
      }
      // Empty text gives no part at all, so the list stays empty and the option is refused here.
      if (options.lamp.empty()) refuse();
    } else if (option == "--real-lamp") {
      options.real_lamp = true;
    } else if (option == "--slit") {
      const std::string& text = value();
      // Only the lower bound is checked here. The upper bound (the frame's rows) and the lowest
      // slit the scenario allows are checked in check_size once the frame size is known. A value
      // of 0, the default, means the whole frame is lit.
      if (!parse_whole(text, options.slit_rows) || options.slit_rows < 1)
        stop(fmt::format("ERROR: --slit needs a whole number of rows, not '{}'.", text));
    } else if (option == "--targets") {
      const std::string& text = value();
      // The default 0 stays out of the allowed range, and plan_night reads 0 as "use the
      // scenario's count".
      if (!parse_whole(text, options.targets) || options.targets < 1 || options.targets > 100)
        stop(fmt::format("ERROR: --targets needs a whole number from 1 to 100, not '{}'.", text));
    } else if (option == "--offset") {
      const std::string& text = value();
      // The value is parsed into a local and assigned only when valid. An offset left unset lets
      // add_star choose the scenario default: 0.6 for starlight, 0 otherwise.
      double offset = 0.0;
      if (!parse_real(text, offset) || !(std::abs(offset) <= 5.0))
        stop(fmt::format("ERROR: --offset needs columns from -5 to 5, not '{}'.", text));
      options.offset = offset;
    } else if (option == "--o2-depth") {
      const std::string& text = value();
      // As with --offset, o2_depth stays unset unless given, and Star then takes 30 for starlight
      // and 0 for the others.
      double depth = 0.0;
      if (!parse_real(text, depth) || !(depth >= 0.0 && depth <= 100.0))
        stop(fmt::format("ERROR: --o2-depth needs an optical depth from 0 to 100, not '{}'.", text));
      options.o2_depth = depth;
    } else if (option == "--overscan-noise") {
      const std::string& text = value();
      if (!parse_real(text, options.overscan_noise) || !(options.overscan_noise >= 0.0 && options.overscan_noise <= 100.0))
        stop(fmt::format("ERROR: --overscan-noise needs ADU from 0 to 100, not '{}'.", text));
    } else if (option == "--size") {
      const std::string& text = value();
      // The first 'x' splits the text: '1000x400' gives 1000 columns and 400 rows. '1000x' fails
      // on the empty rows part, '1000x400x3' fails on the leftover 'x3', and an upper-case 'X' is
      // not found. The range of 200 to 8192 columns is checked later, in check_size.
      const auto cross = text.find('x');
      if (cross == std::string::npos || !parse_whole(text.substr(0, cross), options.columns) ||
          !parse_whole(text.substr(cross + 1), options.rows) || options.columns <= 0 || options.rows <= 0)
        stop(fmt::format("ERROR: --size needs COLUMNSxROWS such as 1000x400, not '{}'.", text));
    } else {
      // Every argument that is not a known option or its value ends here, stray positional words
      // included.
      stop(fmt::format("ERROR: unknown option '{}' (corvane-synth --help lists the options).", option));
    }
  }
  // --help and --list need no folder. The other options are still checked first, so '--help --seed
  // x' stops on the seed.
  if (!has_out && !options.help && !options.list) stop("ERROR: --out DIR is required (corvane-synth --help).");
  return options;
}

}  // namespace corvane::synth
