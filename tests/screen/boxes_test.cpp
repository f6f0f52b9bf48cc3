/*
 * Checks where message boxes and plain frames land on an 80 x 25 text screen by drawing into a
 * Console and reading its cells back. One table of texts fixes the expected edges and text
 * columns, measured through Extent. Two further tests cover a negative top, zero width, the cursor
 * left behind and boxes too large for the screen.
 */
#include "screen/boxes.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/console.h"

namespace tarnwick {
namespace {

// The 0-based columns where a row holds non-blank cells, as [first, last].
std::pair<int, int> Extent(const Console& console, int row) {
  // Stays -1 when the row is blank, so {-1, -1} means that no box touches it.
  int first = -1;
  int last = -1;
  for (int column = 0; column < kScreenColumns; ++column) {
    // A space in another colour counts too, so the box's filled interior is part of the extent.
    if (CellAt(console, column, row).ch != ' ' || CellAt(console, column, row).attr != 0x07) {
      if (first < 0) first = column;
      last = column;
    }
  }
  return {first, last};
}

TEST(MessageBoxGeometry, BoxesSitWhereTheirTextsPutThem) {
  // Width is the longer text plus 6: 20 characters take 26 columns, 28 to 53, with the text 3
  // columns in, at 31. A second text adds two rows, moving the last from 14 to 16.
  struct Case {
    const char* what;
    std::string text1;
    std::string text2;  // empty: a one-line box
    int firstColumn, lastColumn, lastRow, textColumn;
  } cases[] = {
      {"20 characters", std::string(20, 'x'), "", 28, 53, 14, 31},
      {"empty text", "", "", 38, 43, 14, 41},
      {"two lines sized for the longer", std::string(10, 'a'), std::string(30, 'b'), 23, 58, 16,
       26},
  };
  for (const Case& c : cases) {
    Console console;
    SetTextMode(console);
    if (c.text2.empty() && c.text1.size() != 10) {
      MessageBox(console, c.text1, colour::kRed, colour::kWhite);
    } else {
      MessageBox2(console, c.text1, c.text2, colour::kRed, colour::kWhite);
    }
    EXPECT_EQ(Extent(console, 9), std::make_pair(-1, -1)) << c.what;
    EXPECT_EQ(Extent(console, 10), std::make_pair(c.firstColumn, c.lastColumn)) << c.what;
    EXPECT_EQ(Extent(console, c.lastRow), std::make_pair(c.firstColumn, c.lastColumn)) << c.what;
    EXPECT_EQ(Extent(console, c.lastRow + 1), std::make_pair(-1, -1)) << c.what;
    EXPECT_EQ(CellAt(console, c.firstColumn, 10).ch, U'╔') << c.what;
    EXPECT_EQ(CellAt(console, c.lastColumn, c.lastRow).ch, U'╝') << c.what;
    EXPECT_EQ(CellAt(console, c.firstColumn, 12).attr, 0x4F) << c.what;  // white on red
    if (!c.text1.empty()) {
      EXPECT_EQ(CellAt(console, c.textColumn, 12).ch,
                CwiToUnicode(static_cast<std::uint8_t>(c.text1[0])))
          << c.what;
      EXPECT_EQ(CellAt(console, c.textColumn - 1, 12).ch, ' ') << c.what;
    }
    if (!c.text2.empty()) {
      // The second text starts at the same column as the first.
      EXPECT_EQ(CellAt(console, c.textColumn, 14).ch, 'b') << c.what;
      EXPECT_EQ(CellAt(console, c.textColumn - 1, 14).ch, ' ') << c.what;
    }
  }
}

TEST(DrawBox, FramesAndCursor) {
  Console console;
  SetTextMode(console);
  DrawBox(console, 5, -3, 0, 1, colour::kCyan, colour::kYellow);
  // A negative top is taken as 0; innerWidth 0 produces two columns of frame.
  EXPECT_EQ(RowBytes(console, 0).substr(5, 3), std::string("\xC9\xBB "));
  EXPECT_EQ(RowBytes(console, 1).substr(5, 3), std::string("\xBA\xBA "));
  EXPECT_EQ(RowBytes(console, 2).substr(5, 3), std::string("\xC8\xBC "));
  EXPECT_EQ(CellAt(console, 5, 0).attr, 0x3E);
  // The offsets are 4 from the left edge and 3 from the top; counted from 1, that is where a
  // message box puts its text.
  EXPECT_EQ(console.cursorColumn, 9);
  EXPECT_EQ(console.cursorRow, 3);
  EXPECT_EQ(console.foreground, colour::kYellow);
  EXPECT_EQ(console.background, colour::kCyan);
}

TEST(DrawBox, NothingOutsideTheScreen) {
  Console console;
  SetTextMode(console);
  // Unclipped, the frame would cover columns 70 to 101 and rows 20 to 31.
  DrawBox(console, 70, 20, 30, 10, colour::kBlue, colour::kWhite);  // runs past both edges
  MessageBox(console, std::string(120, 'x'), colour::kRed, colour::kWhite);
  EXPECT_EQ(CellAt(console, 70, 20).ch, U'╔');
  // Still the top edge, not a corner: the box is cut off, not narrowed to fit.
  EXPECT_EQ(CellAt(console, 79, 20).ch, U'═');
  EXPECT_EQ(console.video.size(), 2000u);
}

}  // namespace
}  // namespace tarnwick
