/*
 * Draws characters into the console's cell grid and reads them back. WriteText and WriteUtf8 turn
 * bytes into characters, place them through PutCell or PutCharacter at the 1-based cursor and
 * advance it with NextColumn, which wraps and scrolls through NextRow. StoreCell and
 * StoreCharacter use the same two helpers at 0-based positions and leave the cursor alone. Screen
 * state lives in the Console passed in, whose video vector must hold columns * rows cells.
 * CharacterCells decides how many cells a character takes, for drawing as for measuring.
 */
#include "platform/console.h"

#include <algorithm>
#include <array>

#include "platform/codepage.h"
#include "platform/unicode_tables.h"

namespace tarnwick {
namespace {

// Column and row are 0-based and not checked: the public functions test them first, or pass the
// cursor less 1.
Cell& CellRef(Console& console, int column, int row) {
  return console.video[static_cast<std::size_t>(row) * static_cast<std::size_t>(console.columns) +
                       static_cast<std::size_t>(column)];
}

// The ranges must be sorted and must not overlap. The search finds the first range that starts
// after ch, so only the one before it can hold ch: with 10-20 and 30-40, 25 stops at the second
// range, and the first ends at 20, so the answer is false.
bool InRanges(const CodeRange* ranges, std::size_t count, char32_t ch) {
  const CodeRange* end = ranges + count;
  const CodeRange* found = std::upper_bound(
      ranges, end, ch, [](char32_t c, const CodeRange& range) { return c < range.first; });
  return found != ranges && ch <= (found - 1)->last;
}

// Marks that turn the direction of the text around: shown, they could make
// a sender's name read as something else.
bool IsDirectionControl(char32_t ch) {
  return ch == 0x061C || ch == 0x200E || ch == 0x200F || (ch >= 0x202A && ch <= 0x202E) ||
         (ch >= 0x2066 && ch <= 0x2069);
}

// Takes in DEL (0x7F) as well as 0x80 to 0x9F.
bool IsC1Control(char32_t ch) {
  return ch >= 0x7F && ch <= 0x9F;
}

// One cell written over: a character two cells wide that it cuts in two
// leaves a blank in its other half.
void PutCell(Console& console, int column, int row, char32_t ch, std::uint8_t attr) {
  Cell& cell = CellRef(console, column, row);
  // Both neighbours are checked before the cell is overwritten, while it still tells which half it
  // was. A blanked half keeps its own attribute.
  if (cell.ch == kRightHalf && column > 0) CellRef(console, column - 1, row).ch = U' ';
  if (column + 1 < console.columns && CellRef(console, column + 1, row).ch == kRightHalf) {
    CellRef(console, column + 1, row).ch = U' ';
  }
  cell = Cell{ch, attr};
}

void PutCharacter(Console& console, int column, int row, char32_t ch, std::uint8_t attr) {
  if (CharacterCells(ch) < 2) {
    PutCell(console, column, row, ch, attr);
    return;
  }
  if (column + 1 >= console.columns) {
    PutCell(console, column, row, U' ', attr);  // half a character is not shown
    return;
  }
  // The left half must go first. PutCell blanks a right half found in the next column, so writing
  // the halves the other way round would erase the one just stored.
  PutCell(console, column, row, ch, attr);
  PutCell(console, column + 1, row, kRightHalf, attr);
}

void ScrollUp(Console& console) {
  // The rows move towards the front, so a forward copy is correct although source and destination
  // overlap.
  std::copy(console.video.begin() + console.columns, console.video.end(), console.video.begin());
  const Cell blank{U' ', Attribute(console.background, console.foreground)};
  std::fill(console.video.end() - console.columns, console.video.end(), blank);
}

// On the last row the cursor stays where it is and the text moves up instead.
void NextRow(Console& console) {
  if (console.cursorRow < console.rows) {
    ++console.cursorRow;
  } else {
    ScrollUp(console);
  }
}

}  // namespace

void SetTextMode(Console& console) {
  console.foreground = 7;
  console.background = 0;
  ClearScreen(console);
}

void ClearScreen(Console& console) {
  std::fill(console.video.begin(), console.video.end(),
            Cell{U' ', Attribute(console.background, console.foreground)});
  console.cursorColumn = 1;
  console.cursorRow = 1;
}

void ResizeScreen(Console& console, int columns, int rows) {
  console.columns = std::max(columns, kScreenColumns);
  console.rows = std::max(rows, kScreenRows);
  // The grid must have its new size before ClearScreen fills it. The old contents are dropped, not
  // rearranged.
  console.video.assign(
      static_cast<std::size_t>(console.columns) * static_cast<std::size_t>(console.rows), Cell{});
  ClearScreen(console);
  console.fullRedraw = true;
}

ScreenOffset CentredOffset(const Console& console) {
  // An odd remainder rounds down: 101 x 30 gives (10, 2).
  return {(console.columns - kScreenColumns) / 2, (console.rows - kScreenRows) / 2};
}

void GotoXY(Console& console, int column, int row) {
  // A position outside the screen is ignored as a whole: neither coordinate changes, and nothing
  // is clamped.
  if (column < 1 || column > console.columns || row < 1 || row > console.rows) return;
  console.cursorColumn = column;
  console.cursorRow = row;
}

void SetTextColours(Console& console, int foreground, int background) {
  console.foreground = foreground & 0x0F;
  // The background keeps three bits, so 9 becomes 1, while the foreground keeps all 16 colours.
  console.background = background & 0x07;
}

namespace {

void NextColumn(Console& console) {
  // The wrap comes as soon as the last column is filled, so the cursor is again a valid cell for
  // the next write. Filling the bottom right cell therefore scrolls at once.
  if (++console.cursorColumn > console.columns) {
    console.cursorColumn = 1;
    NextRow(console);
  }
}

// The byte acts (bell, carriage return, line feed) instead of being shown.
bool ActOnControl(Console& console, std::uint8_t byte) {
  switch (byte) {
    case 0x07:
      ++console.bellCount;
      return true;
    case 0x0D:
      console.cursorColumn = 1;
      return true;
    case 0x0A:
      NextRow(console);
      return true;
    default:
      return false;
  }
}

void WriteCharacterAtCursor(Console& console, char32_t ch) {
  const std::uint8_t attr = Attribute(console.background, console.foreground);
  // Moving on before the write keeps PutCharacter from replacing the character with a blank in the
  // last column.
  if (CharacterCells(ch) == 2 && console.cursorColumn == console.columns) {
    console.cursorColumn = 1;
    NextRow(console);
  }
  PutCharacter(console, console.cursorColumn - 1, console.cursorRow - 1, ch, attr);
  if (CharacterCells(ch) == 2) NextColumn(console);
  NextColumn(console);
}

// A mark without a width joins the character the cursor has just passed,
// when the two make one; otherwise it is not shown.
void JoinMark(Console& console, char32_t mark) {
  // Column 1 has no cell to its left; the index below would reach into the row above or, in row 1,
  // before the grid.
  if (console.cursorColumn < 2) return;
  Cell& before = CellRef(console, console.cursorColumn - 2, console.cursorRow - 1);
  if (const char32_t composed = ComposedCharacter(before.ch, mark)) before.ch = composed;
}

// The characters of the code page: every one takes one cell.
std::array<char32_t, 256> CodePageCharacters() {
  std::array<char32_t, 256> characters{};
  // The counter is an int because an 8-bit one would go from 255 back to 0 and never end the loop.
  for (int byte = 0; byte < 256; ++byte) {
    characters[static_cast<std::size_t>(byte)] = CwiToUnicode(static_cast<std::uint8_t>(byte));
  }
  return characters;
}

const std::array<char32_t, 256>& CodePage() {
  static const std::array<char32_t, 256> characters = CodePageCharacters();
  return characters;
}

}  // namespace

// Code page text is most of what the screen shows, and each of its
// characters takes one cell: no width is looked up.
void WriteText(Console& console, std::string_view bytes) {
  const std::array<char32_t, 256>& characters = CodePage();
  const std::uint8_t attr = Attribute(console.background, console.foreground);
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (ActOnControl(console, byte)) continue;
    PutCell(console, console.cursorColumn - 1, console.cursorRow - 1, characters[byte], attr);
    NextColumn(console);
  }
}

