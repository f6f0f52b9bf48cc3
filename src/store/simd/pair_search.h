#pragma once
// The "=?" that opens an encoded word and the "?=" that closes it, sixteen
// places at a time.

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::simd {

// The reference: the first place at or after from where the two characters
// stand one after the other, or npos.
inline std::size_t FindPairPlain(std::string_view text, std::size_t from, char first, char second) {
  for (std::size_t i = from; i + 1 < text.size(); ++i) {
    if (text[i] == first && text[i + 1] == second) return i;
  }
  return std::string_view::npos;
}

inline std::size_t FindPair(std::string_view text, std::size_t from, char first, char second) {
  std::size_t i = from;
#if defined(__SSE2__)
  constexpr std::size_t kChunk = 16;
  const __m128i firsts = _mm_set1_epi8(first);
  const __m128i seconds = _mm_set1_epi8(second);
  // The pair at the chunk's last place ends in the byte after it.
  for (; i + kChunk + 1 <= text.size(); i += kChunk) {
    const auto* at = reinterpret_cast<const __m128i*>(text.data() + i);
    const auto* next = reinterpret_cast<const __m128i*>(text.data() + i + 1);
    const __m128i pairs = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(at), firsts),
                                        _mm_cmpeq_epi8(_mm_loadu_si128(next), seconds));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(pairs));
    if (found != 0) return i + static_cast<std::size_t>(__builtin_ctz(found));
  }
#endif
  return FindPairPlain(text, i, first, second);
}

}  // namespace tarnwick::simd
