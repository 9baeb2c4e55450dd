#include <fitsio.h>
#include <fmt/format.h>

#include <filesystem>

#include "core/run_stop.hpp"
#include "fitsio/detail/fits_file.hpp"
#include "fitsio/fitsio.hpp"

namespace corvane {

void save_fits_image_f64(const std::string& file, const Image& data) {
  if (!data.allFinite()) stop(fmt::format("ERROR: Cannot write {}: a sample is not a finite number.", file));
  const std::string partial = file + ".partial";
  std::error_code error;
  std::filesystem::remove(partial, error);
  int status = 0;
  fitsfile* fits = nullptr;
  if (fits_create_diskfile(&fits, partial.c_str(), &status) != 0) fitsio::detail::stop_on_status("write", file, status);
  const Header mandatory({{"SIMPLE", true, ""},
                          {"BITPIX", int64_t{-64}, ""},
                          {"NAXIS", int64_t{2}, ""},
                          {"NAXIS1", static_cast<int64_t>(data.cols()), ""},
                          {"NAXIS2", static_cast<int64_t>(data.rows()), ""}});
  for (const Card& card : mandatory.cards()) fits_write_record(fits, render_card(card).c_str(), &status);
  fits_set_hdustruc(fits, &status);
  // Row-major samples are the FITS order: the first axis (columns) runs fastest.
  if (data.size() > 0 && status == 0) {
    fits_write_img_dbl(fits, 1, 1, data.size(), const_cast<double*>(data.data()), &status);
  }
  int close_status = 0;
  fits_close_file(fits, &close_status);
  if (status == 0) status = close_status;
  if (status != 0) {
    std::filesystem::remove(partial, error);
    fitsio::detail::stop_on_status("write", file, status);
  }
  std::filesystem::rename(partial, file, error);
  if (error) {
    const std::string why = error.message();
    std::filesystem::remove(partial, error);
    stop(fmt::format("ERROR: Cannot write {}: {}.", file, why));
  }
}

}  // namespace corvane
