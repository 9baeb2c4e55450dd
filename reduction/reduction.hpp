#pragma once
// Frame reduction: master frames, target and lamp frames, flat-field profile and shift, gain and
// noise, image filters.

#include <Eigen/Core>
#include <string>

#include "core/image.hpp"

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
void compute_shifted_flat_file(const std::string& path, const std::string& flat_in, const std::string& flat_out,
                               const std::string& fits_ext, double shift_value, double sigma_filter);

}  // namespace corvane
