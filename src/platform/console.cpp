/*
 * Draws into an in-memory array of cells stored row after row. Text written at the cursor goes
 * through WriteText, which takes the current colours and wraps and scrolls, while StoreCell
 * bypasses cursor and colours. Cursor positions count from 1 and cell positions from 0, so
 * WriteText subtracts 1 from both.
 */
#include "platform/console.h"

#include <algorithm>

namespace tarnwick {
namespace {

// Does no range check, so callers must pass a 0-based position on the screen; column 5, row 2 is
// index 165.
Cell& CellRef(Console& console, int column, int row) {
  return console.video[static_cast<std::size_t>(row * kScreenColumns + column)];
}

void ScrollUp(Console& console) {
  // The ranges overlap; copying forwards is sound because the destination starts before the
  // source.
  std::copy(console.video.begin() + kScreenColumns, console.video.end(), console.video.begin());
  const Cell blank{' ', Attribute(console.background, console.foreground)};
  std::fill(console.video.end() - kScreenColumns, console.video.end(), blank);
}

void NextRow(Console& console) {
  if (console.cursorRow < kScreenRows) {
    ++console.cursorRow;
  } else {
    // The cursor stays on row 25 while the text moves up beneath it.
    ScrollUp(console);
  }
}

}  // namespace

void SetTextMode(Console& console) {
  // The colours must be set first, since ClearScreen fills with them.
  console.foreground = 7;
  console.background = 0;
  ClearScreen(console);
}

void ClearScreen(Console& console) {
  console.video.fill(Cell{' ', Attribute(console.background, console.foreground)});
  console.cursorColumn = 1;
  console.cursorRow = 1;
}

void GotoXY(Console& console, int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  console.cursorColumn = column;
  console.cursorRow = row;
}

void SetTextColours(Console& console, int foreground, int background) {
  console.foreground = foreground & 0x0F;
  // Three bits are kept, so background 9 becomes 1.
  console.background = background & 0x07;
}

void WriteText(Console& console, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (byte) {
      case 0x07:
        ++console.bellCount;
        break;
      case 0x0D:
        console.cursorColumn = 1;
        break;
      case 0x0A:
        NextRow(console);
        break;
      default:
        CellRef(console, console.cursorColumn - 1, console.cursorRow - 1) =
            Cell{byte, Attribute(console.background, console.foreground)};
        // Wraps at once, so a character written at column 80 of row 25 scrolls the screen;
        // StoreCell can fill that corner without scrolling.
        if (++console.cursorColumn > kScreenColumns) {
          console.cursorColumn = 1;
          NextRow(console);
        }
    }
  }
}

void StoreCell(Console& console, int column, int row, std::uint8_t ch, std::uint8_t attr) {
  if (column < 0 || column >= kScreenColumns || row < 0 || row >= kScreenRows) return;
  CellRef(console, column, row) = Cell{ch, attr};
}

const Cell& CellAt(const Console& console, int column, int row) {
  return console.video[static_cast<std::size_t>(row * kScreenColumns + column)];
}

std::string RowBytes(const Console& console, int row) {
  std::string bytes;
  bytes.reserve(kScreenColumns);
  for (int column = 0; column < kScreenColumns; ++column) {
    bytes.push_back(static_cast<char>(CellAt(console, column, row).ch));
  }
  return bytes;
}

}  // namespace tarnwick
