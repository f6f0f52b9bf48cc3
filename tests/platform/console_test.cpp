#include "platform/console.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwick {
namespace {

TEST(Console, TextWrapsAfterColumn80) {
  Console console;
  SetTextMode(console);
  GotoXY(console, 79, 3);
  WriteText(console, "abc");
  EXPECT_EQ(CellAt(console, 78, 2).ch, 'a');
  EXPECT_EQ(CellAt(console, 79, 2).ch, 'b');
  EXPECT_EQ(CellAt(console, 0, 3).ch, 'c');
  EXPECT_EQ(console.cursorColumn, 2);
  EXPECT_EQ(console.cursorRow, 4);
}

TEST(Console, WritingPastTheLastCellScrolls) {
  Console console;
  SetTextMode(console);
  GotoXY(console, 1, 1);
  WriteText(console, "top");
  GotoXY(console, 1, 25);
  WriteText(console, std::string(79, 'x'));  // 79 characters: no scroll
  EXPECT_EQ(CellAt(console, 0, 0).ch, 't');
  EXPECT_EQ(console.cursorColumn, 80);
  SetTextColours(console, 15, 1);
  WriteText(console, "y");  // the last cell: the screen moves up one row
  EXPECT_EQ(CellAt(console, 0, 0).ch, ' ');
  EXPECT_EQ(CellAt(console, 79, 23).ch, 'y');
  EXPECT_EQ(CellAt(console, 0, 24).attr, 0x1F);  // the new row in the current colours
  EXPECT_EQ(console.cursorRow, 25);
  EXPECT_EQ(console.cursorColumn, 1);
}

// A screen of the terminal's size: text wraps at its own last column and
// scrolls at its own last row; the layout of 80 x 25 is centred on it; a
// size below 80 x 25 is taken as 80 x 25.
TEST(Console, AScreenOfAnotherSize) {
  Console console;
  SetTextColours(console, 15, 1);
  ResizeScreen(console, 120, 40);
  EXPECT_EQ(console.video.size(), 120u * 40u);
  EXPECT_EQ(CellAt(console, 119, 39).attr, 0x1F);  // cleared in the current colours
  EXPECT_EQ(console.cursorRow, 1);
  GotoXY(console, 118, 40);
  WriteText(console, "ab");  // up to the last cell: no scroll yet
  EXPECT_EQ(CellAt(console, 118, 39).ch, 'b');
  EXPECT_EQ(console.cursorColumn, 120);
  WriteText(console, "c");  // the last cell: the screen moves up one row
  EXPECT_EQ(CellAt(console, 117, 38).ch, 'a');
  EXPECT_EQ(CellAt(console, 119, 38).ch, 'c');
  EXPECT_EQ(console.cursorRow, 40);
  EXPECT_EQ(console.cursorColumn, 1);
  GotoXY(console, 121, 1);  // outside: the cursor stays
  EXPECT_EQ(console.cursorRow, 40);
  StoreCell(console, 120, 0, 'x', 0x07);  // outside: nothing stored
  EXPECT_EQ(CellAt(console, 0, 1).ch, ' ');

  struct Case {
    int columns, rows;
    int offsetColumn, offsetRow;
  } cases[] = {{80, 25, 0, 0}, {120, 40, 20, 7}, {200, 60, 60, 17}, {81, 26, 0, 0}, {60, 15, 0, 0}};
  for (const Case& c : cases) {
    ResizeScreen(console, c.columns, c.rows);
    EXPECT_EQ(console.columns, std::max(c.columns, 80));
    EXPECT_EQ(console.rows, std::max(c.rows, 25));
    EXPECT_EQ(CentredOffset(console).column, c.offsetColumn) << c.columns;
    EXPECT_EQ(CentredOffset(console).row, c.offsetRow) << c.rows;
  }
}

TEST(Console, ControlCharacters) {
  Console console;
  SetTextMode(console);
  GotoXY(console, 10, 25);
  WriteText(console, "ab\rc\a");
  EXPECT_EQ(RowBytes(console, 24).substr(0, 12), "c        ab ");
  EXPECT_EQ(console.bellCount, 1);
  WriteText(console, "\n");  // a line feed on row 25 scrolls
  EXPECT_EQ(CellAt(console, 0, 23).ch, 'c');
  EXPECT_EQ(console.cursorColumn, 2);
  SetTextColours(console, 14, 4);
  SetTextMode(console);  // clears in light grey on black
  EXPECT_EQ(CellAt(console, 0, 23), (Cell{' ', 0x07}));
}

// UTF-8 text: every character in its cells, a wide one in two (the cell
// after it its right half), a combining mark joined to its letter, marks
// that turn the text's direction and C1 controls shown as "?", a byte that
// is not UTF-8 as its code page character.
TEST(Console, Utf8TextKeepsEveryCharacter) {
  struct {
    const char* what;
    std::string text;
    std::string row;  // RowText of the first 20 cells, blanks cut
    int cursorColumn;
  } cases[] = {
      {"Polish, the euro, quotes", "Zażółć – 5 € „ő”", "Zażółć – 5 € „ő”", 17},
      {"Cyrillic", "Привет", "Привет", 7},
      {"two cells each", "管理.doc", "管理.doc", 9},
      {"a combining acute joins its e", "Jelente\xcc\x81s", "Jelentés", 9},
      {"a mark that joins nothing is not shown", "x\xcc\xb8y", "xy", 3},
      {"direction marks and C1 controls",
       "a\xe2\x80\xae"
       "b\xc2\x85"
       "c",
       "a?b?c", 6},
      {"a byte that is not UTF-8", "\x82t", "ét", 3},
  };
  for (const auto& c : cases) {
    Console console;
    SetTextMode(console);
    WriteUtf8(console, c.text);
    std::string row = RowText(console, 0).substr(0, 60);
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(row, c.row) << c.what;
    EXPECT_EQ(console.cursorColumn, c.cursorColumn) << c.what;
  }
}

TEST(Console, WideCharactersKeepTheColumns) {
  Console console;
  SetTextMode(console);
  GotoXY(console, 80, 1);
  WriteUtf8(console, "管");  // does not fit in the last cell: goes to the next row
  EXPECT_EQ(CellAt(console, 79, 0).ch, U' ');
  EXPECT_EQ(CellAt(console, 0, 1).ch, U'管');
  EXPECT_EQ(CellAt(console, 1, 1).ch, kRightHalf);
  EXPECT_EQ(console.cursorColumn, 3);
  EXPECT_EQ(RowBytes(console, 1).substr(0, 3), "?  ");
  // Writing over either half leaves a blank in the other.
  StoreCell(console, 1, 1, 'x', 0x07);
  EXPECT_EQ(RowText(console, 1).substr(0, 2), " x");
  StoreCharacter(console, 5, 1, U'理', 0x07);
  StoreCell(console, 5, 1, 'y', 0x07);
  EXPECT_EQ(RowText(console, 1).substr(0, 7), " x   y ");
  EXPECT_EQ(TextCells("Zażółć 管理"), 11);
}

}  // namespace
}  // namespace tarnwick
