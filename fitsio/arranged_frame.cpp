// Frames read through a layout a band of rows at a time: each band is cut to the trim section, freed
// of its lines' overscan levels and turned as it is placed, so that no copy of the whole raw frame is
// made. Stored whole numbers stay whole numbers: a frame that they fill within a 16-bit span is kept
// as 16-bit samples under a BZERO, as a camera's frames are, at a quarter of the memory of reals.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/statistics.hpp"
#include "core/vector_kernel.hpp"
#include "fitsio/detail/frame_layout.hpp"

namespace corvane::fitsio::detail {

namespace {

// Rows of the raw frame read at a time: a band of them, as read and as reals, stays in the
// second-level cache while it is placed.
constexpr Eigen::Index kBand = 64;

// One kept row freed of its bias: out[c] = (stored[c] × scale + zero) − level − column_level[c], the
// stored whole numbers scaled as the FITS library scales them.
CORVANE_VECTOR_KERNEL void level_stored_row(const int32_t* stored, double scale, double zero, double level,
                                            const double* column_level, double* out, Eigen::Index count) {
  for (Eigen::Index c = 0; c < count; ++c)
    out[c] = (static_cast<double>(stored[c]) * scale + zero) - level - column_level[c];
}

// The same for reals as read: out[c] = samples[c] − level − column_level[c].
CORVANE_VECTOR_KERNEL void level_real_row(const double* samples, double level, const double* column_level, double* out,
                                          Eigen::Index count) {
  for (Eigen::Index c = 0; c < count; ++c) out[c] = samples[c] - level - column_level[c];
}

// The least and the greatest of `count` stored samples.
CORVANE_VECTOR_KERNEL std::pair<int32_t, int32_t> stored_range(const int32_t* stored, Eigen::Index count) {
  int32_t low = std::numeric_limits<int32_t>::max();
  int32_t high = std::numeric_limits<int32_t>::min();
  for (Eigen::Index c = 0; c < count; ++c) {
    low = std::min(low, stored[c]);
    high = std::max(high, stored[c]);
  }
  return {low, high};
}

// One kept row of stored whole numbers (BSCALE 1) freed of whole levels, as 16-bit samples under
// `sample_zero`: out[c] = (stored[c] + zero) − level − column_level[c] − sample_zero, which fits.
CORVANE_VECTOR_KERNEL void pack_stored_row(const int32_t* stored, double zero, double level, const double* column_level,
                                           double sample_zero, int16_t* out, Eigen::Index count) {
  for (Eigen::Index c = 0; c < count; ++c) {
    const double value = (static_cast<double>(stored[c]) + zero) - level - column_level[c];
    out[c] = static_cast<int16_t>(static_cast<int32_t>(value - sample_zero));
  }
}

// Stored whole numbers (stored × BSCALE + BZERO), or reals as read: a sample, a row freed of its bias,
// and whether the samples are whole numbers with the least and greatest of a row.
struct Scaled {
  double scale;
  double zero;
  double operator()(int32_t stored) const { return static_cast<double>(stored) * scale + zero; }
  void row(const int32_t* stored, double level, const double* column_level, double* out, Eigen::Index count) const {
    level_stored_row(stored, scale, zero, level, column_level, out, count);
  }
  [[nodiscard]] bool whole() const { return scale == 1.0 && zero == std::floor(zero) && std::abs(zero) < 4e15; }
  [[nodiscard]] std::pair<double, double> range(const int32_t* stored, Eigen::Index count) const {
    const auto [low, high] = stored_range(stored, count);
    return {low + zero, high + zero};
  }
};
struct AsRead {
  double operator()(double sample) const { return sample; }
  void row(const double* samples, double level, const double* column_level, double* out, Eigen::Index count) const {
    level_real_row(samples, level, column_level, out, count);
  }
  [[nodiscard]] bool whole() const { return false; }
};

// The BZERO of 16-bit samples that hold every whole number of [low, high], or nothing when the span is
// wider than 16 bits. Frames freed of their bias hold a few negative values of read noise and at most a
// 16-bit converter's range: [−4096, 61439] holds all such frames alike, and the frames of a series that
// share their BZERO have their median taken on the stored samples.
std::optional<double> span_zero(double low, double high) {
  for (const double zero : {28672.0, 32768.0, 0.0})
    if (low >= zero - 32768.0 && high <= zero + 32767.0) return zero;
  if (high - low <= 65535.0) return low + 32768.0;
  return std::nullopt;
}

// `rows` rows of `columns` samples written turned: column c of `band` becomes row c of `out`, whose
// rows are `stride` apart. A run of `rows` samples is written to each of four rows of `out` at once
// (sixteen, for 16-bit samples, measured slower).
template <class T>
void turn_band(const T* band, Eigen::Index rows, Eigen::Index columns, T* out, Eigen::Index stride) {
  constexpr Eigen::Index kRuns = 4;
  Eigen::Index c = 0;
  for (; c + kRuns <= columns; c += kRuns) {
    T* to = out + c * stride;
    for (Eigen::Index r = 0; r < rows; ++r) {
      const T* from = band + r * columns + c;
      for (Eigen::Index k = 0; k < kRuns; ++k) to[k * stride + r] = from[k];
    }
  }
  for (; c < columns; ++c)
    for (Eigen::Index r = 0; r < rows; ++r) out[c * stride + r] = band[r * columns + c];
}

// Where the kept frame lies in the raw one, and the bias level of each kept row (a strip along the
// rows) or column (a strip along the columns); the other levels stay 0.
struct Placement {
  Eigen::Index row0 = 0;
  Eigen::Index column0 = 0;
  Eigen::Index rows = 0;
  Eigen::Index columns = 0;
  Eigen::Index width = 0;  // raw samples in a row
  Eigen::ArrayXd row_level;
  Eigen::ArrayXd column_level;
};

// Reads raw rows [first, first + count) of `in`, as stored (int32_t) or scaled (double), into `band`;
// returns the blank pixels among them.
long long read_rows(const ReadFile& in, Eigen::Index width, Eigen::Index first, Eigen::Index count, int32_t* band) {
  return in.read_stored(band, static_cast<long long>(first) * width, static_cast<long long>(count) * width);
}
long long read_rows(const ReadFile& in, Eigen::Index width, Eigen::Index first, Eigen::Index count, double* band) {
  return in.read_scaled(band, static_cast<long long>(first) * width, static_cast<long long>(count) * width);
}

// The level of each kept column: the median of the strip's rows in that column. The strip's rows are
// read first, since they may come after the rows they free of their bias. A strip with blank pixels
// is left unmeasured: they are counted, and stop the run, as the whole frame is read.
template <class Sample, class Convert>
void measure_column_levels(const ReadFile& in, const Section& strip, const Convert& convert, Placement& place) {
  const Eigen::Index strip_rows = strip.y2 - strip.y1 + 1;
  std::vector<Sample> band(static_cast<std::size_t>(std::min(strip_rows, kBand) * place.width));
  Image values(strip_rows, place.columns);
  for (Eigen::Index b = 0; b < strip_rows; b += kBand) {
    const Eigen::Index count = std::min(kBand, strip_rows - b);
    if (read_rows(in, place.width, strip.y1 - 1 + b, count, band.data()) > 0) return;
    for (Eigen::Index r = 0; r < count; ++r) {
      const Sample* line = band.data() + r * place.width + place.column0;
      for (Eigen::Index c = 0; c < place.columns; ++c) values(b + r, c) = convert(line[c]);
    }
  }
  std::vector<double> column(static_cast<std::size_t>(strip_rows));
  for (Eigen::Index c = 0; c < place.columns; ++c) {
    for (Eigen::Index r = 0; r < strip_rows; ++r) column[static_cast<std::size_t>(r)] = values(r, c);
    place.column_level(c) = median_in_place(column.data(), column.size());
  }
}

// The frame being placed in `into`: 16-bit samples under into.zero while its values are whole numbers
// within a 16-bit span, else reals.
class Placed {
 public:
  Placed(FrameSamples& into, Eigen::Index rows, Eigen::Index columns, bool whole) : into_(into), packed_(whole) {
    into_.rows = rows;
    into_.columns = columns;
    into_.scale = 1.0;
    into_.zero = 0.0;
    if (packed_) {
      into_.scaled.resize(0, 0);
      into_.stored.resize(static_cast<std::size_t>(rows * columns));
    } else {
      into_.stored.clear();
      into_.scaled.resize(rows, columns);
    }
  }

