#pragma once
// Frames as observatories write them: the image in an extension under the observation cards of the
// primary header, an overscan strip and unexposed margins, the dispersion along NAXIS2.

#include <optional>
#include <string>
#include <vector>

#include "core/header.hpp"
#include "core/image.hpp"
#include "fitsio/detail/fits_file.hpp"
#include "fitsio/fitsio.hpp"

namespace corvane::fitsio::detail {

/// Moves `in` to the HDU `layout` names (or, by default, the primary when it holds an image, else the
/// first image extension) and returns the header the stages read: the primary's as it stands, or the
/// primary's cards then the extension's, the extension's winning where both have a keyword.
/// A missing HDU, or one that holds no image, stops naming the file and image_hdu.
[[nodiscard]] Header open_image_hdu(ReadFile& in, const FrameLayout& layout, const std::string& file);

/// What the layout does to one frame, its sections checked against the raw frame's axes.
struct FrameGeometry {
  std::optional<Section> trim;
  std::optional<Section> overscan;
  bool transpose = false;
  [[nodiscard]] bool plain() const { return !trim && !overscan && !transpose; }
};

/// The geometry of a frame with `header` and raw `axes` (NAXIS1 first) under `layout`.
/// Stops on a section that is reversed, outside the frame or unreadable, a card a `header` section
/// needs and the header lacks, an overscan that misses lines of the kept frame, and a DISPAXIS other than 1 or 2.
[[nodiscard]] FrameGeometry frame_geometry(const Header& header, const FrameLayout& layout,
                                           const std::vector<long>& axes, const std::string& file);

/// Whether an overscan strip is read out along the rows (it is at least as tall as wide): each row then
/// has its own level, the strip's median in that row; a wider strip gives each column its level.
[[nodiscard]] bool along_rows(const Section& overscan);

/// The image of `in`'s current HDU (raw `axes`, NAXIS1 first) into `into`: cut to the trim section, less
/// each line's overscan median, transposed when asked. Stops as read_samples does (blank pixels too).
/// Whole numbers within a 16-bit span are kept as 16-bit samples with a BZERO, any others as reals.
void read_arranged(const ReadFile& in, const std::vector<long>& axes, const FrameGeometry& geometry,
                   FrameSamples& into);

/// The header made to describe the arranged frame: NAXIS1 and NAXIS2 of `out`'s size; DISPAXIS 1 when
/// transposed; BIASSEC, TRIMSEC and DATASEC dropped once their raw coordinates no longer apply.
void describe_arranged(Header& header, const FrameGeometry& geometry, Eigen::Index rows, Eigen::Index columns);

}  // namespace corvane::fitsio::detail
