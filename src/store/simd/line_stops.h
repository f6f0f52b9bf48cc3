#pragma once
// The line ends of a block of mail: the first LF, CR or third byte (0x1A in
// a folder file, else LF again), sixteen bytes at a time.

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::simd {

// The reference: how far from p the first LF, CR or third byte stands, or
// n when none does.
inline std::size_t FindLineStopPlain(const char* p, std::size_t n, char third) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == '\n' || p[i] == '\r' || p[i] == third) return i;
  }
  return n;
}

inline std::size_t FindLineStop(const char* p, std::size_t n, char third) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i other = _mm_set1_epi8(third);
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)),
                     _mm_cmpeq_epi8(bytes, other));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  return i + FindLineStopPlain(p + i, n - i, third);
}

}  // namespace tarnwick::simd
