// Detector gain and read-out noise by the photon-transfer method, in single precision.
#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/frame_name.hpp"
#include "core/run_stop.hpp"
#include "fitsio/fitsio.hpp"
#include "reduction/reduction.hpp"

namespace corvane {

namespace {

using ImageF = Eigen::Array<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Pairwise summation in single precision: the sum of a large zone keeps the precision of its samples,
// where a running single-precision sum would lose several digits.
float pairwise_sum(const float* values, std::size_t n) {
  // Eight or fewer values are summed directly, and longer runs split in halves, so rounding error
  // grows with the logarithm of n rather than with n. An empty run sums to 0.
  if (n <= 8) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) sum += values[i];
    return sum;
  }
  const std::size_t half = n / 2;
  return pairwise_sum(values, half) + pairwise_sum(values + half, n - half);
}

// The zone's samples in row-major order.
std::vector<float> zone_samples(const ImageF& image, const Zone& zone) {
  std::vector<float> samples;
  // The zone is half-open: rows from row_begin up to but not including row_end, and likewise for
  // columns.
  samples.reserve(static_cast<std::size_t>((zone.row_end - zone.row_begin) * (zone.column_end - zone.column_begin)));
  for (Eigen::Index row = zone.row_begin; row < zone.row_end; ++row)
    for (Eigen::Index column = zone.column_begin; column < zone.column_end; ++column)
      samples.push_back(image(row, column));
  return samples;
}

float zone_mean(const ImageF& image, const Zone& zone) {
  const std::vector<float> samples = zone_samples(image, zone);
  // compute_noise never passes an empty zone here, because its area check rejects x1 ≥ x2 or y1 ≥
  // y2 before any mean is taken.
  return pairwise_sum(samples.data(), samples.size()) / static_cast<float>(samples.size());
}

// Population standard deviation (divided by the count) over the zone.
float zone_std(const ImageF& image, const Zone& zone) {
  std::vector<float> samples = zone_samples(image, zone);
  const float mean = pairwise_sum(samples.data(), samples.size()) / static_cast<float>(samples.size());
  // The squared deviations overwrite the samples in place, so the second pairwise sum yields the
  // variance without a second buffer.
  for (float& v : samples) v = (v - mean) * (v - mean);
  return std::sqrt(pairwise_sum(samples.data(), samples.size()) / static_cast<float>(samples.size()));
}

struct Frame {
  ImageF image;
  std::string file;
};

Frame read_single(const std::string& path, const CalibrationSource& source, int number, const std::string& fits_ext,
                  const FrameLayout& layout) {
  // load_fits_image takes the extension separately, so it is appended only to the file name kept
  // for messages.
  const std::string base = path + frame_name(source.name, source.frames, number);
  return Frame{load_fits_image(base, fits_ext, layout).image.cast<float>(), base + fits_ext};
}

}  // namespace

DetectorNoise compute_noise(const std::string& path, const CalibrationSource& offset, const CalibrationSource& flat,
                            const PixelArea& area, const std::string& fits_ext, const FrameLayout& layout) {
  const auto [x1, y1, x2, y2] = area;
  // The method works on the difference of a pair of frames, so two of each kind are needed. Only
  // frames 1 and 2 are read, whatever the count.
  if (offset.count < 2) stop("ERROR: minimum offset images number is 2 for compute the detector noise.");
  if (flat.count < 2) stop("ERROR: minimum flat-field images number is 2 for compute the detector noise.");
  // Offsets 1 and 2 come first, then flats 1 and 2, and every later index into `frames` relies on
  // this order.
  const Frame frames[] = {read_single(path, offset, 1, fits_ext, layout), read_single(path, offset, 2, fits_ext, layout),
                          read_single(path, flat, 1, fits_ext, layout), read_single(path, flat, 2, fits_ext, layout)};
  const ImageF& first = frames[0].image;
  for (const Frame& frame : frames) {
    if (frame.image.rows() != first.rows() || frame.image.cols() != first.cols())
      stop(fmt::format("ERROR: incompatible images size: {} holds {} x {} pixels, {} {} x {}.", frame.file,
                       frame.image.cols(), frame.image.rows(), frames[0].file, first.cols(), first.rows()));
  }
  // x spans columns and y spans rows, both half-open. Zone stores rows first, hence the order y1,
  // y2, x1, x2.
  if (!(0 <= x1 && x1 < x2 && x2 <= first.cols() && 0 <= y1 && y1 < y2 && y2 <= first.rows()))
    stop(fmt::format("ERROR: area [{}, {}, {}, {}] is empty or reaches outside the images of {} x {} pixels.", x1, y1,
                     x2, y2, first.cols(), first.rows()));
  const Zone zone{y1, y2, x1, x2};

  const float b1 = zone_mean(frames[0].image, zone);
  const float b2 = zone_mean(frames[1].image, zone);
  const float f1 = zone_mean(frames[2].image, zone);
  const float f2 = zone_mean(frames[3].image, zone);
  // Subtracting a pair cancels the pattern common to both frames and leaves twice each frame's
  // random variance.
  const ImageF offset_difference = frames[0].image - frames[1].image;
  const ImageF flat_difference = frames[2].image - frames[3].image;
  const float sigma_offset = zone_std(offset_difference, zone);
  const float sigma_flat = zone_std(flat_difference, zone);
  const float variance_difference = sigma_flat * sigma_flat - sigma_offset * sigma_offset;
  // Only an exact equality is caught here, since it would divide by zero. A tiny nonzero
  // difference passes and is judged by the gain checks below.
  if (variance_difference == 0.0f)
    stop(
        fmt::format("ERROR: the flat-field and offset differences of {} and {} have the same standard deviation "
                    "({}): no gain can be computed.",
                    frames[2].file, frames[0].file, sigma_flat));

  // gain = (F1 + F2 − B1 − B2) / (σF² − σB²). Example: flat means summing to 20000, offset means
  // to 2000, σF 100 and σB 10 give 18000 / 9900 ≈ 1.82 e-/ADU.
  const float gain = ((f1 + f2) - (b1 + b2)) / variance_difference;
  // The offset difference holds the read noise of two frames, so σB is divided by √2. With the
  // numbers above, 1.82 × 10 / 1.414 ≈ 12.9 e-.
  const float noise = gain * sigma_offset / static_cast<float>(1.4142135623730951);
  // A gain or noise that is not positive measures nothing: name what the frames must have.
  if (!(gain > 0.0f) || !std::isfinite(gain)) {
    // A negative variance difference makes the gain negative whenever the flats are brighter than
    // the offsets. With a positive difference, a non-positive gain means the numerator is not
    // positive.
    const char* cause = variance_difference < 0.0f
                            ? "the flats' difference spreads less than the offsets' (saturated or identical flats?)"
                            : "the flats are no brighter than the offsets";
    stop(fmt::format("ERROR: the gain measured on {} and {} is {:.3f} e-/ADU, not positive: {}.", frames[2].file,
                     frames[3].file, gain, cause));
  }
  // A NaN fails the comparison with zero and stops here as well.
  if (!(noise > 0.0f) || !std::isfinite(noise))
    stop(fmt::format("ERROR: the read-out noise measured on {} and {} is {:.2f} e-, not positive: their difference "
                     "has no spread (identical offsets?).",
                     frames[0].file, frames[1].file, noise));
  return DetectorNoise{gain, noise};
}

}  // namespace corvane
