// The master flat divided by its own spectral shape keeps the pixels' response and the slit's
// illumination.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "reduction/reduction.hpp"

namespace corvane {
namespace {

// A slit flat of a 3000 K lamp over 5800 .. 7500 Å: lamp colour × pixel response × illumination along
// the slit, rows beyond the slit's ends dark but for a little read noise.
struct SlitFlat {
  Image flat;
  Image response;
  Eigen::ArrayXd illumination;
  Eigen::Index first_lit = 10;
  Eigen::Index last_lit = 49;
};

SlitFlat slit_flat(Eigen::Index rows, Eigen::Index columns) {
  SlitFlat s;
  std::mt19937_64 draw(7);
  std::normal_distribution<double> normal;
  s.response = Image::Ones(rows, columns);
  s.illumination = Eigen::ArrayXd::Zero(rows);
  s.flat = Image::Zero(rows, columns);
  for (Eigen::Index row = 0; row < rows; ++row) {
    const bool lit = row >= s.first_lit && row <= s.last_lit;
    const double u = (static_cast<double>(row) - 30.0) / 20.0;
    s.illumination[row] = lit ? 1.0 - 0.08 * u * u : 0.0;
    for (Eigen::Index column = 0; column < columns; ++column) {
      const double wavelength = 5800.0 + 1700.0 * static_cast<double>(column) / static_cast<double>(columns - 1);
      const double lamp = std::pow(wavelength / 7500.0, -5.0) / std::expm1(1.4388e8 / (wavelength * 3000.0));
      s.response(row, column) = 1.0 + 0.03 * normal(draw);
      s.flat(row, column) = 2e7 * lamp * s.response(row, column) * s.illumination[row] + 2.0 * normal(draw);
    }
  }
  return s;
}

TEST(normalize_flat, the_lamp_colour_goes_and_the_pixels_and_slit_stay) {
  SlitFlat s = slit_flat(60, 300);
  const double red_over_blue = s.flat.col(299).segment(20, 20).mean() / s.flat.col(0).segment(20, 20).mean();
  ASSERT_GT(red_over_blue, 1.7);  // the lamp's colour, as steep as a halogen's
  Image flat = s.flat;
  normalize_flat(flat);
  // On the lit rows the normalised flat is the response times the illumination, up to one constant.
  const Image want = s.response.block(s.first_lit, 0, s.last_lit - s.first_lit + 1, 300).colwise() *
                     s.illumination.segment(s.first_lit, s.last_lit - s.first_lit + 1);
  const Image ratio = flat.block(s.first_lit, 0, want.rows(), want.cols()) / want;
  EXPECT_LT((ratio / ratio.mean() - 1.0).abs().maxCoeff(), 0.005);
  EXPECT_NEAR(ratio.mean(), 1.0, 0.05);  // about 1 over the illumination's mean
  // The dark rows stay dark.
  EXPECT_LT(flat.topRows(s.first_lit).abs().maxCoeff(), 0.05);  // read noise over the shape, against 1
}

TEST(normalize_flat, a_flat_without_light_is_kept) {
  const Image dark = Image::Constant(8, 12, -3.0);
  Image flat = dark;
  normalize_flat(flat);
  EXPECT_TRUE((flat == dark).all());
  EXPECT_TRUE((compute_flat_shape(Image::Zero(4, 6)) == 1.0).all());
}

}  // namespace
}  // namespace corvane
