#pragma once
// The blanks of a header value: a tab becomes a blank and a run of blanks
// one blank, sixteen bytes at a time where there is nothing to change.

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::simd {

// The reference: src cleaned byte by byte onto dst at n, which returns the
// new n. afterBlank: at the start, or after a kept blank. There is no
// branch on the text: each byte is written and kept or not by the length.
// A tab is a blank, as the list shows it.
inline std::size_t CleanBlanksPlain(char* dst, std::size_t n, std::string_view src,
                                    bool& afterBlank) {
  for (const char c : src) {
    const bool blank = c == ' ' || c == '\t';
    const bool keep = !(blank && afterBlank);
    dst[n] = blank ? ' ' : c;
    n += keep ? 1 : 0;
    afterBlank = keep ? blank : afterBlank;
  }
  return n;
}

#if defined(__SSE2__)
inline constexpr std::size_t kCleanChunk = 16;

namespace detail {

// The blanks and the tabs among sixteen bytes, one bit for each.
struct ChunkBytes {
  unsigned blanks = 0;
  unsigned tabs = 0;
};

inline ChunkBytes LookAtChunk(const char* src) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  ChunkBytes seen;
  seen.blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
  seen.tabs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
  return seen;
}

// Cleaning leaves the bytes of the chunk from bit `first` on as they are:
// no tab, and no blank after a blank.
inline bool CleanLeavesAsIs(const ChunkBytes& seen, unsigned first, bool afterBlank) {
  const unsigned blankBefore = (seen.blanks << 1) | ((afterBlank ? 1u : 0u) << first);
  const unsigned kept = (0xFFFFu << first) & 0xFFFFu;
  return ((seen.tabs | (seen.blanks & blankBefore)) & kept) == 0;
}

}  // namespace detail

// src cleaned onto dst, sixteen bytes at a time where cleaning leaves them
// as they are, as it does most of a header value: returns the length. The
// last piece is looked at as the end of the last sixteen bytes.
inline std::size_t CleanBlanks(char* dst, std::string_view src, bool& afterBlank) {
  if (src.size() < kCleanChunk) return CleanBlanksPlain(dst, 0, src, afterBlank);
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i + kCleanChunk <= src.size(); i += kCleanChunk) {
    const detail::ChunkBytes seen = detail::LookAtChunk(src.data() + i);
    if (detail::CleanLeavesAsIs(seen, 0, afterBlank)) {
      std::memcpy(dst + n, src.data() + i, kCleanChunk);
      n += kCleanChunk;
      afterBlank = (seen.blanks >> (kCleanChunk - 1)) != 0;
    } else {
      n = CleanBlanksPlain(dst, n, src.substr(i, kCleanChunk), afterBlank);
    }
  }
  const std::size_t rest = src.size() - i;
  if (rest == 0) return n;
  const detail::ChunkBytes seen = detail::LookAtChunk(src.data() + src.size() - kCleanChunk);
  if (!detail::CleanLeavesAsIs(seen, static_cast<unsigned>(kCleanChunk - rest), afterBlank)) {
    return CleanBlanksPlain(dst, n, src.substr(i), afterBlank);
  }
  std::memcpy(dst + n, src.data() + i, rest);
  afterBlank = src.back() == ' ';
  return n + rest;
}
#else
inline std::size_t CleanBlanks(char* dst, std::string_view src, bool& afterBlank) {
  return CleanBlanksPlain(dst, 0, src, afterBlank);
}
#endif

}  // namespace tarnwick::simd
