#pragma once
// Tables of the Unicode database that the program needs, made by
// tools/unicode/make_tables.py: which characters take two cells or none on a
// terminal, which pairs of a letter and a combining mark make one character
// (canonical composition, as NFC makes it), and which character each one
// stands for when letter case is ignored (simple case folding). Sorted, for
// binary search.

#include <cstddef>

namespace tarnwick {

struct CodeRange {
  char32_t first, last;
};
struct Composition {
  char32_t base, mark, composed;
};
// The characters first, first + stride, ... up to last fold to themselves
// plus delta.
struct CaseFoldRun {
  char32_t first, last;
  int delta;
  int stride;
};

extern const CodeRange kWideRanges[];
extern const std::size_t kWideRangesCount;
extern const CodeRange kZeroWidthRanges[];
extern const std::size_t kZeroWidthRangesCount;
extern const Composition kCompositions[];
extern const std::size_t kCompositionsCount;
extern const CaseFoldRun kCaseFoldRuns[];
extern const std::size_t kCaseFoldRunsCount;

}  // namespace tarnwick
