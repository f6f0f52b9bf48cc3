#pragma once
// Byte-level helpers over raw header text that the other header units, the
// index scans and the gateway share: ASCII case, 8-bit bytes, the blanks
// of a value and its small numbers.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// True when a byte of the text is beyond ASCII.
bool HasEightBitBytes(std::string_view text);
// a-z become A-Z; every other byte, accented letters included, stays.
std::string UpperCopy(std::string_view text);
// The same into `out`, which holds text.size() bytes; returns the copy there.
std::string_view UpperInto(std::string_view text, char* out);
// A 16-bit decimal number after leading blanks; 0 when the text is not one.
std::int16_t TextToInt(std::string_view text);

namespace header_text {

inline constexpr char kBlank = ' ';

inline bool IsBlankOrTab(char c) {
  return c == kBlank || c == '\t';
}

// Position of the first occurrence of c, or npos. The texts asked are a
// few words long, shorter than it takes to set up a memchr.
inline std::size_t Find(std::string_view text, char c, std::size_t from = 0) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

}  // namespace header_text
}  // namespace tarnwick
