#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "reduction/detail/frames.hpp"

namespace corvane::reduction::detail {
namespace {

// The per-pixel median against a plain sort, for every count from 1 to 40 (every sorting network a
// series takes), a row width that is not a whole number of lanes, and repeated values: on camera
// frames (16-bit, BSCALE 1, BZERO 32768), on camera frames of different BZERO, on signed 16-bit
// frames (BZERO 0, negative numbers), on 16-bit frames scaled by 0.5 beside frames of reals, with one
// frame that needs double precision, and on reals about 0 (negative floats and −0.0, whose order
// keys flip their bits).
TEST(frame_series, median_of_every_pixel_matches_a_sort) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> sample(-40, 40);  // few values, so ties are common
  FrameSeries series;
  enum Layout { camera, cameras_of_other_offsets, signed_camera, mixed, one_exact, reals_about_zero };
  for (const Layout layout : {camera, cameras_of_other_offsets, signed_camera, mixed, one_exact, reals_about_zero}) {
    for (int count = 1; count <= 40; ++count) {
      SCOPED_TRACE(::testing::Message() << count << " frames, layout " << layout);
      std::vector<Image> frames(count, Image(3, 37));
      series.restart();  // the buffers of the previous series serve this one
      for (int f = 0; f < count; ++f) {
        FrameSamples& samples = series.next();
        samples = FrameSamples();
        samples.rows = 3;
        samples.columns = 37;
        const bool camera_frame = layout == camera || layout == cameras_of_other_offsets || layout == signed_camera;
        if (layout == reals_about_zero) {
          for (Eigen::Index i = 0; i < frames[f].size(); ++i) {
            const int value = sample(random);
            frames[f].data()[i] = value == 0 && i % 2 == 1 ? -0.0 : value * 0.25;
          }
          samples.scaled = frames[f];
        } else if (camera_frame || f % 2 == 0) {  // stored as 16-bit samples about an offset
          samples.scale = camera_frame ? 1.0 : 0.5;
          samples.zero = layout == cameras_of_other_offsets ? 32768.0 + 3 * f : layout == signed_camera ? 0.0 : 32768.0;
          for (Eigen::Index i = 0; i < frames[f].size(); ++i) {
            samples.stored.push_back(static_cast<int16_t>(sample(random) * 800));  // both ends of the range
            frames[f].data()[i] = samples.stored.back() * samples.scale + samples.zero;
          }
        } else {
          for (Eigen::Index i = 0; i < frames[f].size(); ++i) frames[f].data()[i] = sample(random) * 0.5 + 32768.0;
          if (layout == one_exact && f == count / 2) frames[f](1, 5) = 0.1;  // not a float exactly
          samples.scaled = frames[f];
        }
      }
      const Image median = series.median();
      for (Eigen::Index i = 0; i < median.size(); ++i) {
        std::vector<double> values;
        for (const Image& frame : frames) values.push_back(frame.data()[i]);
        std::sort(values.begin(), values.end());
        const double want = count % 2 == 1 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2.0;
        ASSERT_EQ(median.data()[i], want) << "sample " << i;
      }
    }
  }
}

}  // namespace
}  // namespace corvane::reduction::detail
