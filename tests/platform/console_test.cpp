#include "platform/console.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarnwick
