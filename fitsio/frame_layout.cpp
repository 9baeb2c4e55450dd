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

namespace corvane::fitsio::detail {

namespace {

bool is_commentary(const std::string& keyword) {
  return keyword.empty() || keyword == "COMMENT" || keyword == "HISTORY";
}

// The primary's cards, then the extension's: observation cards (DATE-OBS, EXPTIME, OBJECT) usually
// live in the primary header and the geometry in the extension's, which wins where both say something.
Header inherited_header(const Header& primary, const Header& extension) {
  // Keywords the extension sets itself; a primary card with one of these keywords is dropped
  // below, which is how the extension wins. Commentary cards never enter this set, so those of
  // both headers are kept.
  std::set<std::string> own;
  for (const Card& card : extension.cards())
    if (!is_commentary(card.keyword)) own.insert(card.keyword);
  std::vector<Card> cards;
  // Structural keywords are BITPIX, NAXIS and whatever is_axis_keyword accepts; they describe the
  // array and must come from the HDU actually read.
  const auto structure = [](const std::string& k) { return k == "BITPIX" || k == "NAXIS" || is_axis_keyword(k); };
  // SIMPLE comes first so that the merged cards read as a primary header, followed by the
  // extension's own array description.
  cards.push_back({"SIMPLE", true, "file does conform to FITS standard"});
  for (const Card& card : extension.cards())
    if (structure(card.keyword)) cards.push_back(card);
  for (const Card& card : primary.cards()) {
    const std::string& k = card.keyword;
    // Skips the primary's own structure, EXTEND, END and every keyword the extension also holds.
    // Primary COMMENT and HISTORY cards pass, since they are never in `own`.
    if (k == "SIMPLE" || structure(k) || k == "EXTEND" || k == "END" || own.count(k) != 0) continue;
    cards.push_back(card);
  }
  for (const Card& card : extension.cards()) {
    const std::string& k = card.keyword;
    // XTENSION, PCOUNT, GCOUNT and INHERIT belong only to an extension header and would be out of
    // place after SIMPLE.
    if (structure(k) || k == "XTENSION" || k == "PCOUNT" || k == "GCOUNT" || k == "INHERIT" || k == "END") continue;
    cards.push_back(card);
  }
  return Header(std::move(cards));
}

std::string hdu_text(const FrameLayout& layout) {
  // Only called when the layout names or numbers an HDU; a name is quoted, so the message tells a
  // name from a number.
  return layout.hdu_name ? fmt::format("'{}'", *layout.hdu_name) : fmt::format("{}", *layout.hdu_number);
}

std::string section_text(const Section& s) { return fmt::format("[{}, {}, {}, {}]", s.x1, s.x2, s.y1, s.y2); }

// The section of `source` for this frame: the configured one, or the first of `cards` the header holds.
std::optional<Section> section_of(const SectionSource& source, const Header& header,
                                  const std::vector<std::string>& cards, const char* key, const std::string& file) {
  // A configured section wins even when from_header is also set.
  if (source.given) return source.given;
  if (!source.from_header) return std::nullopt;
  // Keywords are tried in order, for example TRIMSEC before DATASEC. A card that is present but
  // does not parse stops the run and does not fall through to the next keyword.
  for (const std::string& keyword : cards) {
    if (header.find(keyword) == nullptr) continue;
    const std::optional<std::string> text = header.get_text(keyword);
    const std::optional<Section> section = text ? parse_section(*text) : std::nullopt;
    if (!section)
      stop(fmt::format("ERROR: {} '{}' of {} is not a section [x1:x2,y1:y2] ({}: header).", keyword, text.value_or(""),
                       file, key));
    return section;
  }
  // Reached only when from_header is set and no listed card exists.
  stop(fmt::format("ERROR: {} has no {} card, which {}: header asks for.", file, fmt::join(cards, " or "), key));
}

void check_inside(const Section& s, const std::vector<long>& axes, const char* key, const std::string& file) {
  // The reversed check runs first so that a reversed section is reported as such and not as lying
  // outside. Example: on axes {2048, 4096}, [1:2048,1:4096] passes and x2 = 2049 stops.
  if (s.x1 > s.x2 || s.y1 > s.y2)
    stop(fmt::format("ERROR: {} {} of {} is reversed: x1 <= x2 and y1 <= y2 are needed.", key, section_text(s), file));
  if (s.x1 < 1 || s.y1 < 1 || s.x2 > axes[0] || s.y2 > axes[1])
    stop(fmt::format("ERROR: {} {} lies outside the {} x {} pixels of {}.", key, section_text(s), axes[0], axes[1],
                     file));
}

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

// A strip at least as tall as it is wide runs along the rows, so each row has its own overscan
// pixels; equal extents count as rows. Example: [2049:2080,1:4096] spans 4095 rows and 31 columns,
// so this returns true.
bool along_rows(const Section& overscan) { return overscan.y2 - overscan.y1 >= overscan.x2 - overscan.x1; }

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
    // The search starts at 1 because the primary was just found to hold no image.
    int number = 1;
    for (; number < count; ++number) {
      in.move_to(number);
      if (in.holds_image()) break;
    }
    // The primary is selected again so that the caller's axis check reports what is missing.
    if (number >= count) in.move_to(0);
  }
  if (in.hdu() == 0) return in.header();
  const Header extension = in.header();
  const int current = in.hdu();
  // The primary header is read and then the chosen HDU is selected again, because the caller reads
  // the axes and samples of the current HDU.
  in.move_to(0);
  const Header primary = in.header();
  in.move_to(current);
  return inherited_header(primary, extension);
}

