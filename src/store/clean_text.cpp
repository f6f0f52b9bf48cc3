#include "store/clean_text.h"

#include <algorithm>

#include "store/simd/blank_runs.h"

namespace tarnwick {

// Every header value of every message is cleaned. Leading blanks and tabs
// go, a tab becomes a blank and a run of blanks shrinks to one. Quotes,
// apostrophes and parentheses are text ("l'annuaire", "(et en plus)");
// only the display name of an address loses the ones around it.
std::size_t CleanTextInto(char* dst, std::string_view text) {
  text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t")));
  bool afterBlank = true;
  return simd::CleanBlanks(dst, text, afterBlank);
}

std::string CleanText(std::string_view text) {
  std::string out(text.size(), '\0');
  out.resize(CleanTextInto(out.data(), text));
  return out;
}

}  // namespace tarnwick