void WriteUtf8(Console& console, std::string_view utf8) {
  const std::uint8_t attr = Attribute(console.background, console.foreground);
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const auto first = static_cast<std::uint8_t>(utf8[pos]);
    if (first >= 0x20 && first < 0x7F) {  // ASCII, most of every text
      PutCell(console, console.cursorColumn - 1, console.cursorRow - 1, first, attr);
      NextColumn(console);
      ++pos;
      continue;
    }
    char32_t ch = 0;
    if (!ReadUtf8(utf8, pos, ch)) {
      // ReadUtf8 leaves pos unchanged when it fails, so stepping over one byte here is what keeps
      // the loop moving.
      ch = CwiToUnicode(static_cast<std::uint8_t>(utf8[pos++]));
    } else if (ch < 0x20) {
      if (ActOnControl(console, static_cast<std::uint8_t>(ch))) continue;
      ch = CwiToUnicode(static_cast<std::uint8_t>(ch));
    } else if (IsC1Control(ch) || IsDirectionControl(ch)) {
      // Tested before the width, so that such a mark shows as "?" even if the width table gives it
      // no cells.
      ch = U'?';
    } else if (CharacterCells(ch) == 0) {
      JoinMark(console, ch);
      continue;
    }
    WriteCharacterAtCursor(console, ch);
  }
}