  [[nodiscard]] bool packed() const { return packed_; }

  // Takes the bounds of the next values to be placed: when no 16-bit span holds them with those placed
  // so far, or they are not whole, the frame turns to reals.
  void admit(bool whole, double low, double high) {
    if (!packed_) return;
    low_ = std::min(low_, low);
    high_ = std::max(high_, high);
    if (whole && zero_set_ && low_ >= into_.zero - 32768.0 && high_ <= into_.zero + 32767.0) return;
    const std::optional<double> zero = whole ? span_zero(low_, high_) : std::nullopt;
    if (!zero) {
      to_reals();
      return;
    }
    // The samples placed so far moved under the new BZERO (the others are written later).
    const auto change = static_cast<int32_t>(into_.zero - *zero);
    if (zero_set_ && change != 0)
      for (int16_t& sample : into_.stored) sample = static_cast<int16_t>(sample + change);
    into_.zero = *zero;
    zero_set_ = true;
  }

 private:
  void to_reals() {
    into_.scaled.resize(into_.rows, into_.columns);
    scale_16bit(into_.stored.data(), into_.scaled.data(), static_cast<long long>(into_.stored.size()), 1.0, into_.zero);
    into_.stored.clear();
    into_.zero = 0.0;
    packed_ = false;
  }

