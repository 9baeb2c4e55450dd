/*
 * Reads and writes FITS header cards. parse_card splits an 80-character image into keyword, typed
 * value and comment, and render_card builds an image back from those fields. Header keeps cards in
 * order with upper-cased keywords and matches them without regard to case, acting on the first
 * match. card_image joins the two directions: a read card keeps its original image for writing
 * until a reparse of that image no longer matches the card's fields.
 */
#include "core/header.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <utility>

namespace corvane {

namespace {

// Values start at index 10, and numbers are right-justified into the 20 characters before column
// 30, so 42 is written as 18 blanks and then 42.
constexpr std::size_t kCardLength = 80;
constexpr std::size_t kValueColumn = 10;   // index of column 11, where a value starts
constexpr std::size_t kNumberEnd = 30;     // numbers and logicals end in column 30
constexpr std::size_t kMinTextLength = 8;  // a text value fills at least 8 characters in its quotes

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

// Lengths must match first, since std::equal reads as many characters of `wanted` as `stored` has;
// letters are then compared after ASCII upper-casing.
bool same_keyword(std::string_view stored, std::string_view wanted) {
  if (stored.size() != wanted.size()) return false;
  return std::equal(stored.begin(), stored.end(), wanted.begin(), [](char a, char b) {
    const auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    return up(a) == up(b);
  });
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string_view trim_right(std::string_view text) {
  const auto last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// The first card with `keyword` in a const or mutable card list.
template <class Cards>
auto first_card(Cards& cards, std::string_view keyword) {
  return std::find_if(cards.begin(), cards.end(),
                      [&](const Card& card) { return same_keyword(card.keyword, keyword); });
}

bool is_commentary(std::string_view keyword) { return keyword.empty() || keyword == "COMMENT" || keyword == "HISTORY"; }

// Shortest round-trip digits, marked as real by a '.' or an exponent as FITS readers expect.
std::string real_text(double value) {
  // fmt gives the shortest round-trip text, which has no point for a whole value: 3.0 prints as 3
  // and becomes 3.0, and 1e20 prints as 1e+20 and becomes 1E+20. The 'n' in the search set leaves
  // inf and nan without the suffix.
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  for (char& c : text)
    if (c == 'e') c = 'E';
  return text;
}

// Integers in plain decimal, reals as above, logicals as T or F.
std::string number_text(const CardValue& value) {
  if (const auto* whole = std::get_if<int64_t>(&value)) return fmt::format("{}", *whole);
  if (const auto* real = std::get_if<double>(&value)) return real_text(*real);
  if (const auto* logical = std::get_if<bool>(&value)) return std::string(1, *logical ? 'T' : 'F');
  return {};
}

// Quoted text that fits in `room` characters: quotes doubled, blank-padded to 8 inside.
std::string quoted_text(const std::string& text, std::size_t room) {
  std::string inner;
  for (char c : text) {
    const std::size_t needed = c == '\'' ? 2 : 1;
    // `room` counts the two enclosing quotes, and the loop stops at the first character that does
    // not fit, so a doubled quote is never half written; with the usual room of 70, at most 68
    // characters go inside.
    if (inner.size() + needed + 2 > room) break;  // cut before a quote pair could be split
    inner += c;
    if (c == '\'') inner += '\'';
  }
  if (inner.size() < kMinTextLength) inner.resize(kMinTextLength, ' ');
  return "'" + inner + "'";
}

std::optional<CardValue> parse_number(std::string_view token) {
  // Only digits, signs, points and exponent letters pass, which also rejects words such as nan or
  // inf.
  if (token.find_first_not_of("0123456789+-.EeDd") != std::string_view::npos) return std::nullopt;
  // A leading '+' is stripped because std::from_chars does not accept it; a lone '+' is kept and
  // fails both parses below.
  std::string text(token.size() > 1 && token.front() == '+' ? token.substr(1) : token);
  const char* end = text.data() + text.size();
  int64_t whole = 0;
  // Integers are tried first; a whole number too large for int64_t fails here and is read as a
  // real below.
  if (auto [ptr, error] = std::from_chars(text.data(), end, whole); error == std::errc() && ptr == end) return whole;
  // A D exponent is allowed, so 1.5D3 becomes 1.5E3 and reads as 1500.
  std::replace(text.begin(), text.end(), 'D', 'E');
  std::replace(text.begin(), text.end(), 'd', 'E');
  double real = 0.0;
  if (auto [ptr, error] = std::from_chars(text.data(), end, real); error == std::errc() && ptr == end) return real;
  return std::nullopt;
}

// The typed value and comment of the value field (columns 11-80), or nothing when it is not one.
std::optional<std::pair<CardValue, std::string>> parse_value_field(std::string_view field) {
  std::size_t at = field.find_first_not_of(' ');
  if (at == std::string_view::npos) return std::nullopt;
  CardValue value;
  // Inside quotes, '' stands for one quote and any '/' belongs to the text; only trailing blanks
  // are dropped, and leading ones are kept.
  if (field[at] == '\'') {
    std::string text;
    std::size_t i = at + 1;
    for (;; ++i) {
      if (i >= field.size()) return std::nullopt;  // no closing quote
      if (field[i] != '\'') {
        text += field[i];
      } else if (i + 1 < field.size() && field[i + 1] == '\'') {
        text += '\'';
        ++i;
      } else {
        break;
      }
    }
    value = std::string(trim_right(text));
    at = i + 1;
  } else {
    // Without a '/' the token runs to the end of the field, since npos is clamped to the field
    // size.
    const std::size_t slash = std::min(field.find('/', at), field.size());
    const std::string_view token = trim(field.substr(at, slash - at));
    if (token == "T" || token == "F") {
      value = token == "T";
    } else if (auto number = parse_number(token)) {
      value = *number;
    } else {
      return std::nullopt;
    }
    at = slash;
  }
  // Whatever follows the value must be blank or a '/' comment: '   42 / count' gives 42 and count,
  // while '42 x' is not a value field.
  const std::string_view rest = trim(field.substr(std::min(at, field.size())));
  if (rest.empty()) return std::pair{value, std::string()};
  if (rest.front() != '/') return std::nullopt;
  return std::pair{value, std::string(trim(rest.substr(1)))};
}

}  // namespace

bool Card::operator==(const Card& other) const {
  return keyword == other.keyword && value == other.value && comment == other.comment;
}

Header::Header(std::vector<Card> cards) : cards_(std::move(cards)) {
  for (Card& card : cards_) card.keyword = upper(card.keyword);
}

const Card* Header::find(std::string_view keyword) const {
  const auto it = first_card(cards_, keyword);
  return it == cards_.end() ? nullptr : &*it;
}

const CardValue* Header::get(std::string_view keyword) const {
  const Card* card = find(keyword);
  return card == nullptr ? nullptr : &card->value;
}

std::optional<std::string> Header::get_text(std::string_view keyword) const {
  const CardValue* value = get(keyword);
  if (value == nullptr || !std::holds_alternative<std::string>(*value)) return std::nullopt;
  return std::get<std::string>(*value);
}

std::optional<int64_t> Header::get_integer(std::string_view keyword) const {
  const CardValue* value = get(keyword);
  if (value == nullptr || !std::holds_alternative<int64_t>(*value)) return std::nullopt;
  return std::get<int64_t>(*value);
}

std::optional<double> Header::get_number(std::string_view keyword) const {
  const CardValue* value = get(keyword);
  if (value == nullptr) return std::nullopt;
  if (const auto* whole = std::get_if<int64_t>(value)) return static_cast<double>(*whole);
  if (const auto* real = std::get_if<double>(value)) return *real;
  return std::nullopt;
}

std::optional<bool> Header::get_logical(std::string_view keyword) const {
  const CardValue* value = get(keyword);
  if (value == nullptr || !std::holds_alternative<bool>(*value)) return std::nullopt;
  return std::get<bool>(*value);
}

Header& Header::set(std::string_view keyword, CardValue value) {
  // The keyword is matched without regard to case; a new card gets it upper-cased, with an empty
  // comment.
  if (const auto it = first_card(cards_, keyword); it != cards_.end()) {
    it->value = std::move(value);
    it->image.clear();  // a changed card is formatted anew by the writer
  } else {
    cards_.push_back(Card{upper(keyword), std::move(value), {}});
  }
  return *this;
}

Header& Header::set(std::string_view keyword, CardValue value, std::string comment) {
  set(keyword, std::move(value));
  const auto card = first_card(cards_, keyword);
  card->comment = std::move(comment);
  card->image.clear();
  return *this;
}

Header& Header::append(Card card) {
  card.keyword = upper(card.keyword);
  cards_.push_back(std::move(card));
  return *this;
}

bool Header::remove(std::string_view keyword) {
  const auto removed = std::erase_if(cards_, [&](const Card& card) { return same_keyword(card.keyword, keyword); });
  return removed > 0;
}

std::string render_card(const Card& card) {
  std::string image = card.keyword;
  // Keywords shorter than 8 characters are blank-padded; a longer keyword is not cut and pushes
  // the later columns right.
  if (image.size() < 8) image.resize(8, ' ');
  if (std::holds_alternative<std::monostate>(card.value)) {
    // A card without a value puts its comment from column 9, which is where parse_card took it
    // from.
    image += card.comment;
  } else {
    image += "= ";
    const std::size_t start = image.size();
    if (const auto* text = std::get_if<std::string>(&card.value)) {
      image += quoted_text(*text, kCardLength - std::min(start, kCardLength));
    } else {
      const std::string number = number_text(card.value);
      const std::size_t width = kNumberEnd - kValueColumn;
      if (number.size() < width) image.append(width - number.size(), ' ');
      image += number;
    }
    if (!card.comment.empty()) image += " / " + card.comment;
  }
  image.resize(kCardLength, ' ');
  return image;
}

Card parse_card(std::string_view image) {
  // Only the first 80 characters count; a shorter image keeps its length for the checks below but
  // is stored padded to 80.
  image = image.substr(0, std::min(image.size(), kCardLength));
  Card card;
  card.image = std::string(image);
  card.image.resize(kCardLength, ' ');
  card.keyword = std::string(trim_right(image.substr(0, std::min<std::size_t>(8, image.size()))));
  const std::string_view tail = image.size() > 8 ? image.substr(8) : std::string_view{};
  const bool has_indicator = tail.size() >= 2 && tail[0] == '=' && tail[1] == ' ';
  if (has_indicator && !is_commentary(card.keyword)) {
    if (auto parsed = parse_value_field(tail.substr(2))) {
      card.value = std::move(parsed->first);
      card.comment = std::move(parsed->second);
      return card;
    }
  }
  // This covers commentary cards, cards without "= " and cards whose value does not parse: all of
  // columns 9-80, indicator included, becomes the comment with trailing blanks dropped.
  card.comment = std::string(trim_right(tail));
  return card;
}

bool is_valid_card_image(const Card& card) {
  if (card.image.empty()) return true;
  const std::string_view image = card.image;
  if (!std::all_of(image.begin(), image.end(), [](char c) { return c >= 32 && c <= 126; })) return false;
  const std::string_view keyword = trim_right(image.substr(0, 8));
  const bool legal_keyword = std::all_of(keyword.begin(), keyword.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  // trim_right removes only trailing blanks, so a blank inside the keyword, as in AB CD, is caught
  // here; an all-blank keyword passes.
  if (!legal_keyword || keyword.find(' ') != std::string_view::npos) return false;
  const bool has_indicator = image.size() >= 10 && image[8] == '=' && image[9] == ' ';
  if (!has_indicator || is_commentary(keyword)) return true;
  return parse_value_field(image.substr(10)).has_value();
}

std::string card_image(const Card& card) {
  if (!card.image.empty()) {
    // A card whose fields were changed after it was read no longer matches its image: the fields win.
    const Card read = parse_card(card.image);
    // Reparsing normalises the formatting, so a card read as EXPTIME = 1.50 still compares equal
    // at value 1.5 and keeps its 1.50 text; a changed value or comment no longer matches, and the
    // card is rendered.
    if (same_keyword(read.keyword, card.keyword) && read.value == card.value && read.comment == card.comment)
      return card.image;
  }
  return render_card(card);
}

}  // namespace corvane
