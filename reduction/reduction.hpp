#pragma once
// Frame reduction: master frames, target and lamp frames, flat-field profile and shift, gain and
// noise, image filters.

#include <Eigen/Core>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/header.hpp"
#include "core/image.hpp"
#include "fitsio/fitsio.hpp"

namespace corvane {

/// Rows row_begin up to (not including) row_end and columns column_begin up to column_end.
struct Zone {
  Eigen::Index row_begin = 0;
  Eigen::Index row_end = 0;
  Eigen::Index column_begin = 0;
  Eigen::Index column_end = 0;
};

/// The central zone of an image of `rows` × `columns`: columns int(cx ∓ 0.1·columns), rows
/// int(cy ∓ 0.07·rows) around the exact halves cx, cy. Small images give an empty zone; never stops.
[[nodiscard]] Zone central_zone(Eigen::Index rows, Eigen::Index columns);

/// Rewrites every row of `image` with its linear interpolation with zero fill at column c − shift
/// (uncovered columns 0) and returns it. A mode other than "linear" stops with
/// "ERROR: interpolation mode {mode} is not supported.".
Image& horizontal_shift_one(Image& image, double shift, const std::string& mode);

/// As above for an integer plane: each new sample is truncated toward zero on store.
/// A mode other than "linear" stops the run with the same message.
ImageI& horizontal_shift_one(ImageI& image, double shift, const std::string& mode);

/// The flat with its smooth part S (Gaussian filter of width σ) moved by `shift_value` columns and its
/// pixel detail kept: S′ × R / m with R = m × flat / S and m the flat's mean over the central zone.
/// Where S is 0 the result is 0 (no flat information there); where m is 0 or the zone is empty the
/// result is S′ × flat / S directly. The input is not changed; never stops the run.
[[nodiscard]] Image compute_shifted_flat_memory(const Image& flat, double shift_value, double sigma_filter);

/// Reads {path}{flat_in}{fits_ext}, shifts it as compute_shifted_flat_memory does and writes
/// {path}{flat_out}{fits_ext} with the input's header as base header; file failures stop the run.
/// No stage calls it: the target reduction shifts its master flat in memory before writing it.
void compute_shifted_flat_file(const std::string& path, const std::string& flat_in, const std::string& flat_out,
                               const std::string& fits_ext, double shift_value, double sigma_filter);

// ---- Flat normalisation ----

/// The spectral shape of a master flat, one value per column: the mean of its lit rows (median at least
/// half the brightest row's), smoothed by a least-squares cubic spline of one piece per 40 columns (1 to
/// 24 pieces), held at 1 % of its largest value or more. All ones when no row is lit; never stops.
[[nodiscard]] Eigen::ArrayXd compute_flat_shape(const Image& flat);

/// Divides every row of `flat` by compute_flat_shape(flat) and returns it: what stays is the pixels'
/// response and the slit's illumination, about 1 on the lit rows. A flat without a lit row is kept.
Image& normalize_flat(Image& flat);

// ---- Master frames and target frames ----

/// A calibration source of a batch record: a base name ("none" in any letter case: not used) and a
/// count (0: one ready master file named by the base name; k >= 1: the frames 1 .. k, see frame_name).
struct CalibrationSource {
  std::string name;
  int64_t count = 0;
  std::vector<std::string> frames = {};  // the `count` frames a pattern or a list named; empty: numbered
  [[nodiscard]] bool used() const;
};

/// The frames of one target and how the target reduction treats them.
struct TargetFrames {
  std::string path;  // the working folder, ending with the separator
  std::string target_name;
  int64_t target_count = 0;
  std::vector<std::string> target_frames;  // the frames a pattern or a list named; empty: numbered
  CalibrationSource dark;
  CalibrationSource offset;
  CalibrationSource flat;
  bool flat_divides_targets = true;  // the master flat divides every target frame (else it is made only)
  bool flat_normalization = false;  // the master flat is divided by its own spectral shape first
  int64_t hot_pixels = 0;   // threshold on the master dark, 0: none
  int64_t hot_pixels2 = 0;  // threshold on the raw target frame, 0: none
  double flat_shift = 0.0;  // columns the master flat moves along the dispersion
  std::string fits_ext = ".fits";
  FrameLayout layout;  // the HDU, sections and dispersion axis of every frame the record names
  // Target planes held in memory; the others wait in a temporary file of the working folder.
  std::size_t held_planes = std::numeric_limits<std::size_t>::max();
};

/// The masters a target's lamp frames are reduced with, as the target reduction wrote them: held in
/// the form the reduction's row kernels read (reduction/detail/masters.hpp).
struct LampMasters;

/// The reduced target of one batch record: one plane per exposure, the headers in frame order, the
/// dark coefficient of the first frame (0.0 without a dark), the hot-pixel count of the last frame,
/// and the masters as written, for the lamp frames.
struct ReducedTarget {
  ReducedTarget();
  ReducedTarget(ReducedTarget&&) noexcept;
  ReducedTarget& operator=(ReducedTarget&&) noexcept;
  ~ReducedTarget();
  /// Frees the lamp masters once the lamp frames are reduced.
  void release_lamp_masters();

