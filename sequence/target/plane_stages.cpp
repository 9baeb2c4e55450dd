// The stages of a target's planes. Each takes a plane at a time; what a stage prints before its
// first plane it prints in `begin`, and what it prints after its last in `finish`, so that the driver
// can give the console the order of the stages run one after the other over the whole stack.
#include "sequence/detail/plane_stages.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "products/check_trail.hpp"
#include "sequence/detail/plane_pipeline.hpp"
#include "sequence/sequence.hpp"
#include "sequence/detail/calibration.hpp"
#include "sequence/detail/target.hpp"
#include "core/run_stop.hpp"
#include "extraction/extraction.hpp"
#include "geometry/geometry.hpp"
#include "reduction/reduction.hpp"

namespace corvane::app::detail {

namespace {

// The trail with its console lines going to `out`, the stage's own.
CheckTrail trail_to(const CheckTrail& trail, std::ostream& out) {
  CheckTrail redirected = trail;
  redirected.out = &out;
  return redirected;
}

// The trace row of every plane: given (posy), or measured on the plane tilt-corrected, with a "."
// for each plane. Where the tilt correction comes right after, the plane is corrected in place for
// both; otherwise the measurement takes a corrected copy.
class TraceRowStage final : public PlaneStage {
 public:
  TraceRowStage(const Configuration& config, std::size_t count, double tilt, bool tilt_in_place, TraceRows& rows,
                const CheckTrail& trail)
      : given_(config.posy),
        x1_(static_cast<int>(config.xlimit->first)),
        x2_(static_cast<int>(config.xlimit->last)),
        count_(count),
        tilt_angle_(tilt),
        tilt_in_place_(tilt_in_place),
        rows_(rows),
        trail_(trail) {}

  void begin(std::ostream& out) override {
    rows_.clear();
    if (!given_) return;
    out << std::string(count_, '.') << '\n' << std::flush;
    rows_.assign(count_, *given_);
  }

  bool apply(ImageI& plane, std::size_t n, std::ostream& out) override {
    if (given_) return true;
    out << '.' << std::flush;
    if (!xlimit_inside(plane, x1_, x2_)) {
      // The limits are the same for every plane: the line of dots ends, and the run stops after it.
      out << std::string(count_ - n - 1, '.') << '\n';
      (void)find_posy_one(plane, x1_, x2_);
    }
    if (!tilt_) tilt_.emplace(plane.rows(), plane.cols(), tilt_angle_);
    if (tilt_in_place_) {
      tilt_->apply(plane);
      rows_.push_back(find_posy_one(plane, x1_, x2_));
    } else {
      copy_ = plane;
      tilt_->apply(copy_);
      rows_.push_back(find_posy_one(copy_, x1_, x2_));
    }
    return true;
  }

  void finish(std::ostream& out) override {
    if (!given_) out << '\n';
    const CheckTrail trail = trail_to(trail_, out);
    for (std::size_t n = 0; n < rows_.size(); ++n) trail.line(fmt::format("Img#{} -> Y = {}", n + 1, rows_[n]));
    trail.marker("_step6");
  }

 private:
  std::optional<int64_t> given_;
  int x1_;
  int x2_;
  std::size_t count_;
  double tilt_angle_;
  bool tilt_in_place_;
  TraceRows& rows_;
  const CheckTrail& trail_;
  std::optional<TiltCorrection> tilt_;
  ImageI copy_;
};

// The median filter around each plane's trace row.
class MedianFilterStage final : public PlaneStage {
 public:
  MedianFilterStage(const Configuration& config, const TraceRows& rows)
      : size_(config.kernel_size), plain_(config.plain_median()), sky_(config.sky.offsets()), rows_(rows) {}

  void begin(std::ostream& out) override {
    out << (plain_ ? "Median filtering..." : "Median filtering (optimal method)...") << '\n';
  }
  bool apply(ImageI& plane, std::size_t n, std::ostream&) override {
    median_filter_plane(plane, size_, rows_[n], sky_);
    return true;
  }

