#pragma once
// Tables of the Unicode database that the screen needs, made by
// tools/unicode/make_tables.py: which characters take two cells or none on a
// terminal, and which pairs of a letter and a combining mark make one
// character (canonical composition, as NFC makes it). Sorted, for binary search.

#include <cstddef>

namespace tarnwick {

struct CodeRange {
  char32_t first, last;
};
struct Composition {
  char32_t base, mark, composed;
};

extern const CodeRange kWideRanges[];
extern const std::size_t kWideRangesCount;
extern const CodeRange kZeroWidthRanges[];
extern const std::size_t kZeroWidthRangesCount;
extern const Composition kCompositions[];
extern const std::size_t kCompositionsCount;

}  // namespace tarnwick
