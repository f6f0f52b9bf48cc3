#pragma once
// The line editor and the input dialog through which the user types every
// text: file names, search texts, folder names, addresses, subjects. The
// editor works on a copy of the caller's text and hands it back only on
// Enter; editing always inserts. The text is UTF-8, edited a character at
// a time (a byte that is not UTF-8 is read as its code page character),
// and any character can be typed.

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tarnwick {

// Edits text in a field of width cells at the 1-based (column, row), drawn
// in the current text colours; width is also the greatest number of
// characters a typed one may bring the text to (at most 255). The field is cut at the
// right edge of the screen; a text wider than the field scrolls sideways
// so that the cursor stays in view. Keys are read unchanged (not upper-cased) into
// platform.key. Result: true when the text was accepted with Enter (text := the
// edited copy); false for Esc or F3, with text unchanged. The first
// printable key replaces the whole text unless another key came first.
bool EditLine(Platform& platform, int column, int row, int width, std::string& text);

// The address book picker that F3 opens from an input dialog: true when an
// address was picked into picked.
using AddressPicker = std::function<bool(std::string& picked)>;

// A framed box (cyan, yellow text) in the middle of the screen with the
// title in its top edge, the prompt, and below it an edit field of width
// cells in white on blue. Result as EditLine, except that F3 does not end
// the dialog: it runs pickAddress (or else the platform's address picker,
// when there is one), and a picked address
// becomes text at once; then the dialog is shown again with text as it now
// is. The box stays on the screen; the caller redraws.
bool InputDialog(Platform& platform, std::string_view title, std::string_view prompt, int width,
                 std::string& text, const AddressPicker& pickAddress = {});

// A field that shows fewer characters than it holds: the text scrolls
// sideways in the field of shown cells, and up to longest characters can
// be typed.
struct FieldWidth {
  int shown = 0;
  int longest = 0;
};
bool InputDialog(Platform& platform, std::string_view title, std::string_view prompt,
                 FieldWidth width, std::string& text, const AddressPicker& pickAddress = {});

}  // namespace tarnwick
