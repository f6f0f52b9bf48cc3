#pragma once
// The text fields of an index record on disk: the text and zeros up to the
// field's capacity. Every record of a build is encoded, and a copy of each
// text's own length starts slowly; the field is written sixteen bytes at a
// time instead, the last sixteen overlapping the ones before.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::simd {

// The reference: `size` bytes of from (size <= capacity), then zeros up to
// capacity, written at to.
inline void PutPaddedTextPlain(std::uint8_t* to, const char* from, std::size_t capacity,
                               std::size_t size) {
  for (std::size_t i = 0; i < capacity; ++i) {
    to[i] = i < size ? static_cast<std::uint8_t>(from[i]) : 0;
  }
}

#if defined(__SSE2__)
namespace detail {

// Sixteen bytes of a text from byte `first` on, each one beyond the text's
// size made zero.
inline void PutMaskedSixteen(std::uint8_t* to, const char* from, std::size_t first,
                             std::size_t size) {
  const __m128i places =
      _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                   _mm_set1_epi8(static_cast<char>(first)));
  const __m128i inText = _mm_cmplt_epi8(places, _mm_set1_epi8(static_cast<char>(size)));
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + first));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + first), _mm_and_si128(bytes, inText));
}

}  // namespace detail
#endif

// PutPaddedTextPlain of a field of Capacity bytes; from holds Capacity
// bytes (the text and whatever lies after it), all of which may be read.
template <std::size_t Capacity>
void PutPaddedText(std::uint8_t* to, const char* from, std::size_t size) {
#if defined(__SSE2__)
  if constexpr (Capacity >= 16) {
    static_assert(Capacity < 128, "places are compared as signed bytes");
    for (std::size_t first = 0; first + 16 < Capacity; first += 16) {
      detail::PutMaskedSixteen(to, from, first, size);
    }
    detail::PutMaskedSixteen(to, from, Capacity - 16, size);
    return;
  }
#endif
  PutPaddedTextPlain(to, from, Capacity, size);
}

}  // namespace tarnwick::simd