FrameGeometry frame_geometry(const Header& header, const FrameLayout& layout, const std::vector<long>& axes,
                             const std::string& file) {
  FrameGeometry geometry;
  // Trim is resolved before overscan because the overscan check compares against the kept region.
  geometry.trim = section_of(layout.trim, header, {"TRIMSEC", "DATASEC"}, "trim_section", file);
  if (geometry.trim) check_inside(*geometry.trim, axes, "trim_section", file);
  geometry.overscan = section_of(layout.overscan, header, {"BIASSEC"}, "overscan_section", file);
  if (geometry.overscan) {
    const Section& o = *geometry.overscan;
    check_inside(o, axes, "overscan_section", file);
    // Without a trim section the whole frame is kept.
    const Section kept = geometry.trim.value_or(Section{1, axes[0], 1, axes[1]});
    const bool rows = along_rows(o);
    const int64_t first = rows ? kept.y1 : kept.x1;
    const int64_t last = rows ? kept.y2 : kept.x2;
    // The strip must cover every kept line it is subtracted from. Example: strip rows 1..4096 with
    // trim rows 1..4100 stops the run.
    if (first < (rows ? o.y1 : o.x1) || last > (rows ? o.y2 : o.x2))
      stop(fmt::format("ERROR: overscan_section {} of {} does not span {} {} to {} of the frame it is subtracted from.",
                       section_text(o), file, rows ? "rows" : "columns", first, last));
  }
  geometry.transpose = dispersion_axis(header, layout, file) == 2;
  return geometry;
}

void describe_arranged(Header& header, const FrameGeometry& geometry, Eigen::Index rows, Eigen::Index columns) {
  // Only NAXIS cards already present are updated, here to the shape after cutting and transposing.
  if (header.find("NAXIS1") != nullptr) header.set("NAXIS1", static_cast<int64_t>(columns));
  if (header.find("NAXIS2") != nullptr) header.set("NAXIS2", static_cast<int64_t>(rows));
  if (geometry.trim || geometry.transpose) {
    // These sections are in raw-file coordinates, which no longer hold once the frame is cut or
    // turned.
    for (const char* keyword : {"BIASSEC", "TRIMSEC", "DATASEC"}) header.remove(keyword);
  }
  // Writing DISPAXIS 1 ensures that a later reading of this header does not transpose the frame
  // again.
  if (geometry.transpose) header.set("DISPAXIS", int64_t{1}, "dispersion along NAXIS1 (transposed on reading)");
}

}  // namespace corvane::fitsio::detail

namespace corvane {

std::optional<Section> parse_section(const std::string& text) {
  std::string compact;
  // Removing blanks lets "[ 1 : 10 , 1 : 5 ]" parse.
  for (const char c : text)
    if (c != ' ') compact += c;
  // Nine characters is the shortest possible form, "[1:1,1:1]".
  if (compact.size() < 9 || compact.front() != '[' || compact.back() != ']') return std::nullopt;
  Section s;
  int64_t* fields[] = {&s.x1, &s.x2, &s.y1, &s.y2};
  const char separators[] = {':', ',', ':', ']'};
  const char* at = compact.data() + 1;
  const char* end = compact.data() + compact.size();
  for (int i = 0; i < 4; ++i) {
    // from_chars rejects a leading '+' but accepts '-'; negative bounds are left to check_inside.
    const auto [next, error] = std::from_chars(at, end, *fields[i]);
    if (error != std::errc() || next == end || *next != separators[i]) return std::nullopt;
    at = next + 1;
  }
  // Anything after the matched ']' is rejected, so "[1:2,3:4]]" yields nothing.
  if (at != end) return std::nullopt;
  return s;
}

}  // namespace corvane
