// The per-target sequence up to the extracted profiles: frame reduction, exposure, trace and tilt,
// lamp image, filtering, tilt/slant/smile corrections, sky subtraction and extraction.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <utility>

#include "app/detail/check_trail.hpp"
#include "app/detail/observation_date.hpp"
#include "app/detail/sequence.hpp"
#include "app/detail/sum_and_profiles.hpp"
#include "calibration/calibration.hpp"
#include "core/format.hpp"
#include "core/frame_name.hpp"
#include "core/run_stop.hpp"
#include "extraction/extraction.hpp"
#include "fitsio/fitsio.hpp"
#include "geometry/geometry.hpp"
#include "reduction/reduction.hpp"

namespace corvane::app::detail {

std::string frame_file(const Configuration& config, const std::string& base, const std::vector<std::string>& listed,
                       int64_t number) {
  return config.working_folder + frame_name(base, listed, number) + config.fits_ext;
}

namespace {

// Filters and windows wider than the frames stop the run before their buffers are made: the
// median kernel, the Gaussian's reach of 4σ, the line search window and the extraction band.
void check_window_sizes(const Configuration& config, const ImageI& frame) {
  const int64_t rows = frame.rows();
  const int64_t columns = frame.cols();
  if (std::abs(config.kernel_size) > std::min(rows, columns)) {
    stop(fmt::format("ERROR: kernel_size {} is larger than the frames of {} x {} pixels.", config.kernel_size, columns,
                     rows));
  }
  if (config.sigma_gauss > 0.0 &&
      std::floor(4.0 * config.sigma_gauss + 0.5) > static_cast<double>(std::max(rows, columns))) {
    stop(fmt::format("ERROR: sigma_gauss {} spreads the Gaussian filter beyond the frames of {} x {} pixels.",
                     shortest(config.sigma_gauss), columns, rows));
  }
  if (config.search_wide > columns) {
    stop(fmt::format("ERROR: search_wide {} is larger than the frames of {} columns.", config.search_wide, columns));
  }
  if (std::abs(config.bin_size) > rows) {
    stop(fmt::format("ERROR: bin_size {} is larger than the frames of {} rows.", config.bin_size, rows));
  }
}

// A card of an input frame's header that is not valid FITS would make every product written with
// that header unreadable. It is kept as the text of a COMMENT card (bytes that are not printable
// become '?'), and one warning names the frame and the card.
Header with_valid_cards(const Header& header, const std::string& file, std::ostream& out) {
  std::vector<Card> cards;
  cards.reserve(header.cards().size());
  for (const Card& card : header.cards()) {
    if (is_valid_card_image(card)) {
      cards.push_back(card);
      continue;
    }
    std::string text = card.image;
    for (char& c : text) {
      if (c < 32 || c > 126) c = '?';
    }
    text.erase(text.find_last_not_of(' ') + 1);
    out << "WARNING: " << file << " holds a header card that is not valid FITS, kept as a COMMENT card: " << text
        << '\n';
    cards.push_back(Card{"COMMENT", std::monostate{}, text.substr(0, 72)});
  }
  return Header(std::move(cards));
}

// "{N} x {exposure of the first frame} s", the exposure written as the card holds it.
std::string exposure_text(int64_t count, const Header& first_header) {
  const CardValue* value = first_header.get("EXPOSURE");
  if (value == nullptr) value = first_header.get("EXPTIME");
  std::string exposure;
  if (value != nullptr && std::holds_alternative<int64_t>(*value)) exposure = shortest(std::get<int64_t>(*value));
  else if (value != nullptr && std::holds_alternative<double>(*value)) exposure = shortest(std::get<double>(*value));
  return fmt::format("{} x {} s", count, exposure);
}

// Exposure total and text; prints the dark coefficient and the total.
void account_exposure(const Configuration& config, const BatchRecord& record, const ReducedTarget& target,
                      TargetMeasurements& m, std::ostream& out) {
  m.total_exposure = 0.0;
  for (std::size_t i = 0; i < target.headers.size(); ++i) {
    m.total_exposure += exposure_time(
        target.headers[i], frame_file(config, record.target_name, record.target_frames, static_cast<int64_t>(i) + 1));
  }
  m.exposure_text = exposure_text(record.target_count, target.headers.front());
  if (target.dark_coefficient != 0.0) out << "Dark coefficient = " << fixed(target.dark_coefficient, 3) << '\n';
  out << "Total exposure time = " << fixed(m.total_exposure, 1) << " seconds" << '\n';
}

// The trace row of every plane, measured on its tilt-corrected form or, with posy, given; a dot
// for each plane in either case. With `in_place` the planes stay tilt-corrected.
TraceRows trace_row_table(const Configuration& config, FrameStack& stack, double tilt, bool in_place,
                          std::ostream& out) {
  if (config.posy) {
    out << std::string(stack.size(), '.') << '\n' << std::flush;
    return TraceRows(stack.size(), *config.posy);
  }
  return tilted_trace_rows(stack, tilt, static_cast<int>(config.xlimit->first), static_cast<int>(config.xlimit->last),
                           in_place, out);
}

void filter_target(const Configuration& config, FrameStack& stack, const TraceRows& table, std::ostream& out) {
  if (config.plain_median()) out << "Median filtering..." << '\n';
  if (config.adaptive_median()) out << "Median filtering (optimal method)..." << '\n';
  if (config.median_filtering()) call_img_median_filtering(stack, config.kernel_size, table, config.sky.offsets());
  if (config.sigma_gauss > 0.0) {
    out << "Gaussian filtering..." << '\n';
    img_gaussian_filtering(stack, config.sigma_gauss);
  }
}

}  // namespace

// The console texts here keep their established spelling ("substraction", the misplaced parenthesis)
// word for word, as every console text of the program does: users' scripts match them.
const char* sky_subtraction_line(const Configuration& config, bool optimal) {
  if (!config.fitted_sky()) return "Sky substraction...";
  return optimal ? "Sky substraction (optimal method)..." : "Sky substraction (optimal method...)";
}

void print_tilt_lines(const TargetMeasurements& m, std::ostream& out) {
  out << "Tilt correction..." << '\n';
  out << (m.tilt_measured ? "Computed tilt angle = " : "Predefined tilt angle = ") << fixed(m.tilt, 3) << '\n';
}

void refine_line_columns(Configuration& config, const ImageI& lamp, int64_t y) {
  const CalibMode mode = config.calib_mode;
  if (!config.line_pos || !refines_line_columns(mode)) return;
  const SkyZone& sky = config.sky;
  std::vector<double>& columns = *config.line_pos;
  if (lamp_in_sky_bands(mode)) {
    adjust_line_posx_lateral(lamp, columns, config.search_wide, y - sky.d1, y - sky.d2, y + sky.d3, y + sky.d4);
  } else {
    adjust_line_posx(lamp, columns, config.search_wide, y - sky.d1, y + sky.d4);
  }
}

namespace {

void subtract_sky(const Configuration& config, FrameStack& stack, const TraceRows& rows, bool optimal,
                  std::ostream& out) {
  if (!config.subtracts_sky()) return;
  out << sky_subtraction_line(config, optimal) << '\n';
  if (config.fitted_sky()) {
    subsky(stack, rows, config.sky.offsets());
  } else {
    subsky_quick(stack, rows, config.sky.offsets());
  }
}

// The 2-D sum of the aligned planes, and in check mode its image with the marker rows.
void keep_aligned_sum(const Configuration& config, ImageI sum, const TraceRows& table, TargetMeasurements& m,
                      const CheckTrail& trail) {
  m.sum_2d = std::move(sum);
  trail.image("_step10", m.sum_2d, m.first_header);
  if (trail.on) {
    trail.image("_step101", with_marker_rows(m.sum_2d, table.front(), config.sky, config.bin_size), m.first_header);
  }
}

// The sky subtraction, the 2-D sum and the standard extraction in one reading of each plane: a plane
// kept in the stack's file is read once rather than four times, and never written back. The lines
// and stops come as the three stages one after the other give them: the sum is complete before the
// extraction's line and stop.
Image subtract_sum_and_extract(const Configuration& config, FrameStack& stack, const TraceRows& table,
                               TargetMeasurements& m, const CheckTrail& trail, std::ostream& out) {
  std::optional<SkySubtraction> sky;
  if (config.subtracts_sky()) {
    out << sky_subtraction_line(config, false) << '\n';
    sky.emplace(stack, table, config.sky.offsets(), config.fitted_sky());
  }
  SumAndProfiles tail(stack, config.bin_size);
  for (std::size_t n = 0; n < stack.size(); ++n) {
    ImageI& plane = stack.for_last_use(n);
    if (sky) sky->apply(plane, n);
    tail.add(plane, n, table[n], table.front());
  }
  trail.image("_step10", stack.front(), m.first_header);
  keep_aligned_sum(config, tail.sum(), table, m, trail);
  out << "Profile standard extraction..." << '\n';
  return tail.profiles();
}

// Sky subtraction, the 2-D sum and the profile of every plane.
Image extract_profiles(const Configuration& config, FrameStack& stack, const TraceRows& table, TargetMeasurements& m,
                       const CheckTrail& trail, std::ostream& out) {
  Image profiles;
  if (config.optimal_extraction()) {
    // The extraction reads the planes from before the sky subtraction on its own rows only.
    const FrameStack raw_bands = extraction_bands(stack, table, config.bin_size);
    subtract_sky(config, stack, table, true, out);
    trail.image("_step9", stack.front(), m.first_header);
    keep_aligned_sum(config, aligned_sum(stack, table), table, m, trail);
    out << "Profile extraction (optimal method)..." << '\n';
    profiles = extract_spec_opt(stack, raw_bands, table, config.bin_size, config.noise.value_or(0.0),
                                config.gain.value_or(0.0), config.cosmic_th, trail.on, out);
    trail.marker("_step9");
  } else {
    profiles = subtract_sum_and_extract(config, stack, table, m, trail, out);
  }
  trail.profile("_profile1", profiles.row(0).transpose());
  trail.marker("_step10");
  return profiles;
}

// One target as its stages hand it on: the reduced planes and masters, the lamp image, the trace
// row table and what is measured.
struct TargetWork {
  Configuration& config;
  const BatchRecord& record;
  const CheckTrail trail;
  std::ostream& out;
  ReducedTarget target;
  TargetReduction result;
  ImageI lamp;
  TraceRows table;
  // Whether the trace rows are measured on the planes themselves, tilt-corrected once for both.
  bool tilt_once = false;

