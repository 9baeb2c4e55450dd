// The marker rows of the check-mode copy of the 2-D sum.
#include <gtest/gtest.h>

#include "products/check_trail.hpp"

namespace corvane {
namespace {

TEST(check_trail, marker_rows_show_the_sky_bands_and_the_extraction_band) {
  const ImageI sum = ImageI::Constant(200, 8, 7);
  // Trace row 100, sky [30, 10, 10, 30], bin_size 11.
  const ImageI marked = app::detail::with_marker_rows(sum, 100, SkyZone{30, 10, 10, 30}, 11);
  for (Eigen::Index row = 0; row < marked.rows(); ++row) {
    int32_t expected = 7;
    if (row == 70 || row == 90 || row == 110 || row == 130) expected = 16383;
    if (row == 94 || row == 105) expected = 65535;  // int(100 - 5.5) and int(100 + 5.5)
    EXPECT_TRUE((marked.row(row) == expected).all()) << "row " << row;
  }
  // A row named twice keeps the extraction band's value; rows outside the image are left out.
  const ImageI near_edge = app::detail::with_marker_rows(ImageI::Zero(20, 3), 5, SkyZone{10, 5, 5, 40}, 10);
  EXPECT_TRUE((near_edge.row(0) == 65535).all());   // t − d2 and int(t − 5) are both row 0
  EXPECT_TRUE((near_edge.row(10) == 65535).all());  // t + d3 and int(t + 5)
  EXPECT_EQ((near_edge == 0).count(), 18 * 3);
}

}  // namespace
}  // namespace corvane
