#pragma once
// The colour text screen as the program sees it: video memory of
// (character, attribute) cells, a 1-based text cursor and the current text
// colours. It is 80 x 25 cells unless the terminal is larger: then it takes
// the terminal's size, and the screens of the 80 x 25 layout stand centred
// on it (ScreenOffset). Everything the program shows is drawn here; the terminal presenter
// is the only code that copies it to the real terminal.
//
// A cell holds one Unicode character. Text in the code page (the index
// records, the program's own CWI-2 texts) is stored as the characters its
// bytes stand for; text in UTF-8 as it is, a character the terminal shows
// two cells wide taking two cells and a combining mark joined to the letter
// before it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The size of the layout every screen is drawn for, and the least the
// program runs in.
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// The right half of a character two cells wide: the cell before holds it.
constexpr char32_t kRightHalf = 0x110000;

// One cell of video memory: a Unicode character (a CWI-2 byte is stored as
// CwiToUnicode returns it) and an attribute byte, background * 16 + foreground.
struct Cell {
  char32_t ch = U' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

inline std::uint8_t Attribute(int background, int foreground) {
  return static_cast<std::uint8_t>((background & 0x0F) * 16 + (foreground & 0x0F));
}

struct Console {
  int columns = kScreenColumns;
  int rows = kScreenRows;
  std::vector<Cell> video = std::vector<Cell>(kScreenColumns * kScreenRows);
  int cursorColumn = 1;  // 1 to columns
  int cursorRow = 1;     // 1 to rows
  int foreground = 7;
  int background = 0;
  // Bells written so far; the presenter rings the ones it has not rung yet.
  long bellCount = 0;
  // Set when the whole screen must be sent to the terminal again (a child
  // program has used it).
  bool fullRedraw = true;
  // Set by the presenter while the terminal is smaller than 80 x 25: it
  // then shows a note instead of the screen, and returns no key but Esc.
  bool windowTooSmall = false;
};

// Sets the screen to another size (at least 80 x 25): it is cleared in the
// current colours and the cursor put home. The caller draws it again.
void ResizeScreen(Console& console, int columns, int rows);

// Where the top-left cell of the 80 x 25 layout stands on the screen, as
// 0-based offsets: the layout centred on a larger screen, (0, 0) on one of
// 80 x 25. Boxes, dialogs and pick lists add it to their positions.
struct ScreenOffset {
  int column = 0;
  int row = 0;
};
ScreenOffset CentredOffset(const Console& console);

// Switches to colour text: clears the screen in light grey on black
// and puts the cursor home.
void SetTextMode(Console& console);
// Clears the screen in the current colours and puts the cursor home.
void ClearScreen(Console& console);
void GotoXY(Console& console, int column, int row);
void SetTextColours(Console& console, int foreground, int background);

// Writes CWI-2 bytes at the cursor in the current colours. CR returns to
// column 1, LF moves one row down, BEL rings the bell; every other byte is
// stored. Past the last column the cursor moves to the next row, and moving
// below the last row scrolls the screen up one row.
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

// The characters of one 0-based row, as CWI-2 bytes (one a column; a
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
// What the presenter shows for a cell's character: the code page's glyph
// for a control character, a blank for the glyph of 0x00, "?" for C1
// controls and formatting characters.
char32_t ScreenGlyph(char32_t ch);

}  // namespace tarnwick
