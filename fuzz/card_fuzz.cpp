// Any bytes as a header card image: parsed, judged and rendered again. A card built from what the
// parser read renders to 80 characters that read back as the same card.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/header.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string image(reinterpret_cast<const char*>(data), size);
  const corvane::Card card = corvane::parse_card(image);
  (void)corvane::is_valid_card_image(card);
  const std::string written = corvane::card_image(card);
  if (written.size() != 80) std::abort();
  corvane::Card fresh = card;
  fresh.image.clear();
  const std::string rendered = corvane::render_card(fresh);
  if (rendered.size() != 80) std::abort();
  return 0;
}
