#pragma once
// The cleaning every header value gets before it is stored or shown:
// leading blanks go, a tab becomes a blank and a run of blanks one blank.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

// Removes leading blanks and double blanks; a tab is a blank. Quotes,
// apostrophes and parentheses stay: they are part of subjects and names.
std::string CleanText(std::string_view text);
// CleanText into dst, which has space for text.size() characters: returns
// the length of the cleaned text.
std::size_t CleanTextInto(char* dst, std::string_view text);

}  // namespace tarnwick
