// Dialogs, message boxes and pick lists on a terminal larger than 80 x 25:
// each stands centred, as it stands on the 80 x 25 screen, and the pick
// list shows more rows.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "screen/boxes.h"
#include "screen/line_editor.h"
#include "screen/pick_list.h"
#include "screen/scripted_terminal.h"

namespace tarnwick {
namespace {

// The rows that are not blank, by their 0-based number.
std::map<int, std::string> ShownRows(const Console& console) {
  std::map<int, std::string> rows;
  for (int row = 0; row < console.rows; ++row) {
    if (const std::string text = ScreenRow(console, row); !text.empty()) rows[row] = text;
  }
  return rows;
}

std::string Pad(int blanks, std::string text) {
  return std::string(static_cast<std::size_t>(blanks), ' ') + text;
}

// The input dialog and a question box of the 80 x 25 layout, moved by half
// the extra columns and rows.
TEST(LargerScreen, GoldenScreensOfADialogAndAQuestion) {
  struct Case {
    int columns;
    int rows;
    int left;  // the first column of the dialog's box
    int top;   // its first row
  } cases[] = {{120, 40, 27, 17}, {200, 60, 67, 27}};
  for (const Case& c : cases) {
    ScriptedPlatform fake;
    ResizeScreen(fake.console(), c.columns, c.rows);
    fake.terminal.Queue({kEscKey});
    std::string text = "Savemail.txt";
    EXPECT_FALSE(InputDialog(fake.platform, "Save", "Filename:", 60, text));
    const std::map<int, std::string> dialog = {
        {c.top, Pad(c.left, "+============================== Save ============================+")},
        {c.top + 1,
         Pad(c.left, "|                                                                |")},
        {c.top + 2,
         Pad(c.left, "|  Filename:                                                     |")},
        {c.top + 3,
         Pad(c.left, "|  Savemail.txt                                                  |")},
        {c.top + 4,
         Pad(c.left, "|                                                                |")},
        {c.top + 5,
         Pad(c.left, "+================================================================+")},
    };
    EXPECT_EQ(ShownRows(fake.console()), dialog) << c.columns;
    EXPECT_EQ(fake.console().cursorColumn, c.left + 4);
    EXPECT_EQ(fake.console().cursorRow, c.top + 4);

    ScriptedPlatform other;
    ResizeScreen(other.console(), c.columns, c.rows);
    MessageBox(other.console(), "Do you want to quit? ", colour::kRed, colour::kWhite);
    const int boxLeft = c.left + 20;
    const std::map<int, std::string> question = {
        {c.top, Pad(boxLeft, "+=========================+")},
        {c.top + 1, Pad(boxLeft, "|                         |")},
        {c.top + 2, Pad(boxLeft, "|  Do you want to quit?   |")},
        {c.top + 3, Pad(boxLeft, "|                         |")},
        {c.top + 4, Pad(boxLeft, "+=========================+")},
    };
    EXPECT_EQ(ShownRows(other.console()), question) << c.columns;
  }
}

// A long pick list fills the height of the screen, two rows less, as 23
// rows fill the 80 x 25 screen; the box stands centred.
TEST(LargerScreen, GoldenScreensOfAPickList) {
  struct Case {
    int columns;
    int rows;
    int left;
  } cases[] = {{120, 40, 41}, {200, 60, 81}};
  for (const Case& c : cases) {
    ScriptedPlatform fake;
    ResizeScreen(fake.console(), c.columns, c.rows);
    PickTable table;
    for (int i = 0; i < 70; ++i) {
      table.PickColumn1.push_back("ROW" + std::to_string(i) + ".VUD");
      table.PickColumn2.push_back("Folder number " + std::to_string(i));
    }
    fake.terminal.Queue({kPgDn, kEscKey});
    PickList(fake.platform, table, 70, PickListKind::kFolder);
    const int shown = c.rows - 2;
    std::map<int, std::string> box = {
        {0, Pad(c.left, "+==============================+")},
        {c.rows - 1, Pad(c.left, "+==============================+")},
    };
    // PgDn moves the highlight by the rows shown, and the window as far as
    // the list's end lets it.
    const int first = 70 - shown;
    for (int line = 0; line < shown; ++line) {
      const std::string number = std::to_string(first + line);
      std::string row = "|  ROW" + number + ".VUD" + std::string(number.size() == 1 ? 3 : 2, ' ') +
                        "Folder number " + number;
      row.resize(31, ' ');
      box[line + 1] = Pad(c.left, row + "|");
    }
    EXPECT_EQ(ShownRows(fake.console()), box) << c.columns;
    const int highlighted = shown - first + 1;
    EXPECT_EQ(CellAt(fake.console(), c.left + 2, highlighted).attr, 0x0F);  // black
    EXPECT_EQ(CellAt(fake.console(), c.left + 2, highlighted + 1).attr, 0x3F);
  }
}

}  // namespace
}  // namespace tarnwick
