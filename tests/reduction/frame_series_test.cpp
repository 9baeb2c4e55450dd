#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "reduction/detail/frames.hpp"

namespace corvane::reduction::detail {
namespace {

// The per-pixel median against a plain sort, for odd and even counts, a row width that is not a
// whole number of lanes, repeated values, 16-bit frames with their scaling beside frames of reals,
// and a series where one frame needs double precision.
TEST(frame_series, median_of_every_pixel_matches_a_sort) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> sample(-40, 40);  // few values, so ties are common
  FrameSeries series;
  for (const bool one_exact : {false, true}) {
    for (int count = 1; count <= 12; ++count) {
      SCOPED_TRACE(::testing::Message() << count << " frames, one exact: " << one_exact);
      std::vector<Image> frames(count, Image(3, 37));
      series.restart();  // the buffers of the previous series serve this one
      for (int f = 0; f < count; ++f) {
        FrameSamples& samples = series.next();
        samples = FrameSamples();
        samples.rows = 3;
        samples.columns = 37;
        if (f % 2 == 0) {  // stored as a camera does, scaled by 0.5 about an offset of 32768
          samples.scale = 0.5;
          samples.zero = 32768.0;
          for (Eigen::Index i = 0; i < frames[f].size(); ++i) {
            samples.stored.push_back(static_cast<int16_t>(sample(random)));
            frames[f].data()[i] = samples.stored.back() * 0.5 + 32768.0;
          }
        } else {
          for (Eigen::Index i = 0; i < frames[f].size(); ++i) frames[f].data()[i] = sample(random) * 0.5 + 32768.0;
          if (one_exact && f == count / 2) frames[f](1, 5) = 0.1;  // not a float exactly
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
