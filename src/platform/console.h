#pragma once
// The 80 x 25 colour text screen as the program sees it: video memory of
// (character, attribute) cells, a 1-based text cursor and the current text
// colours. Everything the program shows is drawn here; the terminal presenter
// is the only code that copies it to the real terminal.
//
// A cell holds one Unicode character. Text in the code page (the index
// records, the program's own CWI-2 texts) is stored as the characters its
// bytes stand for; text in UTF-8 as it is, a character the terminal shows
// two cells wide taking two cells and a combining mark joined to the letter
// before it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// The right half of a character two cells wide: the cell before holds it.
constexpr char32_t kRightHalf = 0x110000;

// One cell of video memory: a Unicode character (a CWI-2 byte is stored as
// CwiToUnicode gives it) and an attribute byte, background * 16 + foreground.
struct Cell {
  char32_t ch = U' ';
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
// The same for UTF-8 text. A character two cells wide that would not fit in
// the row goes to the next; a combining mark is joined to the character
// before it where Unicode composes the two, else dropped; control and
// formatting characters (C1 controls, direction marks) show as "?", and a
// byte that is not UTF-8 as its code page character.
void WriteUtf8(Console& console, std::string_view utf8);

// Stores one cell straight into video memory (0-based column and row);
// cells outside the screen are ignored. A CWI-2 byte, or a Unicode
// character (one two cells wide takes the cell after it too).
void StoreCell(Console& console, int column, int row, std::uint8_t ch, std::uint8_t attr);
void StoreCharacter(Console& console, int column, int row, char32_t ch, std::uint8_t attr);
const Cell& CellAt(const Console& console, int column, int row);

// The characters of one 0-based row, as CWI-2 bytes (80 of them; a
// character CWI-2 lacks is "?", the right half of a wide one a blank).
std::string RowBytes(const Console& console, int row);
// The same row as UTF-8, each cell's character once.
std::string RowText(const Console& console, int row);

// --- Characters on the screen ----------------------------------------------------

// The cells a character takes on a terminal: 2 for the wide characters of
// East Asian scripts, 0 for combining marks and formatting characters,
// else 1.
int CharacterCells(char32_t ch);
// The letter a combining mark makes with the character before it, or 0.
char32_t ComposedCharacter(char32_t base, char32_t mark);
// The cells UTF-8 text takes as WriteUtf8 writes it.
int TextCells(std::string_view utf8);
// What the presenter shows for a cell's character: the code page's picture
// for a control character, a blank for the picture of 0x00, "?" for C1
// controls and formatting characters.
char32_t ScreenGlyph(char32_t ch);

}  // namespace tarnwick
