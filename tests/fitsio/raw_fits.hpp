#pragma once
// FITS files built and read with the FITS library directly, so that the tests do not trust the
// code they test for their fixtures.

#include <fitsio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testing {

/// Writes one HDU per entry of `hdus` (bitpix, axes NAXIS1 first, values first axis fastest, extra
/// cards) to a new file `file`; the FITS library adds its own scaling cards for unsigned types.
struct RawHdu {
  int bitpix;
  std::vector<long> axes;
  std::vector<double> values;
  std::vector<std::string> cards;
};

inline void write_raw_fits(const std::string& file, const std::vector<RawHdu>& hdus) {
  int status = 0;
  fitsfile* fits = nullptr;
  fits_create_diskfile(&fits, file.c_str(), &status);
  for (const RawHdu& hdu : hdus) {
    std::vector<long> axes = hdu.axes;
    fits_create_img(fits, hdu.bitpix, static_cast<int>(axes.size()), axes.data(), &status);
    for (const std::string& card : hdu.cards) fits_write_record(fits, card.c_str(), &status);
    std::vector<double> values = hdu.values;
    if (!values.empty()) fits_write_img(fits, TDOUBLE, 1, static_cast<LONGLONG>(values.size()), values.data(), &status);
  }
  fits_close_file(fits, &status);
  ASSERT_EQ(status, 0) << "fixture " << file;
}

/// Every card image of the primary header, as the FITS library reads it.
inline std::vector<std::string> raw_records(const std::string& file) {
  int status = 0;
  fitsfile* fits = nullptr;
  fits_open_diskfile(&fits, file.c_str(), READONLY, &status);
  int count = 0;
  fits_get_hdrspace(fits, &count, nullptr, &status);
  std::vector<std::string> records;
  char record[FLEN_CARD];
  for (int i = 1; i <= count; ++i) {
    fits_read_record(fits, i, record, &status);
    records.emplace_back(record);
  }
  fits_close_file(fits, &status);
  EXPECT_EQ(status, 0) << "reading " << file;
  return records;
}

/// The 80-byte records of the primary header as the file holds them, up to (not including) END;
/// read from the bytes, so that no library trims or mends them.
inline std::vector<std::string> file_records(const std::string& file) {
  std::stringstream content;
  content << std::ifstream(file, std::ios::binary).rdbuf();
  const std::string bytes = content.str();
  std::vector<std::string> records;
  for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80) {
    std::string record = bytes.substr(at, 80);
    if (record.starts_with("END     ")) return records;
    records.push_back(std::move(record));
  }
  ADD_FAILURE() << "no END card in " << file;
  return records;
}

/// The keywords of the primary header in order.
inline std::vector<std::string> raw_keywords(const std::string& file) {
  std::vector<std::string> keywords;
  for (const std::string& record : raw_records(file)) {
    const auto end = record.find_first_of(" =");
    keywords.push_back(record.substr(0, std::min(end, std::size_t{8})));
  }
  return keywords;
}

}  // namespace corvane::testing