 private:
  int64_t size_;
  bool plain_;
  std::array<double, 4> sky_;
  const TraceRows& rows_;
};

class GaussianFilterStage final : public PlaneStage {
 public:
  GaussianFilterStage(double sigma, Eigen::Index rows, Eigen::Index columns)
      : sigma_(sigma), rows_(rows), columns_(columns) {}

  void begin(std::ostream& out) override {
    out << "Gaussian filtering..." << '\n';
    filter_.emplace(sigma_, rows_, columns_);
  }
  bool apply(ImageI& plane, std::size_t, std::ostream&) override {
    filter_->apply(plane);
    return true;
  }

 private:
  double sigma_;
  Eigen::Index rows_;
  Eigen::Index columns_;
  std::optional<GaussianFiltering> filter_;
};

// Check mode's image of the first plane as it leaves the stage before, with the lamp image when
// asked, and the marker line.
class CheckImageStage final : public PlaneStage {
 public:
  struct Marker {
    std::string step;  // empty: no marker line
    int dollars = 5;
  };
  CheckImageStage(const CheckTrail& trail, const Header& header, std::string name, Marker marker,
                  const ImageI* lamp = nullptr, std::string lamp_name = {})
      : trail_(trail),
        header_(header),
        name_(std::move(name)),
        marker_(std::move(marker)),
        lamp_(lamp),
        lamp_name_(std::move(lamp_name)) {}

  bool apply(ImageI& plane, std::size_t n, std::ostream&) override {
    if (n == 0) first_ = plane;
    return true;
  }
  void finish(std::ostream& out) override {
    const CheckTrail trail = trail_to(trail_, out);
    trail.image(name_, first_, header_);
    if (lamp_ != nullptr) trail.image(lamp_name_, *lamp_, header_);
    if (!marker_.step.empty()) trail.marker(marker_.step, marker_.dollars);
  }

 private:
  const CheckTrail& trail_;
  const Header& header_;
  std::string name_;
  Marker marker_;
  const ImageI* lamp_;
  std::string lamp_name_;
  ImageI first_;
};

// "Tilt correction...", the angle, and a "." for each plane as it is corrected. The lamp image is
// corrected first.
class TiltStage final : public PlaneStage {
 public:
  TiltStage(const Configuration& config, const TargetMeasurements& m, ImageI& lamp, bool planes_corrected)
      : config_(config), m_(m), lamp_(lamp), planes_corrected_(planes_corrected) {}

  void begin(std::ostream& out) override {
    print_tilt_lines(m_, out);
    if (uses_lamp(config_.calib_mode)) correct_tilt_one(lamp_, m_.tilt);
  }
  bool apply(ImageI& plane, std::size_t, std::ostream& out) override {
    out << '.' << std::flush;
    if (planes_corrected_) return true;  // by the trace row measurement
    if (!tilt_) tilt_.emplace(plane.rows(), plane.cols(), m_.tilt);
    tilt_->apply(plane);
    return true;
  }
  void finish(std::ostream& out) override { out << '\n'; }

 private:
  const Configuration& config_;
  const TargetMeasurements& m_;
  ImageI& lamp_;
  bool planes_corrected_;
  std::optional<TiltCorrection> tilt_;
};

// The slant: on the first plane, the line columns are refined on the lamp image, the slant measured
// (on the lamp image, or in the modes whose lamp light lies in the target frames on the first plane)
// and printed, and the lamp image slant- and smile-corrected; then a "." for each plane as it is
// corrected.
class SlantStage final : public PlaneStage {
 public:
  SlantStage(Configuration& config, TargetMeasurements& m, ImageI& lamp, const CheckTrail& trail)
      : config_(config), m_(m), lamp_(lamp), trail_(trail) {}