  [[nodiscard]] TargetMeasurements& m() { return result.measurements; }
  [[nodiscard]] FrameStack& stack() { return target.stack; }
};

// S1–S2: the masters and the target planes, the first frame's header and date, the exposure.
void reduce_target_frames(TargetWork& w) {
  const Configuration& config = w.config;
  const BatchRecord& record = w.record;
  TargetFrames frames;
  frames.path = config.working_folder;
  frames.target_name = record.target_name;
  frames.target_count = record.target_count;
  frames.target_frames = record.target_frames;
  frames.dark = record.dark;
  frames.offset = record.offset;
  frames.flat = record.flat;
  frames.flat_divides_targets = config.flat_divides_frames();
  frames.flat_normalization = config.normalizes_flat();
  frames.hot_pixels = config.hot_pixels;
  frames.hot_pixels2 = config.hot_pixels2;
  frames.flat_shift = record.flat_shift;
  frames.fits_ext = config.fits_ext;
  frames.layout = config.frame_layout;
  frames.held_planes = held_planes(config, record);
  w.target = preprocessing(frames, w.out);
  check_window_sizes(config, w.stack().front());
  TargetMeasurements& m = w.m();
  m.first_frame_file = frame_file(config, record.target_name, record.target_frames, 1);
  m.first_header = with_valid_cards(w.target.headers.front(), m.first_frame_file, w.out);
  w.trail.image("_step1", w.stack().front(), m.first_header);
  w.trail.marker("_step1");
  if (config.dark_hot_pixels()) {
    w.trail.line(fmt::format("Number of hot pixels = {} on {} pixels", w.target.hot_pixel_count,
                             w.stack().front().rows() * w.stack().front().cols()));
  }
  // The product names come from the first frame's date: a missing or invalid one stops the run now
  // rather than after the whole reduction. The measurement-only modes write no product.
  if (!measurement_only(config.calib_mode)) m.date = observation_date(m.first_header, m.first_frame_file);
  account_exposure(config, record, w.target, m, w.out);
  m.frame_headers = w.target.headers;
  w.result.flat_present = record.flat.used();
}

// S3: the mean trace row and the tilt, measured on the sum of the planes or given; lamp exposures
// (mode lamp_measurement) take both from the configuration.
void measure_trace_and_tilt(TargetWork& w) {
  const Configuration& config = w.config;
  TargetMeasurements& m = w.m();
  if (targets_are_lamp_exposures(config.calib_mode)) {
    m.trace_row_measured = false;
    m.trace_row = *config.posy;
    m.tilt_measured = false;
    m.tilt = *config.tilt;
    w.out << "Predefined Y = " << m.trace_row << '\n';
  } else {
    const std::array<double, 4> sky = config.sky.offsets();
    const TiltResult tilt = compute_tilt(w.target.plane_sum, static_cast<int>(config.xlimit->first),
                                         static_cast<int>(config.xlimit->last), sky[1], sky[2]);
    m.trace_row_measured = config.trace_row_measured();
    m.trace_row = m.trace_row_measured ? tilt.mean_trace_row : *config.posy;
    w.out << (m.trace_row_measured ? "Computed mean Y = " : "Predefined Y = ") << m.trace_row << '\n';
    m.tilt_measured = config.tilt_measured();
    m.tilt = m.tilt_measured ? tilt.angle : *config.tilt;
  }
  w.target.plane_sum = ImageI();
  w.trail.marker("_step2");
}

// S4–S7: the lamp image. The sum of the lamp frames, one plane at a time filtered on the band of the
// trace; lamp exposures given as target frames are filtered likewise and summed; in the lateral modes
// it is the raw target stack's sum. The given polynomial needs none.
void build_lamp_image(TargetWork& w) {
  const Configuration& config = w.config;
  const CalibMode mode = config.calib_mode;
  const CheckTrail& trail = w.trail;
  const std::array<double, 4> sky = config.sky.offsets();
  const double band_begin = static_cast<double>(w.m().trace_row) - sky[0];
  const double band_end = static_cast<double>(w.m().trace_row) + sky[3];
  if (uses_lamp_frames(mode)) {
    // With no filter and no diagnostic image, one row at a time.
    const bool per_plane = trail.on || config.median_filtering() || config.sigma_gauss > 0.0;
    const auto filter = [&](ImageI& plane, int64_t number, const Header& header) {
      Header lamp_header;
      if (number == 1 && trail.on)
        lamp_header = with_valid_cards(header, frame_file(config, w.record.lamp_name, w.record.lamp_frames, 1), w.out);
      if (number == 1) {
        trail.image("_step3", plane, lamp_header);
        trail.marker("_step3");
      }
      FrameStack one;
      one.push_back(std::move(plane));
      call_img_median_filtering2(one, config.kernel_size, band_begin, band_end);
      img_gaussian_filtering(one, config.sigma_gauss);
      if (number == 1) trail.image("_step4", one.front(), lamp_header);
      plane = std::move(one.front());
    };
    w.lamp = preprocessing_calib(config.working_folder, w.record.lamp_name, w.record.lamp_count, *w.target.lamp_masters,
                                 config.fits_ext, w.out,
                                 per_plane ? std::function<void(ImageI&, int64_t, const Header&)>(filter) : nullptr,
                                 w.record.lamp_frames);
  } else {
    if (targets_are_lamp_exposures(mode)) {
      call_img_median_filtering2(w.stack(), config.kernel_size, band_begin, band_end);
      img_gaussian_filtering(w.stack(), config.sigma_gauss);
    }
    trail.image("_step4", w.stack().front(), w.m().first_header);
    if (uses_lamp(mode)) w.lamp = sum_planes(w.stack(), targets_are_lamp_exposures(mode) ? "lamp" : "target");
  }
  w.target.release_lamp_masters();  // the lamp frames are reduced
  trail.marker("_step4");
  if (uses_lamp(mode)) {
    trail.image("_step5", w.lamp, w.m().first_header);
    trail.marker("_step5");
  }
}

// S8: the trace row of every plane. Without a filter or a diagnostic image between this measurement
// and the tilt correction, the planes are tilt-corrected once, here, for both.
void find_trace_rows(TargetWork& w) {
  const Configuration& config = w.config;
  w.tilt_once = !config.posy && !config.median_filtering() && !(config.sigma_gauss > 0.0) && !w.trail.on;
  w.table = trace_row_table(config, w.stack(), w.m().tilt, w.tilt_once, w.out);
  for (std::size_t n = 0; n < w.table.size(); ++n) w.trail.line(fmt::format("Img#{} -> Y = {}", n + 1, w.table[n]));
  w.trail.marker("_step6");
}

// S9: the median and Gaussian filters of the target planes.
void filter_target_planes(TargetWork& w) {
  filter_target(w.config, w.stack(), w.table, w.out);
  w.trail.image("_step7", w.stack().front(), w.m().first_header);
  w.trail.marker("_step7");
}

// S10: the tilt correction of the planes and of the lamp image.
void correct_target_tilt(TargetWork& w) {
  const TargetMeasurements& m = w.m();
  print_tilt_lines(m, w.out);
  if (w.tilt_once) {
    w.out << std::string(w.stack().size(), '.') << '\n' << std::flush;  // the planes were corrected with the rows
  } else {
    correct_tilt(w.stack(), m.tilt, w.out);
  }
  if (uses_lamp(w.config.calib_mode)) correct_tilt_one(w.lamp, m.tilt);
  w.trail.image("_step8", w.stack().front(), m.first_header);
  w.trail.marker("_step8");
}

// S11: the configured line columns refined on the lamp image, for the following targets too.
void refine_configured_lines(TargetWork& w) { refine_line_columns(w.config, w.lamp, w.m().trace_row); }

// The measurement of the measurement-only modes that reach this far, printed; the run then ends.
void measure_and_report(TargetWork& w) {
  const Configuration& config = w.config;
  if (measures_target_lines(config.calib_mode)) {
    // The sky always goes by band medians here, whatever sky_remove says.
    subsky_quick(w.stack(), w.table, config.sky.offsets());
    absorption_calibration(config, aligned_sum(w.stack(), w.table), w.m().trace_row, w.out);
  } else {
    lamp_measurement(config, w.lamp, w.m().trace_row, w.out);
  }
}

// S16–S21: sky subtraction, the 2-D sum and the profiles, then their wavelength calibration. In the
// lateral modes the lamp light of the sky bands is read before the sky is subtracted.
void extract_and_calibrate(TargetWork& w) {
  const bool lateral_lamp = lamp_in_sky_bands(w.config.calib_mode);
  Image lateral;
  if (lateral_lamp) lateral = lateral_profiles(w.stack(), w.m().trace_row, w.config.sky);
  const Image profiles = extract_profiles(w.config, w.stack(), w.table, w.m(), w.trail, w.out);
  w.target.stack.clear();  // the planes are summed and extracted: their memory is freed
  if (lateral_lamp) {
    calibrate_lateral(w.config, lateral, profiles, w.result, w.out);
  } else {
    calibrate_target(w.config, w.lamp, profiles, w.result, w.out);
  }
}

// S8–S21 one stage after the other, each over every plane.
void rectify_and_extract_by_stages(TargetWork& w) {
  find_trace_rows(w);
  filter_target_planes(w);
  correct_target_tilt(w);
  refine_configured_lines(w);
  correct_slant_and_smile(w.config, w.stack(), w.lamp, w.m(), w.trail, w.out);
  if (measurement_only(w.config.calib_mode)) {
    measure_and_report(w);
    w.result.measured = true;
    return;
  }
  extract_and_calibrate(w);
}

// S8–S21 with the planes' stages in one pass, where they need nothing in between.
void rectify_and_extract_in_one_pass(TargetWork& w) {
  const Image profiles = rectify_and_extract_in_one_pass(w.config, w.stack(), w.lamp, w.m(), w.table, w.trail, w.out);
  w.target.stack.clear();
  calibrate_target(w.config, w.lamp, profiles, w.result, w.out);
}

}  // namespace

TargetReduction reduce_target(Configuration& config, const BatchRecord& record, std::ostream& out) {
  TargetWork w{config, record, check_trail(config, out), out, {}, {}, {}, {}};
  reduce_target_frames(w);
  measure_trace_and_tilt(w);
  build_lamp_image(w);
  if (one_pass_serves(config, w.stack(), w.trail.on)) {
    rectify_and_extract_in_one_pass(w);
  } else {
    rectify_and_extract_by_stages(w);
  }
  return std::move(w.result);
}

}  // namespace corvane::app::detail