  FrameStack stack;
  // The planes' sum, sample by sample in 32 bits (wrapping as the sum of compute_tilt_angle does),
  // taken as they are made, for the trace row and tilt: the stack need not be read again for it.
  ImageI plane_sum;
  std::vector<Header> headers;
  double dark_coefficient = 0.0;
  int64_t hot_pixel_count = 0;
  std::unique_ptr<LampMasters> lamp_masters;  // released once the lamp frames are reduced
};

/// Builds and writes {path}_offset, _dark and _flat (floats) from the sources the record names and
/// reduces the target frames 1..target_count into integer planes, printing its lines and dots to `out`.
/// Stops on a missing file, a size mismatch, a header without exposure time, a dark time of 0, a
/// reduced value that is not a number or beyond int32, a target count below 1 or a negative source count.
[[nodiscard]] ReducedTarget preprocessing(const TargetFrames& frames, std::ostream& out);

/// Replaces every inner sample of `img` whose `map` sample exceeds `threshold` by the mean of its 8
/// neighbours in their current state, in row-major order, and returns how many map samples exceed it.
/// Border positions are counted but left alone; `map` may be `img` itself; a map of another size stops.
int64_t remove_hot_pixels(Image& img, const Image& map, double threshold);

// ---- Lamp frames and flat-field profile ----

/// The sum of lamp frames 1..calib_number (at least one) reduced with `masters` (the flat always
/// divides); prints "Processing calibration..." to `out` (no dots, no hot pixels). When `each_plane`
/// is given, each reduced plane goes to it with its number and header, to be changed (filtered)
/// before it is added; without it the rows go straight into the sum and no plane is held. Stops on a
/// missing file, frames unlike the masters or one another, a value or a sum beyond int32. A pattern's
/// or a list's frames, `calib_frames`, take the place of the numbered ones.
[[nodiscard]] ImageI preprocessing_calib(
    const std::string& path, const std::string& calib_name, int64_t calib_number, const LampMasters& masters,
    const std::string& fits_ext, std::ostream& out,
    const std::function<void(ImageI& plane, int64_t number, const Header& header)>& each_plane = {},
    const std::vector<std::string>& calib_frames = {});

/// The master flat {path}{flat_name}{fits_ext} summed over rows posy0 − h up to posy0 + h (h = int(2·bin_wide)),
/// resampled onto the target's grid with `coefficient`. A band that would start before row 0 starts at row 0.
[[nodiscard]] Eigen::ArrayXd extract_flat_profile(const std::string& path, const std::string& flat_name, int64_t posy0,
                                                  double bin_wide, const std::vector<double>& coefficient,
                                                  double sampling_factor, const std::string& fits_ext);

// ---- Detector gain and read-out noise ----

/// The camera gain (e-/ADU) and read-out noise (e-) by the photon-transfer method.
struct DetectorNoise {
  double gain = 0.0;
  double read_out_noise = 0.0;
};

/// Gain and read-out noise from offset frames 1, 2 and flat frames 1, 2 over rows y1..y2−1, columns
/// x1..x2−1, in single precision. Stops on counts below 2, an empty or outside zone, unequal sizes, σ_F = σ_B,
/// and a gain or noise that is not positive (saturated or identical flats, identical offsets).
[[nodiscard]] DetectorNoise compute_noise(const std::string& path, const CalibrationSource& offset,
                                          const CalibrationSource& flat, const PixelArea& area,
                                          const std::string& fits_ext, const FrameLayout& layout = {});

// ---- Image filters ----

/// Replaces every plane by its Gaussian filter of width σ (radius ⌊4σ+0.5⌋, vertical pass truncated on
/// store, then horizontal, mirrored edges) and returns `data`; σ ≤ 0 leaves it. A kernel wider than a plane stops.
FrameStack& img_gaussian_filtering(FrameStack& data, double sigma_filter);

/// The Gaussian filter of img_gaussian_filtering, one plane at a time: the kernel is made once and
/// the filter's scratch plane kept from plane to plane.
class GaussianFiltering {
 public:
  /// For planes of rows × columns; σ ≤ 0 filters nothing. A kernel wider than the planes stops.
  GaussianFiltering(double sigma_filter, Eigen::Index rows, Eigen::Index columns);
  /// Replaces `plane` by its Gaussian filter.
  void apply(ImageI& plane);

