// The files of a night: frames, configuration, batch file and truth.yaml.

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/format.hpp"
#include "core/run_stop.hpp"
#include "tools/synth/detail/night.hpp"
#include "tools/synth_frames/random.hpp"

namespace corvane::synth {

namespace {

// This writes a YAML single-quoted scalar, in which an embedded quote is doubled: it's becomes
// 'it''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// llround rounds halves away from zero, so 2.5 is written 3 and -2.5 is written -3.
std::string whole(double value) { return fmt::format("{}", std::llround(value)); }

// Each item is formatted and joined inside brackets as a YAML flow sequence.
template <typename Range, typename Format>
std::string flow(const Range& values, Format format) {
  std::vector<std::string> items;
  for (const auto& v : values) items.push_back(format(v));
  return "[" + join_list(items) + "]";
}

std::string reals(const std::vector<double>& values) {
  return flow(values, [](double v) { return shortest(v); });
}

void write_text_file(const std::string& name, const std::string& text) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file << text;
  // Closing flushes the stream, so a failed flush also sets the error state that is checked next.
  file.close();
  if (!file) stop(fmt::format("ERROR: cannot write {}", name));
}

}  // namespace

// Keys appear in a fixed order. Optional ones are written only when set, and smile_radius 0,
// sky_remove 1 and extract_mode 0 are left out.
std::string config_text(const NightPlan& plan) {
  const ConfigPlan& c = plan.config;
  // Line positions, sky bands, limits and the area are written as whole numbers.
  auto whole_list = [](const auto& values) { return flow(values, [](double v) { return whole(v); }); };
  std::string text = fmt::format(
      "# Configuration of the synthetic night '{}' (corvane-synth, seed {}).\n"
      "# The values the night was made with are in truth.yaml.\n",
      plan.options.scenario, plan.options.seed);
  auto key = [&](const char* name, const std::string& value) { text += fmt::format("{}: {}\n", name, value); };
  key("working_path", quoted(plan.folder));
  key("batch_name", quoted(c.batch_name));
  key("calib_mode", fmt::format("{}", c.calib_mode));
  key("sky", whole_list(c.sky));
  key("bin_size", fmt::format("{}", c.bin_size));
  if (c.xlimit) key("xlimit", whole_list(*c.xlimit));
  key("search_wide", fmt::format("{}", c.search_wide));
  if (c.poly_order) key("poly_order", fmt::format("{}", *c.poly_order));
  if (!c.line_pos.empty()) key("line_pos", whole_list(c.line_pos));
  if (!c.wavelength.empty()) key("wavelength", reals(c.wavelength));
  // The two-element array is copied into a vector so that reals can format it.
  if (c.auto_calib) key("auto_calib", reals({(*c.auto_calib)[0], (*c.auto_calib)[1]}));
  if (c.auto_calib_mode) key("auto_calib_mode", fmt::format("{}", *c.auto_calib_mode));
  if (!c.auto_calib_lamp.empty()) key("auto_calib_lamp", flow(c.auto_calib_lamp, quoted));
  if (!c.calib_coef.empty()) key("calib_coef", reals(c.calib_coef));
  if (c.power_res) key("power_res", whole(*c.power_res));
  if (c.slant) key("slant", shortest(*c.slant));
  if (c.posy) key("posy", fmt::format("{}", *c.posy));
  if (c.tilt) key("tilt", shortest(*c.tilt));
  if (!c.wavelength2.empty()) key("wavelength2", reals(c.wavelength2));
  if (!c.line_pos2.empty()) key("line_pos2", whole_list(c.line_pos2));
  if (c.area) key("area", whole_list(*c.area));
  if (c.extract_mode != 0) key("extract_mode", fmt::format("{}", c.extract_mode));
  if (c.gain) key("gain", shortest(*c.gain));
  if (c.noise) key("noise", shortest(*c.noise));
  if (c.smile_radius != 0.0) key("smile_radius", shortest(c.smile_radius));
  if (c.sky_remove != 1) key("sky_remove", fmt::format("{}", c.sky_remove));
  key("observer", quoted("Synthetic Observer"));
  key("site", quoted("Corvane Test Site"));
  key("longitude", shortest(detail::kSiteLongitude));
  key("latitude", shortest(detail::kSiteLatitude));
  key("altitude", whole(detail::kSiteAltitude));
  key("inst", quoted(detail::kInstrument));
  if (c.telluric_zero) key("telluric_zero", fmt::format("{}", *c.telluric_zero));
  if (c.barycentric) key("barycentric", fmt::format("{}", *c.barycentric));
  if (c.observatory_frames) {
    // The image HDU and the dispersion axis are found from the frames themselves.
    key("overscan_section", "header");
    key("trim_section", "header");
  }
  return text;
}

