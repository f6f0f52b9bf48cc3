#pragma once
// Whether text holds a byte beyond ASCII, eight bytes at a time: header text
// is mostly ASCII.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarnwick::simd {

// The high bit of each of eight bytes read as one 64-bit word.
inline constexpr std::uint64_t kEightBitsOfEight = 0x8080808080808080ull;

// The reference, byte by byte.
inline bool HasEightBitPlain(std::string_view text) {
  for (const char c : text) {
    if (static_cast<std::uint8_t>(c) > 0x7F) return true;
  }
  return false;
}

inline bool HasEightBit(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & kEightBitsOfEight) != 0) return true;
  }
  return HasEightBitPlain(text.substr(i));
}

}  // namespace tarnwick::simd