 private:
  Eigen::ArrayXd weights_;
  ImageI scratch_;
};

/// Replaces rows int(y1) up to int(y2) of every plane by the plain median of size |median_size| of that band
/// alone and returns `data`; size 0 or an empty band changes nothing. A band outside the planes stops.
FrameStack& call_img_median_filtering2(FrameStack& data, int64_t median_size, double y1, double y2);

/// Filters each plane around its trace row table_pos[i] with the sky zone [d1, d2, d3, d4]: size > 0 the plain
/// median on rows y−d1..y+d4; size < 0 the plain median on each sky band, then the optimal median between them.
/// Size 0 changes nothing; a band or zone outside the plane, or a negative size not odd and 3 or more, stops.
FrameStack& call_img_median_filtering(FrameStack& data, int64_t median_size, const TraceRows& table_pos,
                                      const std::array<double, 4>& skycoord);

/// What call_img_median_filtering does to one plane of trace row `trace_row`, with its stops.
void median_filter_plane(ImageI& plane, int64_t median_size, int64_t trace_row,
                         const std::array<double, 4>& skycoord);

/// A copy of `img` where each sample of rows y1+h..y2−h−1, columns h..columns−h−1 (h = k/2) that lies further
/// than the truncated mean of the two middle deviations from its k×k window median becomes that median.
/// The input is unchanged; an even k, k below 3 or rows y1..y2 outside the image stop the run.
[[nodiscard]] ImageI opt_median_filtering(const ImageI& img, int64_t kernel_size, int64_t y1, int64_t y2);

// Utilities of the image library that no stage of the run calls: padding and block binning.

/// A new real image of (rows + 2·pad) × (columns + 2·pad) zeros holding `img` at row and column pad.
/// A pad below 1 stops the run.
[[nodiscard]] Image img_padding(const Image& img, int64_t pad);

/// The R × C image whose sample (r, c) sums the a × b block at rows r·a.., columns c·b.. of `data`.
/// Rows and columns that are not exact multiples a·R and b·C (or R, C below 1) stop the run.
[[nodiscard]] Image binxy_sum(const Image& data, const std::array<int64_t, 2>& new_shape);

/// As binxy_sum with the mean of each block instead of its sum.
/// The same shapes stop the run.
[[nodiscard]] Image binxy_mean(const Image& data, const std::array<int64_t, 2>& new_shape);

/// For b > 1, prints "Binning...", sums b × b blocks of every plane cropped to whole blocks into a new stack
/// and sets NAXIS1, NAXIS2 of each header to the binned size; b ≤ 1 returns a copy. A sum beyond int32 stops.
[[nodiscard]] FrameStack img_binning(const FrameStack& data, std::vector<Header>& data_hdr, int64_t binning_size,
                                     std::ostream& out);

}  // namespace corvane