void StoreCell(Console& console, int column, int row, std::uint8_t ch, std::uint8_t attr) {
  if (column < 0 || column >= console.columns || row < 0 || row >= console.rows) return;
  // No byte acts here: 0x0A or 0x07 is stored in the cell like any other.
  PutCell(console, column, row, CodePage()[ch], attr);
}

void StoreCharacter(Console& console, int column, int row, char32_t ch, std::uint8_t attr) {
  if (column < 0 || column >= console.columns || row < 0 || row >= console.rows) return;
  PutCharacter(console, column, row, ch, attr);
}

// The position is not checked. The reference points into the video vector and must not be kept
// across ResizeScreen.
const Cell& CellAt(const Console& console, int column, int row) {
  return console.video[static_cast<std::size_t>(row) * static_cast<std::size_t>(console.columns) +
                       static_cast<std::size_t>(column)];
}

std::string RowBytes(const Console& console, int row) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(console.columns));
  for (int column = 0; column < console.columns; ++column) {
    const char32_t ch = CellAt(console, column, row).ch;
    std::uint8_t byte = '?';
    if (ch == kRightHalf) {
      byte = ' ';
    } else if (!UnicodeToCwi(ch, byte)) {
      // Set again because UnicodeToCwi is handed byte to write to, and its value after a failure
      // is not relied on.
      byte = '?';
    }
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

std::string RowText(const Console& console, int row) {
  std::string text;
  for (int column = 0; column < console.columns; ++column) {
    const char32_t ch = CellAt(console, column, row).ch;
    // A row with wide characters yields fewer characters than columns: one of them in 80 columns
    // gives 79.
    if (ch != kRightHalf) AppendUtf8(text, ch);
  }
  return text;
}

// --- Characters on the screen ----------------------------------------------------

int CharacterCells(char32_t ch) {
  // The combining marks begin at U+0300, so nothing below needs a table search.
  if (ch < 0x300) return 1;  // the Latin scripts, fast
  if (InRanges(kZeroWidthRanges, kZeroWidthRangesCount, ch)) return 0;
  return InRanges(kWideRanges, kWideRangesCount, ch) ? 2 : 1;
}

char32_t ComposedCharacter(char32_t base, char32_t mark) {
  const Composition* end = kCompositions + kCompositionsCount;
  // The table must be sorted by base, then by mark. The search stops at the first entry not below
  // the pair, which may be another pair, hence the check of both fields afterwards.
  const Composition* found =
      std::lower_bound(kCompositions, end, Composition{base, mark, 0},
                       [](const Composition& a, const Composition& b) {
                         return a.base != b.base ? a.base < b.base : a.mark < b.mark;
                       });
  return found != end && found->base == base && found->mark == mark ? found->composed : 0;
}

int TextCells(std::string_view utf8) {
  int cells = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t ch = 0;
    if (!ReadUtf8(utf8, pos, ch)) {
      ++pos;
      ++cells;
      continue;
    }
    // Follows WriteUtf8: a control or direction mark counts as the "?" shown for it. A letter, a
    // wide character and a combining mark make 1 + 2 + 0 = 3.
    cells += IsC1Control(ch) || IsDirectionControl(ch) ? 1 : CharacterCells(ch);
  }
  return cells;
}

char32_t ScreenGlyph(char32_t ch) {
  if (ch < 0x20) return CwiScreenGlyph(static_cast<std::uint8_t>(ch));
  if (ch == 0x2400) return U' ';  // the glyph of 0x00, which DOS shows blank
  if (IsC1Control(ch) || IsDirectionControl(ch) || ch > 0x10FFFF) return U'?';
  // StoreCharacter can put a character without width in a cell of its own; a visible "?" keeps the
  // columns after it in place.
  if (CharacterCells(ch) == 0) return U'?';
  return ch;
}

}  // namespace tarnwick
