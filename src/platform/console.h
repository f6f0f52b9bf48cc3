#pragma once
// The 80 x 25 colour text screen as the program sees it: video memory of
// (character, attribute) cells, a 1-based text cursor and the current text
// colours. Everything the program shows is drawn here; the terminal presenter
// is the only code that copies it to the real terminal.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// One cell of video memory: a CWI-2 character byte and an attribute byte,
// background * 16 + foreground.
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

inline std::uint8_t Attribute(int background, int foreground) {
  return static_cast<std::uint8_t>((background & 0x0F) * 16 + (foreground & 0x0F));
}

struct Console {
  std::array<Cell, kScreenColumns * kScreenRows> video{};
  int cursorColumn = 1;  // 1 to 80
  int cursorRow = 1;     // 1 to 25
  int foreground = 7;
  int background = 0;
  // Bells written so far; the presenter rings the ones it has not rung yet.
  long bellCount = 0;
  // Set when the whole screen must be sent to the terminal again (a child
  // program has used it).
  bool fullRedraw = true;
};

// Switches to 80 x 25 colour text: clears the screen in light grey on black
// and puts the cursor home.
void SetTextMode(Console& console);
// Clears the screen in the current colours and puts the cursor home.
void ClearScreen(Console& console);
void GotoXY(Console& console, int column, int row);
void SetTextColours(Console& console, int foreground, int background);

// Writes CWI-2 bytes at the cursor in the current colours. CR returns to
// column 1, LF moves one row down, BEL rings the bell; every other byte is
// stored. Past column 80 the cursor moves to the next row, and moving below
// row 25 scrolls the screen up one row.
void WriteText(Console& console, std::string_view bytes);

// Stores one cell straight into video memory (0-based column and row);
// cells outside the screen are ignored.
void StoreCell(Console& console, int column, int row, std::uint8_t ch, std::uint8_t attr);
const Cell& CellAt(const Console& console, int column, int row);

// The characters of one 0-based row, as CWI-2 bytes (80 of them).
std::string RowBytes(const Console& console, int row);

}  // namespace tarnwick
