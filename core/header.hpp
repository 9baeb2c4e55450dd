#pragma once
// FITS headers as ordered lists of typed cards, and their 80-character card images.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

/// The value of a card: none (commentary or unparsed card), text, integer, real or logical.
using CardValue = std::variant<std::monostate, std::string, int64_t, double, bool>;

/// One header card. A card without a value (COMMENT, HISTORY, blank keyword, or any card whose
/// value is not one of the four types) keeps its columns 9-80 in `comment`, so it renders verbatim.
struct Card {
  std::string keyword;
  CardValue value;
  std::string comment;
  /// The 80-character image the card was read from; empty for a card made in memory. The writer
  /// copies it unchanged as long as it still reads back as this keyword, value and comment.
  std::string image{};

  /// Cards are equal when their keyword, value and comment are; the kept image plays no part.
  /// Never stops the run.
  [[nodiscard]] bool operator==(const Card& other) const;
};

/// An ordered list of cards. Keywords are stored upper-case and compared without regard to case;
/// where a keyword occurs more than once, lookups and `set` act on its first card.
class Header {
 public:
  Header() = default;

  /// A header of `cards` in their order, keywords made upper-case.
  /// Duplicates are kept as given.
  explicit Header(std::vector<Card> cards);

  /// Every card in order.
  [[nodiscard]] const std::vector<Card>& cards() const { return cards_; }

  /// The number of cards.
  [[nodiscard]] std::size_t size() const { return cards_.size(); }

  /// The first card with `keyword`, or nullptr.
  /// Never stops the run.
  [[nodiscard]] const Card* find(std::string_view keyword) const;

  /// The value of the first card with `keyword`, or nullptr when there is none.
  /// Never stops the run.
  [[nodiscard]] const CardValue* get(std::string_view keyword) const;

  /// The text value of `keyword`; empty when the card is missing or holds another type.
  /// Never stops the run.
  [[nodiscard]] std::optional<std::string> get_text(std::string_view keyword) const;

  /// The integer value of `keyword`; empty when the card is missing or not an integer (a real
  /// value such as 5.0 is not taken). Never stops the run.
  [[nodiscard]] std::optional<int64_t> get_integer(std::string_view keyword) const;

  /// The value of `keyword` as a double when it is an integer or a real card; empty otherwise.
  /// Never stops the run.
  [[nodiscard]] std::optional<double> get_number(std::string_view keyword) const;

  /// The logical value of `keyword`; empty when the card is missing or holds another type.
  /// Never stops the run.
  [[nodiscard]] std::optional<bool> get_logical(std::string_view keyword) const;

  /// Replaces the value of the first card with `keyword` in place, keeping its comment and position
  /// (the card drops the image it was read with); appends a new card when there is none. Returns the header.
  Header& set(std::string_view keyword, CardValue value);

  /// As `set` above, and replaces (or gives the new card) the comment too.
  /// Returns the header.
  Header& set(std::string_view keyword, CardValue value, std::string comment);

  /// Appends `card` at the end, even when its keyword is already present (COMMENT, HISTORY).
  /// Returns the header.
  Header& append(Card card);

  /// Removes every card with `keyword`, keeping the order of the others.
  /// Returns whether any card was removed.
  bool remove(std::string_view keyword);

  bool operator==(const Header&) const = default;

 private:
  std::vector<Card> cards_;
};

/// The 80-character image of `card` in the fixed format: keyword in columns 1-8, "= " in 9-10,
/// numbers and logicals right-justified to column 30, text quoted from column 11 ('' for a quote,
/// at least 8 characters inside the quotes), reals in their shortest round-trip form with a '.' or
/// an 'E' exponent, then " / comment"; a card without a value is its keyword followed by `comment`.
/// Whatever does not fit in 80 characters is cut: the comment first, then the end of a text value.
[[nodiscard]] std::string render_card(const Card& card);

/// The card that an 80-character card image holds (the inverse of `render_card`), keeping the image
/// (blank-padded to 80) in `image`. Text loses its trailing blanks; a value that is neither text,
/// integer, real (E or D exponent) nor logical, and any card without "= " in columns 9-10, becomes a
/// card without a value.
[[nodiscard]] Card parse_card(std::string_view image);

/// Whether the image a card was read from is a valid FITS card: a keyword of capital letters,
/// digits, '-' and '_', printable ASCII only, and after "= " (but for commentary keywords) a value
/// that is text, a number or a logical. A card built by the program (no image) is valid.
[[nodiscard]] bool is_valid_card_image(const Card& card);

/// The 80-character image to write for `card`: the image it was read from, unchanged, when that
/// still reads back as the card's keyword, value and comment; otherwise `render_card(card)`.
[[nodiscard]] std::string card_image(const Card& card);

}  // namespace corvane
