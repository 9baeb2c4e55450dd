// Which HDU of a frame's file is read, and how its image is cut, freed of its bias and turned so
// that every stage sees the dispersion along the rows.
#include "fitsio/detail/frame_layout.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <string_view>

#include "core/run_stop.hpp"
#include "core/statistics.hpp"
#include "core/text.hpp"
#include "core/vector_kernel.hpp"

namespace corvane::fitsio::detail {

namespace {

bool is_commentary(const std::string& keyword) {
  return keyword.empty() || keyword == "COMMENT" || keyword == "HISTORY";
}

// The primary's cards, then the extension's: observation cards (DATE-OBS, EXPTIME, OBJECT) usually
// live in the primary header and the geometry in the extension's, which wins where both say something.
Header inherited_header(const Header& primary, const Header& extension) {
  std::set<std::string> own;
  for (const Card& card : extension.cards())
    if (!is_commentary(card.keyword)) own.insert(card.keyword);
  std::vector<Card> cards;
  const auto structure = [](const std::string& k) { return k == "BITPIX" || k == "NAXIS" || is_axis_keyword(k); };
  cards.push_back({"SIMPLE", true, "file does conform to FITS standard"});
  for (const Card& card : extension.cards())
    if (structure(card.keyword)) cards.push_back(card);
  for (const Card& card : primary.cards()) {
    const std::string& k = card.keyword;
    if (k == "SIMPLE" || structure(k) || k == "EXTEND" || k == "END" || own.count(k) != 0) continue;
    cards.push_back(card);
  }
  for (const Card& card : extension.cards()) {
    const std::string& k = card.keyword;
    if (structure(k) || k == "XTENSION" || k == "PCOUNT" || k == "GCOUNT" || k == "INHERIT" || k == "END") continue;
    cards.push_back(card);
  }
  return Header(std::move(cards));
}

std::string hdu_text(const FrameLayout& layout) {
  return layout.hdu_name ? fmt::format("'{}'", *layout.hdu_name) : fmt::format("{}", *layout.hdu_number);
}

std::string section_text(const Section& s) { return fmt::format("[{}, {}, {}, {}]", s.x1, s.x2, s.y1, s.y2); }

// The section of `source` for this frame: the configured one, or the first of `cards` the header holds.
std::optional<Section> section_of(const SectionSource& source, const Header& header,
                                  const std::vector<std::string>& cards, const char* key, const std::string& file) {
  if (source.given) return source.given;
  if (!source.from_header) return std::nullopt;
  for (const std::string& keyword : cards) {
    if (header.find(keyword) == nullptr) continue;
    const std::optional<std::string> text = header.get_text(keyword);
    const std::optional<Section> section = text ? parse_section(*text) : std::nullopt;
    if (!section)
      stop(fmt::format("ERROR: {} '{}' of {} is not a section [x1:x2,y1:y2] ({}: header).", keyword, text.value_or(""),
                       file, key));
    return section;
  }
  stop(fmt::format("ERROR: {} has no {} card, which {}: header asks for.", file, fmt::join(cards, " or "), key));
}

void check_inside(const Section& s, const std::vector<long>& axes, const char* key, const std::string& file) {
  if (s.x1 > s.x2 || s.y1 > s.y2)
    stop(fmt::format("ERROR: {} {} of {} is reversed: x1 <= x2 and y1 <= y2 are needed.", key, section_text(s), file));
  if (s.x1 < 1 || s.y1 < 1 || s.x2 > axes[0] || s.y2 > axes[1])
    stop(fmt::format("ERROR: {} {} lies outside the {} x {} pixels of {}.", key, section_text(s), axes[0], axes[1],
                     file));
}

// An overscan strip taller than wide is read out along the rows: each row has its own level, the
// strip's median in that row. A wider strip gives each column its level.
bool along_rows(const Section& overscan) { return overscan.y2 - overscan.y1 >= overscan.x2 - overscan.x1; }

int dispersion_axis(const Header& header, const FrameLayout& layout, const std::string& file) {
  if (layout.dispersion_axis) return *layout.dispersion_axis;
  const Card* card = header.find("DISPAXIS");
  if (card == nullptr) return 1;
  const std::optional<int64_t> axis = header.get_integer("DISPAXIS");
  if (!axis || (*axis != 1 && *axis != 2)) {
    // The value as the card writes it, without its comment.
    std::string value = card->image.size() > 10 ? card->image.substr(10) : std::string();
    value = value.substr(0, value.find('/'));
    value.erase(0, value.find_first_not_of(' '));
    value = std::string(without_trailing_blanks(value));
    stop(fmt::format("ERROR: DISPAXIS {} of {} is neither 1 nor 2 (dispersion_axis).", value, file));
  }
  return static_cast<int>(*axis);
}

}  // namespace

Header open_image_hdu(ReadFile& in, const FrameLayout& layout, const std::string& file) {
  if (layout.hdu_number || layout.hdu_name) {
    const bool found = layout.hdu_name ? in.move_to_name(*layout.hdu_name)
                                       : *layout.hdu_number <= 100000 && in.move_to(static_cast<int>(*layout.hdu_number));
    if (!found) stop(fmt::format("ERROR: {} has no HDU {} (image_hdu).", file, hdu_text(layout)));
    if (!in.holds_image()) stop(fmt::format("ERROR: HDU {} of {} holds no image (image_hdu).", hdu_text(layout), file));
  } else if (!in.holds_image()) {
    // An empty primary array: the image is in the first extension that holds one. Without any, the
    // primary stays, and reading it says what is missing.
    const int count = in.hdu_count();
    int number = 1;
    for (; number < count; ++number) {
      in.move_to(number);
      if (in.holds_image()) break;
    }
    if (number >= count) in.move_to(0);
  }
  if (in.hdu() == 0) return in.header();
  const Header extension = in.header();
  const int current = in.hdu();
  in.move_to(0);
  const Header primary = in.header();
  in.move_to(current);
  return inherited_header(primary, extension);
}

FrameGeometry frame_geometry(const Header& header, const FrameLayout& layout, const std::vector<long>& axes,
                             const std::string& file) {
  FrameGeometry geometry;
  geometry.trim = section_of(layout.trim, header, {"TRIMSEC", "DATASEC"}, "trim_section", file);
  if (geometry.trim) check_inside(*geometry.trim, axes, "trim_section", file);
  geometry.overscan = section_of(layout.overscan, header, {"BIASSEC"}, "overscan_section", file);
  if (geometry.overscan) {
    const Section& o = *geometry.overscan;
    check_inside(o, axes, "overscan_section", file);
    const Section kept = geometry.trim.value_or(Section{1, axes[0], 1, axes[1]});
    const bool rows = along_rows(o);
    const int64_t first = rows ? kept.y1 : kept.x1;
    const int64_t last = rows ? kept.y2 : kept.x2;
    if (first < (rows ? o.y1 : o.x1) || last > (rows ? o.y2 : o.x2))
      stop(fmt::format("ERROR: overscan_section {} of {} does not span {} {} to {} of the frame it is subtracted from.",
                       section_text(o), file, rows ? "rows" : "columns", first, last));
  }
  geometry.transpose = dispersion_axis(header, layout, file) == 2;
  return geometry;
}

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
CORVANE_VECTOR_KERNEL void level_real_row(const double* samples, double level, const double* column_level,
                                          double* out, Eigen::Index count) {
  for (Eigen::Index c = 0; c < count; ++c) out[c] = samples[c] - level - column_level[c];
}

// Stored whole numbers (stored × BSCALE + BZERO), or reals as read: a sample, or a row freed of its bias.
struct Scaled {
  double scale;
  double zero;
  double operator()(int32_t stored) const { return static_cast<double>(stored) * scale + zero; }
  void row(const int32_t* stored, double level, const double* column_level, double* out, Eigen::Index count) const {
    level_stored_row(stored, scale, zero, level, column_level, out, count);
  }
};
struct AsRead {
  double operator()(double sample) const { return sample; }
  void row(const double* samples, double level, const double* column_level, double* out, Eigen::Index count) const {
    level_real_row(samples, level, column_level, out, count);
  }
};

// `rows` rows of `columns` reals written turned: column c of `band` becomes row c of `out`, whose
// rows are `stride` apart. Four rows of `out` are written at once, each in one run of `rows` samples.
void turn_band(const double* band, Eigen::Index rows, Eigen::Index columns, double* out, Eigen::Index stride) {
  Eigen::Index c = 0;
  for (; c + 4 <= columns; c += 4) {
    double* to = out + c * stride;
    for (Eigen::Index r = 0; r < rows; ++r) {
      const double* from = band + r * columns + c;
      to[r] = from[0];
      to[stride + r] = from[1];
      to[2 * stride + r] = from[2];
      to[3 * stride + r] = from[3];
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

// Reads raw rows [first, first + count) of `in`, as stored (Sample int32_t) or scaled (double), into
// `band`; returns the blank pixels among them.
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

// The kept rows [first, first + count) of a band whose row 0 is raw row `band_row0`, placed in `out`
// freed of their bias; when `transpose`, through `turned` (`count` × the kept columns) and turned.
template <class Sample, class Convert>
void place_rows(const Sample* band, Eigen::Index band_row0, Eigen::Index first, Eigen::Index count,
                const Placement& place, const Convert& convert, bool transpose, std::vector<double>& turned,
                Image& out) {
  for (Eigen::Index r = first; r < first + count; ++r) {
    const Sample* in = band + (place.row0 + r - band_row0) * place.width + place.column0;
    double* to = transpose ? turned.data() + (r - first) * place.columns : &out(r, 0);
    convert.row(in, place.row_level(r), place.column_level.data(), to, place.columns);
  }
  if (transpose) turn_band(turned.data(), count, place.columns, &out(0, first), out.cols());
}

// The whole frame read a band of rows at a time, each band placed as soon as it is read; the rows
// outside the trim section are read too, so that every blank pixel of the frame is counted. Once one
// is found nothing more is placed (a blank real is a NaN, which has no median), and the run stops.
template <class Sample, class Convert>
void read_arranged_as(const ReadFile& in, const std::vector<long>& axes, const FrameGeometry& geometry,
                      const Convert& convert, Image& out) {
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
  if (geometry.transpose) {
    out.resize(place.columns, place.rows);
  } else {
    out.resize(place.rows, place.columns);
  }
  const Eigen::Index height = axes[1];
  std::vector<Sample> band(static_cast<std::size_t>(std::min(height, kBand) * place.width));
  std::vector<double> turned(geometry.transpose ? static_cast<std::size_t>(std::min(height, kBand) * place.columns) : 0);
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
    place_rows(band.data(), b, first, last - first, place, convert, geometry.transpose, turned, out);
  }
  in.check_no_blanks(blanks);
}

}  // namespace

void read_arranged(const ReadFile& in, const std::vector<long>& axes, const FrameGeometry& geometry, Image& out) {
  if (const std::optional<std::pair<double, double>> scaling = in.use_stored_integers()) {
    read_arranged_as<int32_t>(in, axes, geometry, Scaled{scaling->first, scaling->second}, out);
  } else {
    read_arranged_as<double>(in, axes, geometry, AsRead{}, out);
  }
}

void describe_arranged(Header& header, const FrameGeometry& geometry, Eigen::Index rows, Eigen::Index columns) {
  if (header.find("NAXIS1") != nullptr) header.set("NAXIS1", static_cast<int64_t>(columns));
  if (header.find("NAXIS2") != nullptr) header.set("NAXIS2", static_cast<int64_t>(rows));
  if (geometry.trim || geometry.transpose) {
    for (const char* keyword : {"BIASSEC", "TRIMSEC", "DATASEC"}) header.remove(keyword);
  }
  if (geometry.transpose) header.set("DISPAXIS", int64_t{1}, "dispersion along NAXIS1 (transposed on reading)");
}

}  // namespace corvane::fitsio::detail

namespace corvane {

std::optional<Section> parse_section(const std::string& text) {
  std::string compact;
  for (const char c : text)
    if (c != ' ') compact += c;
  if (compact.size() < 9 || compact.front() != '[' || compact.back() != ']') return std::nullopt;
  Section s;
  int64_t* fields[] = {&s.x1, &s.x2, &s.y1, &s.y2};
  const char separators[] = {':', ',', ':', ']'};
  const char* at = compact.data() + 1;
  const char* end = compact.data() + compact.size();
  for (int i = 0; i < 4; ++i) {
    const auto [next, error] = std::from_chars(at, end, *fields[i]);
    if (error != std::errc() || next == end || *next != separators[i]) return std::nullopt;
    at = next + 1;
  }
  if (at != end) return std::nullopt;
  return s;
}

}  // namespace corvane