// Each record becomes one line, "label: [...]", with 12 items, the atmospheric transmission always
// 'none'. A flat shift, when set, adds a 13th item.
std::string batch_text(const NightPlan& plan) {
  std::string text = fmt::format(
      "# Batch of the synthetic night '{}': catalogue name, target base name, N, lamp base name, L,\n"
      "# flat base name, flat count, dark base name, dark count, offset base name, offset count,\n"
      "# atmospheric transmission[, flat shift]\n",
      plan.options.scenario);
  for (const auto& r : plan.records) {
    std::vector<std::string> items = {quoted(r.catalogue),
                                      quoted(r.target_base),
                                      fmt::format("{}", r.target_count),
                                      quoted(r.lamp_base),
                                      fmt::format("{}", r.lamp_count),
                                      quoted(r.flat_base),
                                      fmt::format("{}", r.flat_count),
                                      quoted(r.dark_base),
                                      fmt::format("{}", r.dark_count),
                                      quoted(r.offset_base),
                                      fmt::format("{}", r.offset_count),
                                      quoted("none")};
    if (r.flat_shift) items.push_back(shortest(*r.flat_shift));
    text += fmt::format("{}: [{}]\n", r.label, join_list(items));
  }
  return text;
}

namespace {

// The name capture software gives a frame (without extension): its object or kind, its exposure and
// its number in the series, padded to three digits: SYN101_300s_001, Neon_10s_002, Bias_003.
std::string capture_name(const FramePlan& frame) {
  // Trailing digits of the base give the number, so SYN1013 yields 13. A base with no trailing
  // digits makes std::stoi throw, which main reports as an ERROR line.
  std::size_t digits = frame.base.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(frame.base[digits - 1]))) --digits;
  const int number = std::stoi(frame.base.substr(digits));
  std::string object;
  // Only letters and digits of the object survive: "SYN 101" becomes "SYN101".
  for (const char c : frame.header.object)
    if (std::isalnum(static_cast<unsigned char>(c))) object += c;
  if (frame.exposure.kind == FrameKind::offset) return fmt::format("Bias_{:03d}", number);
  return fmt::format("{}_{}s_{:03d}", object, static_cast<int>(std::lround(frame.header.exptime)), number);
}

}  // namespace

std::vector<std::vector<CosmicRay>> write_night(const NightPlan& plan) {
  try {
    // create_directories also creates plan.folder itself on the way to _configuration.
    std::filesystem::create_directories(plan.folder + "_configuration");
  } catch (const std::filesystem::filesystem_error& error) {
    stop(fmt::format("ERROR: cannot create the folder {}: {}", plan.folder, error.code().message()));
  }
  // A professional night's twin: the same photons as camera frames, in today's layout.
  const bool observatory = plan.config.observatory_frames;
  // The twin is always copied, but it is written only for observatory nights. Its config drops the
  // header sections, and its working_path points at its own folder.
  NightPlan twin = plan;
  twin.folder = plan.folder + "twin/";
  twin.config.observatory_frames = false;
  if (observatory) {
    try {
      std::filesystem::create_directories(twin.folder + "_configuration");
    } catch (const std::filesystem::filesystem_error& error) {
      stop(fmt::format("ERROR: cannot create the folder {}: {}", twin.folder, error.code().message()));
    }
  }
  std::vector<std::vector<CosmicRay>> cosmic_rays;
  for (const auto& frame : plan.frames) {
    // Each frame is rendered once, so the observatory file and its twin carry the same noise and
    // cosmic rays.
    RenderedFrame rendered = render_frame(plan.instrument, frame.exposure, plan.options.noise_scale);
    if (observatory) {
      ObservatoryLayout layout;
      layout.overscan_noise = plan.options.overscan_noise;
      // The overscan seed depends on the frame's base, so each frame's overscan is reproducible
      // and distinct.
      layout.seed = detail::stream_seed(plan.options.seed, frame.base + " overscan");
      write_observatory_frame(plan.folder + frame.base + ".fits", rendered.adu, frame.header,
                              detail::local_time(frame.header.date_obs, layout.zone_minutes), layout);
      write_camera_frame(twin.folder + frame.base + ".fits", rendered.adu, frame.header);
    } else if (plan.options.capture_names || plan.options.no_image_type) {
      FrameHeader header = frame.header;
      if (plan.options.no_image_type) header.image_type.clear();
      // Capture names use the .fit extension; the other frames keep base.fits.
      const std::string file = plan.options.capture_names ? capture_name(frame) + ".fit" : frame.base + ".fits";
      write_camera_frame(plan.folder + file, rendered.adu, header);
    } else {
      write_camera_frame(plan.folder + frame.base + ".fits", rendered.adu, frame.header);
    }
    // Cosmic rays are collected in plan.frames order and passed to every truth file.
    cosmic_rays.push_back(std::move(rendered.cosmic_rays));
  }
  // With capture names, neither configuration nor batch file is written, only the truth.
  if (plan.options.capture_names) {
    // The frames' names are for corvane-setup to sort: the night holds its truth alone.
    write_text_file(plan.folder + "truth.yaml", truth_text(plan, cosmic_rays));
    return cosmic_rays;
  }
  for (const NightPlan* night : {&plan, static_cast<const NightPlan*>(&twin)}) {
    // The twin's pass runs only for observatory nights.
    if (night == &twin && !observatory) break;
    write_text_file(night->folder + "_configuration/default.yaml", config_text(*night));
    write_text_file(night->folder + night->config.batch_name + ".yaml", batch_text(*night));
    // Both truth files share the same cosmic rays, since each twin frame reuses its rendering.
    write_text_file(night->folder + "truth.yaml", truth_text(*night, cosmic_rays));
  }
  return cosmic_rays;
}

}  // namespace corvane::synth