  FrameSamples& into_;
  bool packed_;
  bool zero_set_ = false;
  double low_ = std::numeric_limits<double>::infinity();
  double high_ = -std::numeric_limits<double>::infinity();
};

// A band's kept rows as 16-bit samples or as reals, before they are turned.
struct TurnedBand {
  std::vector<int16_t> samples;
  std::vector<double> reals;
};

// The kept rows [first, first + count) of a band whose row 0 is raw row `band_row0`, placed freed of
// their bias and turned when `transpose`.
template <class Sample, class Convert>
void place_rows(const Sample* band, Eigen::Index band_row0, Eigen::Index first, Eigen::Index count,
                const Placement& place, const Convert& convert, bool transpose, TurnedBand& turned, Placed& placed,
                FrameSamples& into) {
  const auto line = [&](Eigen::Index r) { return band + (place.row0 + r - band_row0) * place.width + place.column0; };
  const auto size = static_cast<std::size_t>(count * place.columns);
  if constexpr (std::is_same_v<Sample, int32_t>) {
    if (placed.packed()) {
      bool whole = true;
      const double column_low = place.column_level.minCoeff();
      const double column_high = place.column_level.maxCoeff();
      double low = std::numeric_limits<double>::infinity();
      double high = -std::numeric_limits<double>::infinity();
      for (Eigen::Index r = first; r < first + count; ++r) {
        const double level = place.row_level(r);
        whole = whole && level == std::floor(level);
        const auto [row_low, row_high] = convert.range(line(r), place.columns);
        low = std::min(low, row_low - level - column_high);
        high = std::max(high, row_high - level - column_low);
      }
      placed.admit(whole, low, high);
    }
    if (placed.packed()) {
      if (transpose) turned.samples.resize(size);
      for (Eigen::Index r = first; r < first + count; ++r) {
        int16_t* to =
            transpose ? turned.samples.data() + (r - first) * place.columns : into.stored.data() + r * place.columns;
        pack_stored_row(line(r), convert.zero, place.row_level(r), place.column_level.data(), into.zero, to,
                        place.columns);
      }
      if (transpose) turn_band(turned.samples.data(), count, place.columns, into.stored.data() + first, into.columns);
      return;
    }
  }
  if (!transpose) {
    for (Eigen::Index r = first; r < first + count; ++r)
      convert.row(line(r), place.row_level(r), place.column_level.data(), &into.scaled(r, 0), place.columns);
    return;
  }
  turned.reals.resize(size);
  for (Eigen::Index r = first; r < first + count; ++r)
    convert.row(line(r), place.row_level(r), place.column_level.data(),
                turned.reals.data() + (r - first) * place.columns, place.columns);
  turn_band(turned.reals.data(), count, place.columns, &into.scaled(0, first), into.columns);
}

// The whole frame read a band of rows at a time, each band placed as soon as it is read; the rows
// outside the trim section are read too, so that every blank pixel of the frame is counted. Once one
// is found nothing more is placed (a blank real is a NaN, which has no median), and the run stops.
template <class Sample, class Convert>
void read_arranged_as(const ReadFile& in, const std::vector<long>& axes, const FrameGeometry& geometry,
                      const Convert& convert, FrameSamples& into) {
  const Section kept = geometry.trim.value_or(Section{1, axes[0], 1, axes[1]});
  Placement place;
  place.row0 = kept.y1 - 1;
  place.column0 = kept.x1 - 1;
  place.rows = kept.y2 - kept.y1 + 1;
  place.columns = kept.x2 - kept.x1 + 1;
  place.width = axes[0];
  place.row_level = Eigen::ArrayXd::Zero(place.rows);
  place.column_level = Eigen::ArrayXd::Zero(place.columns);
  const bool row_strip = geometry.overscan && along_rows(*geometry.overscan);
  if (geometry.overscan && !row_strip) measure_column_levels<Sample>(in, *geometry.overscan, convert, place);
  const bool whole = convert.whole() && (place.column_level == place.column_level.floor()).all();
  Placed placed(into, geometry.transpose ? place.columns : place.rows, geometry.transpose ? place.rows : place.columns,
                whole);
  const Eigen::Index height = axes[1];
  std::vector<Sample> band(static_cast<std::size_t>(std::min(height, kBand) * place.width));
  TurnedBand turned;
  std::vector<double> strip;
  long long blanks = 0;
  for (Eigen::Index b = 0; b < height; b += kBand) {
    const Eigen::Index count = std::min(kBand, height - b);
    blanks += read_rows(in, place.width, b, count, band.data());
    if (blanks > 0) continue;
    // The kept rows of this band, counted in the kept frame.
    const Eigen::Index first = std::max<Eigen::Index>(b - place.row0, 0);
    const Eigen::Index last = std::min<Eigen::Index>(b + count - place.row0, place.rows);
    if (first >= last) continue;
    if (row_strip) {
      const Section& o = *geometry.overscan;
      for (Eigen::Index r = first; r < last; ++r) {
        const Sample* in_strip = band.data() + (place.row0 + r - b) * place.width + (o.x1 - 1);
        strip.resize(static_cast<std::size_t>(o.x2 - o.x1 + 1));
        for (std::size_t k = 0; k < strip.size(); ++k) strip[k] = convert(in_strip[k]);
        place.row_level(r) = median_in_place(strip.data(), strip.size());
      }
    }
    place_rows(band.data(), b, first, last - first, place, convert, geometry.transpose, turned, placed, into);
  }
  in.check_no_blanks(blanks);
}

}  // namespace

void read_arranged(const ReadFile& in, const std::vector<long>& axes, const FrameGeometry& geometry,
                   FrameSamples& into) {
  if (const std::optional<std::pair<double, double>> scaling = in.use_stored_integers()) {
    read_arranged_as<int32_t>(in, axes, geometry, Scaled{scaling->first, scaling->second}, into);
  } else {
    read_arranged_as<double>(in, axes, geometry, AsRead{}, into);
  }
}

}  // namespace corvane::fitsio::detail
