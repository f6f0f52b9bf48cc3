/*
 * Stateless ASCII helpers for header text, in which the number reader answers 0 for whatever it
 * rejects, so callers cannot tell that from a real 0.
 */
#include "store/header_text.h"

#include "platform/ascii.h"
#include "store/simd/eight_bit.h"

namespace tarnwick {

// Eight bytes at a time: header text is mostly ASCII.
bool HasEightBitBytes(std::string_view text) {
  return simd::HasEightBit(text);
}

std::string UpperCopy(std::string_view text) {
  return ascii::UpperCopy(text);
}

std::string_view UpperInto(std::string_view text, char* out) {
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = ascii::UpperAscii(text[i]);
  return {out, text.size()};
}

std::int16_t TextToInt(std::string_view text) {
  // Only spaces are skipped: a leading tab fails the digit test below and gives 0.
  const std::size_t first = text.find_first_not_of(header_text::kBlank);
  if (first == std::string_view::npos) return 0;
  text.remove_prefix(first);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  std::int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    // Cannot overflow: value is at most 32768 before this step, giving 327689 at most.
    value = value * 10 + (c - '0');
    // A number beyond 16 bits is not a 16-bit number.
    if (value > 32768) return 0;
  }
  if (negative) value = -value;
  // The loop lets 32768 through so that "-32768" can be read; unsigned or with "+" it gives 0
  // here.
  if (value > 32767) return 0;
  return static_cast<std::int16_t>(value);
}

}  // namespace tarnwick
