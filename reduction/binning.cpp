// Padding and block binning of images and stacks: utilities that no stage of a run calls.
#include <fmt/format.h>

#include <ostream>

#include "core/run_stop.hpp"
#include "reduction/detail/frames.hpp"
#include "reduction/reduction.hpp"

namespace corvane {

namespace {

// The block sizes a × b that bin `data` into new_shape (R, C); shapes that are not whole multiples stop.
std::array<Eigen::Index, 2> block_of(const Image& data, const std::array<int64_t, 2>& new_shape) {
  // new_shape holds the binned rows, then the binned columns. A count below 1 is rejected before
  // the modulo, which would otherwise divide by zero. Example: 1024 × 2048 binned into 256 × 512
  // gives blocks of 4 × 4.
  const auto [r, c] = new_shape;
  if (r < 1 || c < 1 || data.rows() % r != 0 || data.cols() % c != 0)
    stop(
        fmt::format("ERROR: an image of {} x {} samples cannot be binned into {} x {}: the sizes are not whole "
                    "multiples.",
                    data.rows(), data.cols(), r, c));
  return {data.rows() / r, data.cols() / c};
}

}  // namespace

Image img_padding(const Image& img, int64_t pad) {
  if (pad < 1) stop(fmt::format("ERROR: image padding {} is below 1.", pad));
  // A border of `pad` zeros goes on every side. A 10 × 20 image with pad 2 becomes 14 × 24,
  // holding the image at rows 2–11 and columns 2–21.
  Image padded = Image::Zero(img.rows() + 2 * pad, img.cols() + 2 * pad);
  padded.block(pad, pad, img.rows(), img.cols()) = img;
  return padded;
}

Image binxy_sum(const Image& data, const std::array<int64_t, 2>& new_shape) {
  const auto [a, b] = block_of(data, new_shape);
  Image result(new_shape[0], new_shape[1]);
  for (Eigen::Index r = 0; r < result.rows(); ++r)
    for (Eigen::Index c = 0; c < result.cols(); ++c) result(r, c) = data.block(r * a, c * b, a, b).sum();
  return result;
}

Image binxy_mean(const Image& data, const std::array<int64_t, 2>& new_shape) {
  const auto [a, b] = block_of(data, new_shape);
  // Each output sample is its block's sum divided by the a·b samples in the block, so a 4 × 4
  // block divides by 16.
  return binxy_sum(data, new_shape) / static_cast<double>(a * b);
}

FrameStack img_binning(const FrameStack& data, std::vector<Header>& data_hdr, int64_t binning_size, std::ostream& out) {
  // A size of 0 or 1 returns the stack unchanged and leaves the headers untouched.
  if (binning_size <= 1) return data;
  out << "Binning...\n";
  FrameStack binned;
  binned.reserve(data.size());
  for (const ImageI& plane : data) {
    // Rows and columns that do not fill a whole block are dropped. For example, 1025 rows binned
    // by 4 keep 1024 and give 256.
    const Eigen::Index rows = plane.rows() / binning_size;
    const Eigen::Index columns = plane.cols() / binning_size;
    // A plane smaller than one block becomes an empty plane of that zero size, so it never reaches
    // block_of, which would stop on it.
    if (rows == 0 || columns == 0) {
      binned.emplace_back(rows, columns);
      continue;
    }
    const Image cropped = plane.topLeftCorner(rows * binning_size, columns * binning_size).cast<double>();
    // to_plane truncates each sum toward zero and stops, naming the binned stack, on a value
    // beyond the 32-bit range.
    binned.push_back(reduction::detail::to_plane(binxy_sum(cropped, {rows, columns}), "the binned stack"));
  }
  if (!data.empty()) {
    // Every header takes the size of the first binned plane: NAXIS1 its columns and NAXIS2 its
    // rows.
    for (Header& header : data_hdr) {
      header.set("NAXIS1", static_cast<int64_t>(binned.front().cols()));
      header.set("NAXIS2", static_cast<int64_t>(binned.front().rows()));
    }
  }
  return binned;
}

}  // namespace corvane
