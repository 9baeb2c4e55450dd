#include <algorithm>
#include <cmath>

#include "calibration/calibration.hpp"
#include "extraction/extraction.hpp"
#include "fitsio/fitsio.hpp"
#include "reduction/reduction.hpp"

namespace corvane {

Eigen::ArrayXd extract_flat_profile(const std::string& path, const std::string& flat_name, int64_t posy0,
                                    double bin_wide, const std::vector<double>& coefficient, double sampling_factor,
                                    const std::string& fits_ext) {
  const FitsImage flat = load_fits_image(path + flat_name, fits_ext);
  const auto half_height = static_cast<int64_t>(2.0 * bin_wide);  // truncated toward zero
  // A trace closer to the first row than the band's half height keeps the part of the band that lies
  // on the detector: the profile is normalised afterwards, so fewer rows change only its noise.
  const int64_t first_row = std::max<int64_t>(posy0 - half_height, 0);
  const Profile profile = extract_spec_one(flat.image, first_row, posy0 + half_height);
  return calib_spec_one(profile, coefficient, sampling_factor).values;
}

}  // namespace corvane
