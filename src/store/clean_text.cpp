#include "store/clean_text.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "store/header_text.h"

namespace tarnwick {
namespace {

using header_text::kBlank;

// The byte-at-a-time cleaning of CleanTextInto, from src on to dst at n: gives
// the new n. afterBlank: at the start, or after a kept blank. There is no
// branch on the text: each byte is written and kept or not by the length.
// A tab is a blank, as the list shows it.
std::size_t CleanBytes(char* dst, std::size_t n, std::string_view src, bool& afterBlank) {
  for (const char c : src) {
    const bool blank = c == kBlank || c == '\t';
    const bool keep = !(blank && afterBlank);
    dst[n] = blank ? kBlank : c;
    n += keep ? 1 : 0;
    afterBlank = keep ? blank : afterBlank;
  }
  return n;
}

#if defined(__SSE2__)
constexpr std::size_t kCleanChunk = 16;

// The blanks and the tabs among sixteen bytes, one bit for each.
struct ChunkBytes {
  unsigned blanks = 0;
  unsigned tabs = 0;
};

ChunkBytes LookAtChunk(const char* src) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  ChunkBytes seen;
  seen.blanks =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kBlank))));
  seen.tabs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
  return seen;
}

// Cleaning leaves the bytes of the chunk from bit `first` on as they are:
// no tab, and no blank after a blank.
bool CleanLeavesAsIs(const ChunkBytes& seen, unsigned first, bool afterBlank) {
  const unsigned blankBefore = (seen.blanks << 1) | ((afterBlank ? 1u : 0u) << first);
  const unsigned kept = (0xFFFFu << first) & 0xFFFFu;
  return ((seen.tabs | (seen.blanks & blankBefore)) & kept) == 0;
}

// CleanBytes sixteen bytes at a time where cleaning leaves them as they
// are, as it does most of a header value. The last piece is looked at as
// the end of the last sixteen bytes.
std::size_t CleanRuns(char* dst, std::string_view src, bool& afterBlank) {
  if (src.size() < kCleanChunk) return CleanBytes(dst, 0, src, afterBlank);
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i + kCleanChunk <= src.size(); i += kCleanChunk) {
    const ChunkBytes seen = LookAtChunk(src.data() + i);
    if (CleanLeavesAsIs(seen, 0, afterBlank)) {
      std::memcpy(dst + n, src.data() + i, kCleanChunk);
      n += kCleanChunk;
      afterBlank = (seen.blanks >> (kCleanChunk - 1)) != 0;
    } else {
      n = CleanBytes(dst, n, src.substr(i, kCleanChunk), afterBlank);
    }
  }
  const std::size_t rest = src.size() - i;
  if (rest == 0) return n;
  const ChunkBytes seen = LookAtChunk(src.data() + src.size() - kCleanChunk);
  if (!CleanLeavesAsIs(seen, static_cast<unsigned>(kCleanChunk - rest), afterBlank)) {
    return CleanBytes(dst, n, src.substr(i), afterBlank);
  }
  std::memcpy(dst + n, src.data() + i, rest);
  afterBlank = src.back() == kBlank;
  return n + rest;
}
#else
std::size_t CleanRuns(char* dst, std::string_view src, bool& afterBlank) {
  return CleanBytes(dst, 0, src, afterBlank);
}
#endif

}  // namespace

// Every header value of every message is cleaned. Leading blanks and tabs
// go, a tab becomes a blank and a run of blanks shrinks to one. Quotes,
// apostrophes and parentheses are text ("l'annuaire", "(et en plus)");
// only the display name of an address loses the ones around it.
std::size_t CleanTextInto(char* dst, std::string_view text) {
  text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t")));
  bool afterBlank = true;
  return CleanRuns(dst, text, afterBlank);
}

std::string CleanText(std::string_view text) {
  std::string out(text.size(), '\0');
  out.resize(CleanTextInto(out.data(), text));
  return out;
}

}  // namespace tarnwick