  bool apply(ImageI& plane, std::size_t n, std::ostream& out) override {
    if (n == 0) {
      refine_line_columns(config_, lamp_, m_.trace_row);
      measure_slant(config_, plane, lamp_, m_, trail_to(trail_, out), out);
      correct_lamp_slant_and_smile(config_, lamp_, m_);
    }
    out << '.' << std::flush;
    correct_slant_one(plane, m_.slant, static_cast<double>(m_.trace_row));
    return true;
  }
  void finish(std::ostream& out) override { out << '\n'; }

 private:
  Configuration& config_;
  TargetMeasurements& m_;
  ImageI& lamp_;
  const CheckTrail& trail_;
};

class SmileStage final : public PlaneStage {
 public:
  SmileStage(double radius, int64_t trace_row) : radius_(radius), centre_(static_cast<double>(trace_row)) {}

  void begin(std::ostream& out) override { out << "Smile correction..." << '\n'; }
  bool apply(ImageI& plane, std::size_t, std::ostream& out) override {
    out << '.' << std::flush;
    correct_smile_one(plane, centre_, -radius_);
    return true;
  }
  void finish(std::ostream& out) override { out << '\n'; }

 private:
  double radius_;
  double centre_;
};

// The lamp's profile in the two sky bands of each plane, before the sky is subtracted.
class LateralProfileStage final : public PlaneStage {
 public:
  LateralProfileStage(std::size_t count, Eigen::Index columns, int64_t trace_row, const SkyZone& sky, Image& profiles)
      : trace_row_(trace_row), sky_(sky), profiles_(profiles) {
    profiles_.resize(columns, static_cast<Eigen::Index>(count));
  }
  bool apply(ImageI& plane, std::size_t n, std::ostream&) override {
    profiles_.col(static_cast<Eigen::Index>(n)) = lateral_profile(plane, trace_row_, sky_);
    return true;
  }

 private:
  int64_t trace_row_;
  SkyZone sky_;
  Image& profiles_;
};

// What the optimal extraction reads of a plane before its sky is subtracted: its extraction band.
class RawBandStage final : public PlaneStage {
 public:
  RawBandStage(const TraceRows& rows, int64_t bin_size) : rows_(rows), bin_size_(bin_size) {}
  bool apply(ImageI& plane, std::size_t n, std::ostream&) override {
    band_ = extraction_band(plane, rows_[n], bin_size_);
    return true;
  }
  [[nodiscard]] const ImageI& band() const { return band_; }

 private:
  const TraceRows& rows_;
  int64_t bin_size_;
  ImageI band_;
};

// The sky subtraction by band medians or by fitted polynomials, announced by its line when asked.
// A band that starts before row 0 stops at once; bands with too few rows stop once every later
// plane is known to have no band before row 0, as the check of all planes at once orders them.
class SkyStage final : public PlaneStage {
 public:
  SkyStage(Eigen::Index rows, const SkyZone& sky, bool fitted, const TraceRows& trace_rows, const char* line)
      : sky_(rows, sky.offsets(), fitted), rows_(trace_rows), line_(line) {}

  void begin(std::ostream& out) override {
    if (line_ != nullptr) out << line_ << '\n';
  }
  bool apply(ImageI& plane, std::size_t n, std::ostream&) override {
    sky_.check_start(rows_[n], n);
    if (too_few_rows_) return false;
    try {
      sky_.check_rows(rows_[n], n);
    } catch (const RunStop& stop) {
      too_few_rows_ = stop;
      return false;
    }
    sky_.apply_at(plane, rows_[n]);
    return true;
  }
  void finish(std::ostream&) override {
    if (too_few_rows_) throw *too_few_rows_;
  }

 private:
  SkySubtraction sky_;
  const TraceRows& rows_;
  const char* line_;
  std::optional<RunStop> too_few_rows_;
};

// The planes moved onto the first plane's trace row and summed; in check mode the sum's images.
class AlignedSumStage final : public PlaneStage {
 public:
  AlignedSumStage(Eigen::Index rows, Eigen::Index columns, const TraceRows& trace_rows, ImageI& sum)
      : sum_(rows, columns, "aligned target"), rows_(trace_rows), result_(sum) {}
  /// With the check-mode images of the sum: the sum, and the sum with the band edges marked.
  AlignedSumStage& with_images(const CheckTrail& trail, const Header& header, const SkyZone& sky, int64_t bin_size) {
    trail_ = &trail;
    header_ = &header;
    sky_ = sky;
    bin_size_ = bin_size;
    return *this;
  }

