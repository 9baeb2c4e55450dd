// The per-target sequence up to the resampled spectra: frame reduction, exposure, trace and tilt, the
// lamp image, the walk of the planes from the trace rows to the extraction, and the calibration.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <utility>

#include "products/check_trail.hpp"
#include "products/observation_date.hpp"
#include "sequence/detail/plane_stages.hpp"
#include "sequence/sequence.hpp"
#include "sequence/detail/calibration.hpp"
#include "sequence/detail/target.hpp"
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

// The masters and the target planes, the first frame's header and date, the exposure.
ReducedTarget reduce_target_frames(const Configuration& config, const BatchRecord& record, const CheckTrail& trail,
                                   TargetMeasurements& m, std::ostream& out) {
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
  ReducedTarget target = preprocessing(frames, out);
  const ImageI& first = target.stack.front();
  check_window_sizes(config, first);
  m.first_frame_file = frame_file(config, record.target_name, record.target_frames, 1);
  m.first_header = with_valid_cards(target.headers.front(), m.first_frame_file, out);
  trail.image("_step1", first, m.first_header);
  trail.marker("_step1");
  if (config.dark_hot_pixels()) {
    trail.line(fmt::format("Number of hot pixels = {} on {} pixels", target.hot_pixel_count, first.rows() * first.cols()));
  }
  // The product names come from the first frame's date: a missing or invalid one stops the run now
  // rather than after the whole reduction. The measurement-only modes write no product.
  if (!measurement_only(config.calib_mode)) m.date = observation_date(m.first_header, m.first_frame_file);
  account_exposure(config, record, target, m, out);
  m.frame_headers = target.headers;
  return target;
}

// The mean trace row and the tilt into `m`, measured on the sum of the planes or given; lamp
// exposures take both from the configuration.
void measure_trace_and_tilt(const Configuration& config, const ImageI& plane_sum, const CheckTrail& trail,
                            TargetMeasurements& m, std::ostream& out) {
  if (targets_are_lamp_exposures(config.calib_mode)) {
    m.trace_row_measured = false;
    m.trace_row = *config.posy;
    m.tilt_measured = false;
    m.tilt = *config.tilt;
    out << "Predefined Y = " << m.trace_row << '\n';
  } else {
    const std::array<double, 4> sky = config.sky.offsets();
    const TiltResult tilt = compute_tilt(plane_sum, static_cast<int>(config.xlimit->first),
                                         static_cast<int>(config.xlimit->last), sky[1], sky[2]);
    m.trace_row_measured = config.trace_row_measured();
    m.trace_row = m.trace_row_measured ? tilt.mean_trace_row : *config.posy;
    out << (m.trace_row_measured ? "Computed mean Y = " : "Predefined Y = ") << m.trace_row << '\n';
    m.tilt_measured = config.tilt_measured();
    m.tilt = m.tilt_measured ? tilt.angle : *config.tilt;
  }
  trail.marker("_step2");
}

// The lamp image: the sum of the lamp frames, one plane at a time filtered on the band of the trace;
// lamp exposures given as target frames are filtered likewise and summed; in the lateral modes it is
// the raw target stack's sum. The given polynomial needs none (an empty image).
ImageI build_lamp_image(const Configuration& config, const BatchRecord& record, ReducedTarget& target,
                        const TargetMeasurements& m, const CheckTrail& trail, std::ostream& out) {
  const CalibMode mode = config.calib_mode;
  const std::array<double, 4> sky = config.sky.offsets();
  const double band_begin = static_cast<double>(m.trace_row) - sky[0];
  const double band_end = static_cast<double>(m.trace_row) + sky[3];
  ImageI lamp;
  if (uses_lamp_frames(mode)) {
    // With no filter and no diagnostic image, one row at a time.
    const bool per_plane = trail.on || config.median_filtering() || config.sigma_gauss > 0.0;
    const auto filter = [&](ImageI& plane, int64_t number, const Header& header) {
      Header lamp_header;
      if (number == 1 && trail.on)
        lamp_header = with_valid_cards(header, frame_file(config, record.lamp_name, record.lamp_frames, 1), out);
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
    lamp = preprocessing_calib(config.working_folder, record.lamp_name, record.lamp_count, *target.lamp_masters,
                               config.fits_ext, out,
                               per_plane ? std::function<void(ImageI&, int64_t, const Header&)>(filter) : nullptr,
                               record.lamp_frames);
  } else {
    if (targets_are_lamp_exposures(mode)) {
      call_img_median_filtering2(target.stack, config.kernel_size, band_begin, band_end);
      img_gaussian_filtering(target.stack, config.sigma_gauss);
    }
    trail.image("_step4", target.stack.front(), m.first_header);
    if (uses_lamp(mode)) lamp = sum_planes(target.stack, targets_are_lamp_exposures(mode) ? "lamp" : "target");
  }
  target.release_lamp_masters();  // the lamp frames are reduced
  trail.marker("_step4");
  if (uses_lamp(mode)) {
    trail.image("_step5", lamp, m.first_header);
    trail.marker("_step5");
  }
  return lamp;
}

// The measurement of a measurement-only mode, printed; the run then ends.
void measure_and_report(const Configuration& config, const PlaneWalk& walk, const ImageI& lamp, int64_t trace_row,
                        std::ostream& out) {
  if (measures_target_lines(config.calib_mode)) {
    absorption_calibration(config, walk.aligned_sum, trace_row, out);
  } else {
    lamp_measurement(config, lamp, trace_row, out);
  }
}

}  // namespace

TargetReduction reduce_target(Configuration& config, const BatchRecord& record, std::ostream& out) {
  const CheckTrail trail = check_trail(config, out);
  TargetReduction result;
  TargetMeasurements& m = result.measurements;
  ReducedTarget target = reduce_target_frames(config, record, trail, m, out);
  result.flat_present = record.flat.used();
  measure_trace_and_tilt(config, target.plane_sum, trail, m, out);
  target.plane_sum = ImageI();
  ImageI lamp = build_lamp_image(config, record, target, m, trail, out);
  PlaneWalk walk = walk_planes(config, target.stack, lamp, m, trail, out);
  if (measurement_only(config.calib_mode)) {
    measure_and_report(config, walk, lamp, m.trace_row, out);
    result.measured = true;
    return result;
  }
  trail.profile("_profile1", walk.profiles.row(0).transpose());
  trail.marker("_step10");
  m.sum_2d = std::move(walk.aligned_sum);
  if (lamp_in_sky_bands(config.calib_mode)) {
    calibrate_lateral(config, walk.lateral, walk.profiles, result, out);
  } else {
    calibrate_target(config, lamp, walk.profiles, result, out);
  }
  return result;
}

}  // namespace corvane::app::detail
