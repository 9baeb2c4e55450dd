#pragma once
// Reading back what corvane-synth writes, with CFITSIO and yaml-cpp directly, as an independent
// reader would.

#include <fitsio.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "core/image.hpp"

namespace corvane::synth::testing {

/// A camera frame as a reader sees it: scaled samples and the cards the tests look at.
struct ReadFrame {
  Image image;
  int bitpix = 0;
  double bzero = 0.0;
  std::string date_obs;
  double exptime = -1.0;
};

inline ReadFrame read_frame(const std::string& file_name) {
  ReadFrame frame;
  int status = 0;
  fitsfile* file = nullptr;
  fits_open_file(&file, file_name.c_str(), READONLY, &status);
  int naxis = 0;
  long axes[2] = {0, 0};
  fits_get_img_param(file, 2, &frame.bitpix, &naxis, axes, &status);
  fits_read_key(file, TDOUBLE, "BZERO", &frame.bzero, nullptr, &status);
  char date[FLEN_VALUE] = {};
  fits_read_key(file, TSTRING, "DATE-OBS", date, nullptr, &status);
  frame.date_obs = date;
  fits_read_key(file, TDOUBLE, "EXPTIME", &frame.exptime, nullptr, &status);
  frame.image.resize(axes[1], axes[0]);
  fits_read_img(file, TDOUBLE, 1, axes[0] * axes[1], nullptr, frame.image.data(), nullptr, &status);
  int close_status = 0;
  fits_close_file(file, &close_status);
  EXPECT_EQ(status, 0) << file_name;
  return frame;
}

inline std::string file_bytes(const std::string& file_name) {
  std::ifstream file(file_name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// Background-subtracted centroid of `values` over [first, last]; the background is the mean of the
/// `ring` samples just outside each end.
template <typename Values>
double centroid(const Values& values, int first, int last, int ring) {
  double background = 0.0;
  for (int k = 1; k <= ring; ++k) background += values(first - k) + values(last + k);
  background /= 2.0 * ring;
  double sum = 0.0, moment = 0.0;
  for (int k = first; k <= last; ++k) {
    sum += values(k) - background;
    moment += k * (values(k) - background);
  }
  return moment / sum;
}

}  // namespace corvane::synth::testing
