#pragma once
// The screen primitives every dialog rests on: a framed box stored straight
// into video memory, the one- and two-line message boxes built on it, and the
// reading of one key. Boxes save nothing under them; the caller redraws.

#include <string>
#include <string_view>

#include "platform/keys.h"
#include "platform/platform.h"

namespace tarnwick {

// PC text colours the program uses.
namespace colour {
constexpr int kBlack = 0;
constexpr int kBlue = 1;
constexpr int kCyan = 3;
constexpr int kRed = 4;
constexpr int kBrown = 6;
constexpr int kLightGrey = 7;
constexpr int kLightCyan = 11;
constexpr int kYellow = 14;
constexpr int kWhite = 15;
}  // namespace colour

// A double-line frame with a blank interior, innerWidth + 2 columns by
// innerHeight + 2 rows, its top-left corner at the 0-based (left, top); a
// negative left or top is taken as 0, and cells off the screen are not
// drawn. Afterwards the text colours are the box's and the 1-based text
// cursor stands at (left + 4, top + 3).
void DrawBox(Console& console, int left, int top, int innerWidth, int innerHeight, int background,
             int foreground);
// A box of three interior rows with the text on the middle one, centred for
// the cells the text takes. A text that is valid UTF-8 beyond ASCII (a file
// name, something typed) is shown as UTF-8, any other as the code page's.
// The message boxes stand where they stand on the 80 x 25 screen, the
// layout centred on a larger one (CentredOffset).
void MessageBox(Console& console, std::string_view text, int background, int foreground);
// A box of five interior rows with text1 on the second and text2 on the
// fourth, both from the same column.
void MessageBox2(Console& console, std::string_view text1, std::string_view text2, int background,
                 int foreground);

// Waits for one key into platform.key; its character is upper-cased (a to
// z only).
void GetKey(Platform& platform);
// The same, but returns false, platform.key unchanged, once the given time
// has passed without a key.
bool GetKeyWithin(Platform& platform, int milliseconds);

// The UTF-8 text cut or padded with blanks to exactly width cells, never
// cutting a character; bell, CR and LF are shown as blanks.
std::string FitCells(std::string_view text, int width);

// Rings the bell: the bell character written to the screen.
void Bell(Console& console);

// True when the key answers a question with yes ("Y").
inline bool IsYes(const KeyState& key) {
  return key.ch == 'Y';
}

}  // namespace tarnwick
