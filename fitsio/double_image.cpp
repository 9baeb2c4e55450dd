#include "fitsio/detail/fits_file.hpp"
#include "fitsio/fitsio.hpp"

namespace corvane {

void save_fits_image_f64(const std::string& file, const Image& data) {
  // Row-major samples are the FITS order: the first axis (columns) runs fastest.
  fitsio::detail::write_primary(file, data.data(), {static_cast<long>(data.cols()), static_cast<long>(data.rows())},
                                Header{}, fitsio::detail::SampleType::float64);
}

}  // namespace corvane
