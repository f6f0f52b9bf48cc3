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

}  // namespace
}  // namespace tarnwick