  bool apply(ImageI& plane, std::size_t n, std::ostream&) override {
    sum_.add(plane, rows_.front() - rows_[n]);
    return true;
  }
  void finish(std::ostream&) override {
    result_ = sum_.finish();
    if (trail_ == nullptr || !trail_->on) return;
    trail_->image("_step10", result_, *header_);
    trail_->image("_step101", with_marker_rows(result_, rows_.front(), sky_, bin_size_), *header_);
  }

 private:
  AlignedSum sum_;
  const TraceRows& rows_;
  ImageI& result_;
  const CheckTrail* trail_ = nullptr;
  const Header* header_ = nullptr;
  SkyZone sky_;
  int64_t bin_size_ = 0;
};

// The plain sum of each plane's rows around its trace row.
class StandardExtractionStage final : public PlaneStage {
 public:
  StandardExtractionStage(std::size_t count, Eigen::Index columns, const TraceRows& rows, int64_t bin_size,
                          Image& profiles)
      : rows_(rows), bin_size_(bin_size), profiles_(profiles) {
    profiles_ = Image::Zero(static_cast<Eigen::Index>(count), columns);
  }

  void begin(std::ostream& out) override { out << "Profile standard extraction..." << '\n'; }
  bool apply(ImageI& plane, std::size_t n, std::ostream&) override {
    add_extraction_rows(plane, n, rows_[n], bin_size_, profiles_.row(static_cast<Eigen::Index>(n)).data());
    return true;
  }

 private:
  const TraceRows& rows_;
  int64_t bin_size_;
  Image& profiles_;
};

// The optimal extraction, from each sky-subtracted plane and its band from before the subtraction.
// Every plane's row window is checked before any plane is weighed: a window outside its plane stops
// before a stop of the weighing, and without the cosmic-ray lines of the planes before it.
class OptimalExtractionStage final : public PlaneStage {
 public:
  OptimalExtractionStage(const Configuration& config, std::size_t count, Eigen::Index columns,
                         const TraceRows& rows, const RawBandStage& raw, const CheckTrail& trail, Image& profiles)
      : config_(config), columns_(columns), rows_(rows), raw_(raw), trail_(trail), profiles_(profiles) {
    profiles_.resize(static_cast<Eigen::Index>(count), columns);
  }

  void begin(std::ostream& out) override {
    out << "Profile extraction (optimal method)..." << '\n';
    extraction_ = std::make_unique<OptimalExtraction>(columns_, config_.bin_size, config_.noise.value_or(0.0),
                                                      config_.gain.value_or(0.0), config_.cosmic_th);
  }
  bool apply(ImageI& plane, std::size_t n, std::ostream&) override {
    extraction_->check_window(plane.rows(), n, rows_[n]);
    if (weighing_stop_) return true;
    try {
      const int64_t rejections = extraction_->extract(plane, raw_.band(), n, rows_[n],
                                                      profiles_.row(static_cast<Eigen::Index>(n)).data());
      if (trail_.on) cosmic_lines_ << cosmic_ray_line(n, rejections);
    } catch (const RunStop& stop) {
      weighing_stop_ = stop;
    }
    return true;
  }
  void finish(std::ostream& out) override {
    out << cosmic_lines_.str();
    if (weighing_stop_) throw *weighing_stop_;
    trail_to(trail_, out).marker("_step9");
  }

 private:
  const Configuration& config_;
  Eigen::Index columns_;
  const TraceRows& rows_;
  const RawBandStage& raw_;
  const CheckTrail& trail_;
  Image& profiles_;
  std::unique_ptr<OptimalExtraction> extraction_;
  std::ostringstream cosmic_lines_;
  std::optional<RunStop> weighing_stop_;
};

// Check mode's images of the first plane between the stages.
template <class... Args>
void add_check_image(PlaneStages& stages, const CheckTrail& trail, Args&&... args) {
  if (trail.on) stages.push_back(std::make_unique<CheckImageStage>(trail, std::forward<Args>(args)...));
}

}  // namespace

PlaneWalk walk_planes(Configuration& config, FrameStack& stack, ImageI& lamp, TargetMeasurements& m,
                      const CheckTrail& trail, std::ostream& out) {
  const CalibMode mode = config.calib_mode;
  const std::size_t count = stack.size();
  const Eigen::Index rows = stack.rows(0);
  const Eigen::Index columns = stack.cols(0);
  const Header& header = m.first_header;
  const bool median = config.median_filtering();
  const bool gaussian = config.sigma_gauss > 0.0;
  PlaneWalk walk;
  const TraceRows& trace_rows = walk.trace_rows;
  PlaneStages stages;

  // With nothing between the trace rows and the tilt correction, the planes are corrected once for both.
  const bool tilt_with_rows = !config.posy && !median && !gaussian && !trail.on;
  stages.push_back(std::make_unique<TraceRowStage>(config, count, m.tilt, tilt_with_rows, walk.trace_rows, trail));
  if (median) stages.push_back(std::make_unique<MedianFilterStage>(config, trace_rows));
  if (gaussian) stages.push_back(std::make_unique<GaussianFilterStage>(config.sigma_gauss, rows, columns));
  add_check_image(stages, trail, header, "_step7", CheckImageStage::Marker{"_step7"});
  stages.push_back(std::make_unique<TiltStage>(config, m, lamp, tilt_with_rows));
  add_check_image(stages, trail, header, "_step8", CheckImageStage::Marker{"_step8"});
  stages.push_back(std::make_unique<SlantStage>(config, m, lamp, trail));
  if (config.smile_radius != 0.0) stages.push_back(std::make_unique<SmileStage>(config.smile_radius, m.trace_row));
  add_check_image(stages, trail, header, "_step9", CheckImageStage::Marker{"_step9", 4},
                  uses_lamp(mode) ? &lamp : nullptr, "_step91");

  if (measures_target_lines(mode)) {
    // The sky always goes by band medians here, whatever sky_remove says.
    stages.push_back(std::make_unique<SkyStage>(rows, config.sky, false, trace_rows, nullptr));
    stages.push_back(std::make_unique<AlignedSumStage>(rows, columns, trace_rows, walk.aligned_sum));
  } else if (!measurement_only(mode)) {
    if (lamp_in_sky_bands(mode)) {
      stages.push_back(
          std::make_unique<LateralProfileStage>(count, columns, m.trace_row, config.sky, walk.lateral));
    }
    const bool optimal = config.optimal_extraction();
    const RawBandStage* raw = nullptr;
    if (optimal) {
      auto band = std::make_unique<RawBandStage>(trace_rows, config.bin_size);
      raw = band.get();
      stages.push_back(std::move(band));
    }
    if (config.subtracts_sky()) {
      stages.push_back(std::make_unique<SkyStage>(rows, config.sky, config.fitted_sky(), trace_rows,
                                                  sky_subtraction_line(config, optimal)));
    }
    add_check_image(stages, trail, header, optimal ? "_step9" : "_step10", CheckImageStage::Marker{});
    auto sum = std::make_unique<AlignedSumStage>(rows, columns, trace_rows, walk.aligned_sum);
    sum->with_images(trail, header, config.sky, config.bin_size);
    stages.push_back(std::move(sum));
    if (optimal) {
      stages.push_back(std::make_unique<OptimalExtractionStage>(config, count, columns, trace_rows, *raw, trail,
                                                                walk.profiles));
    } else {
      stages.push_back(
          std::make_unique<StandardExtractionStage>(count, columns, trace_rows, config.bin_size, walk.profiles));
    }
  }
  run_plane_stages(stack, stages, out);
  return walk;
}

}  // namespace corvane::app::detail
