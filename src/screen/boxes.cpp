#include "screen/boxes.h"

#include <algorithm>
#include <string>

#include "platform/codepage.h"

namespace tarnwick {
namespace {

constexpr std::uint8_t kTopLeft = 0xC9;
constexpr std::uint8_t kTopRight = 0xBB;
constexpr std::uint8_t kBottomLeft = 0xC8;
constexpr std::uint8_t kBottomRight = 0xBC;
constexpr std::uint8_t kHorizontal = 0xCD;
constexpr std::uint8_t kVertical = 0xBA;

void StoreFrameRow(Console& console, int left, int row, int innerWidth, std::uint8_t first,
                   std::uint8_t fill, std::uint8_t last, std::uint8_t attr) {
  StoreCell(console, left, row, first, attr);
  // With innerWidth 0 the loop stores nothing and the two end cells stand side by side.
  for (int i = 1; i <= innerWidth; ++i) StoreCell(console, left + i, row, fill, attr);
  StoreCell(console, left + innerWidth + 1, row, last, attr);
}

// A box's text: the program's own texts are in the code page, file names
// and what the user typed in UTF-8. A text that is valid UTF-8 beyond ASCII
// is taken as UTF-8 (code page text almost never is), any other as CWI-2.
std::string BoxText(std::string_view text) {
  return TextLineToUtf8(text);
}

int BoxWidth(std::string_view text) {
  return TextCells(BoxText(text));
}

}  // namespace

void DrawBox(Console& console, int left, int top, int innerWidth, int innerHeight, int background,
             int foreground) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  innerWidth = std::max(innerWidth, 0);
  innerHeight = std::max(innerHeight, 0);
  const std::uint8_t attr = Attribute(background, foreground);
  StoreFrameRow(console, left, top, innerWidth, kTopLeft, kHorizontal, kTopRight, attr);
  for (int row = 1; row <= innerHeight; ++row) {
    StoreFrameRow(console, left, top + row, innerWidth, kVertical, ' ', kVertical, attr);
  }
  StoreFrameRow(console, left, top + innerHeight + 1, innerWidth, kBottomLeft, kHorizontal,
                kBottomRight, attr);
  SetTextColours(console, foreground, background);
  GotoXY(console, left + 4, top + 3);
}

void MessageBox(Console& console, std::string_view text, int background, int foreground) {
  const ScreenOffset offset = CentredOffset(console);
  const int n = BoxWidth(text);
  const int left = offset.column + (76 - n) / 2;
  DrawBox(console, left, offset.row + 10, n + 4, 3, background, foreground);
  WriteUtf8(console, BoxText(text));
}

void MessageBox2(Console& console, std::string_view text1, std::string_view text2, int background,
                 int foreground) {
  const ScreenOffset offset = CentredOffset(console);
  const int w = std::max(BoxWidth(text1), BoxWidth(text2));
  const int left = offset.column + (76 - w) / 2;
  DrawBox(console, left, offset.row + 10, w + 4, 5, background, foreground);
  WriteUtf8(console, BoxText(text1));
  GotoXY(console, std::max(left, 0) + 4, offset.row + 15);
  WriteUtf8(console, BoxText(text2));
}

namespace {

void UpperCaseLetter(KeyState& key) {
  if (key.ch >= 'a' && key.ch <= 'z') key.ch = static_cast<std::uint8_t>(key.ch - 'a' + 'A');
}

}  // namespace

void GetKey(Platform& platform) {
  platform.key = platform.terminal.ReadKey(platform.console);
  UpperCaseLetter(platform.key);
}

bool GetKeyWithin(Platform& platform, int milliseconds) {
  const std::optional<KeyState> read =
      platform.terminal.ReadKeyWithin(platform.console, milliseconds);
  if (!read) return false;
  platform.key = *read;
  UpperCaseLetter(platform.key);
  return true;
}

// The UTF-8 text cut or padded with blanks to exactly width cells, never
// cutting a character. Bell, CR and LF would act instead of being shown,
// and are shown as blanks.
std::string FitCells(std::string_view text, int width) {
  std::string cells;
  int used = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    char32_t ch = 0;
    if (static_cast<std::uint8_t>(text[pos]) < 0x80) {
      ++pos;
    } else if (!ReadUtf8(text, pos, ch)) {
      ++pos;
    }
    const std::string_view one = text.substr(start, pos - start);
    const int taken =
        one.size() == 1 && static_cast<std::uint8_t>(one[0]) < 0x80 ? 1 : TextCells(one);
    if (used + taken > width) break;
    cells += one == "\a" || one == "\r" || one == "\n" ? std::string_view(" ") : one;
    used += taken;
  }
  cells.append(static_cast<std::size_t>(width - used), ' ');
  return cells;
}

void Bell(Console& console) {
  WriteText(console, "\a");
}

}  // namespace tarnwick
