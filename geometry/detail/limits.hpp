#pragma once
// Checks of the measuring limits that the configuration cannot know: they depend on the image size.

#include "core/image.hpp"

namespace corvane::geometry::detail {

/// Stops the run unless 0 <= x1 < x2 <= the image's column count (xlimit inside the image).
void check_xlimit(const ImageI& image, int x1, int x2);

}  // namespace corvane::geometry::detail
