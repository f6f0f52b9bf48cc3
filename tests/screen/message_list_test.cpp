/*
 * Draws the message list into an in-memory Console with DrawMessageList and compares the frames,
 * texts, colours and cursor with expected screens. A test sets up the rows, a ListView for cursor,
 * scroll position and toggles, and the ListCounters for the header figures; the drawing then
 * fetches the rows it shows by position through MessageRows, here served from a vector. No keys
 * are involved, and the checks read what the drawing leaves in the console, so each test or table
 * row starts with a new one.
 */
#include "screen/message_list.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/codepage.h"
#include "screen/boxes.h"

namespace tarnwick {
namespace {

// Serves fixed rows and records each request. A position outside the vector makes at throw, so a
// test also fails when the drawing asks for a row beyond those it was given.
class VectorRows final : public MessageRows {
 public:
  explicit VectorRows(std::vector<MessageRow> rows) : rows_(std::move(rows)) {}
  MessageRow Row(std::int32_t position) override {
    asked.push_back(position);
    return rows_.at(static_cast<std::size_t>(position));
  }
  std::vector<std::int32_t> asked;

 private:
  std::vector<MessageRow> rows_;
};

// The result is UTF-8, where a frame character takes three bytes, so offsets into it are bytes and
// not screen columns. Blanks at the end of the row are kept.
std::string Row(const Console& console, int row) {
  return CwiToUtf8(RowBytes(console, row));
}

MessageRow Message(std::string names, std::string subject, std::int32_t size,
                   std::uint8_t status = 0, char mark = ' ') {
  MessageRow row;
  row.names = std::move(names);
  row.subject = std::move(subject);
  row.size = size;
  row.status = status;
  row.mark = mark;
  return row;
}

// Guards the whole layout: frames, header figures, rows, help line.
TEST(DrawMessageList, GoldenScreenOfThreeMessages) {
  Console console;
  SetTextMode(console);
  VectorRows rows({Message("Anna Kovacs", "Welcome", 1234, 1),
                   Message("Peter Nagy", "Minutes", 123456, 3, '*'),
                   Message("Bob", "Plans", 99999)});
  rows.asked.clear();
  ListView view;
  // Counts from 0: this is the second message, shown as 2 in the header and highlighted on screen
  // row 3 + 1 = 4.
  view.ListCursor = 1;
  ListCounters counters;
  counters.SelectedCount = 2;
  // The header shows this size while ShowBodySize is left at its default; with it off,
  // SelectedSize takes its place.
  counters.SelectedBodySize = 4567;
  counters.DeletedCount = 12;
  DrawMessageList(console, view, counters, 3, rows);

  EXPECT_EQ(Row(console, 0),
            "┌───12────────────────────┬────────┬──────────┬──────────────────┬─────────────┐");
  EXPECT_EQ(Row(console, 1),
            "│   From:  (name)         │ Size:  │ Subject: │       4567     2 │    2 /    3 │");
  EXPECT_EQ(Row(console, 2),
            "├─────────────────────────┼────────┼──────────┴──────────────────┴─────────────┤");
  EXPECT_EQ(Row(console, 3),
            "│Anna Kovacs              │r   1234│Welcome                                    │");
  EXPECT_EQ(Row(console, 4),
            "│Peter Nagy               │√* 123 k│Minutes                                    │");
  EXPECT_EQ(Row(console, 5),
            "│Bob                      │   99999│Plans                                      │");
  for (int row = 6; row <= 22; ++row) {
    EXPECT_EQ(Row(console, row),
              "│                         │        │                                           │");
  }
  EXPECT_EQ(Row(console, 23),
            "└─────────────────────────┴────────┴───────────────────────────────────────────┘");
  EXPECT_EQ(Row(console, 24),
            "F1-About F2-Save F3-Address F4-Edit F5-Copy F6-Move F7-Search F8-Delete F10=ChF ");
  EXPECT_EQ(rows.asked, (std::vector<std::int32_t>{0, 1, 2}));  // only the shown rows

  // Colours: frames light cyan on blue, the count yellow, the cursor row
  // black on cyan, the help line and the deleted count white on blue.
  EXPECT_EQ(CellAt(console, 0, 0).attr, 0x1B);
  EXPECT_EQ(CellAt(console, 4, 0).attr, 0x1F);
  EXPECT_EQ(CellAt(console, 63, 1).attr, 0x1E);
  EXPECT_EQ(CellAt(console, 64, 1).attr, 0x1B);
  EXPECT_EQ(CellAt(console, 0, 3).attr, 0x1B);
  EXPECT_EQ(CellAt(console, 0, 4).attr, 0x30);
  EXPECT_EQ(CellAt(console, 79, 4).attr, 0x30);
  EXPECT_EQ(CellAt(console, 10, 10).attr, 0x1B);
  EXPECT_EQ(CellAt(console, 0, 24).attr, 0x1F);
  EXPECT_EQ(console.cursorRow, 1);
  // The deleted count 12 starts in column 5 counted from 1, so the cursor stands right after it at
  // 7.
  EXPECT_EQ(console.cursorColumn, 7);
}

TEST(DrawMessageList, SizeColumn) {
  struct Case {
    std::int32_t size;
    const char* shown;
  } cases[] = {
      {0, "     0│"},          {99999, " 99999│"},  {100000, " 100 k│"},  {123456, " 123 k│"},
      {123500, " 124 k│"},     {124500, " 124 k│"}, {9999499, "9999 k│"}, {9999500, "  10 M│"},
      {2147483647, "2147 M│"}, {-5, "    -5│"},     {-99999, "-99999│"},  {-100000, "  ????│"},
  };
  for (const Case& c : cases) {
    Console console;
    VectorRows rows({Message("x", "y", c.size)});
    DrawMessageList(console, ListView{}, ListCounters{}, 1, rows);
    // The search from byte 3 skips the first frame character and finds the one before the size
    // column. Adding 5 passes its three bytes and the cells for status and mark; the 9 bytes taken
    // are six cells of size and the three bytes of the next frame character.
    EXPECT_EQ(Row(console, 3).substr(Row(console, 3).find("│", 3) + 5, 7 + 2), c.shown) << c.size;
  }
}

TEST(DrawMessageList, ViewTogglesAndColours) {
  Console console;
  MessageRow selected = Message("Selected Sender", "A subject", 10);
  selected.selected = true;
  MessageRow deleted = Message("Deleted Sender", "Another", 10);
  deleted.deleted = true;
  deleted.selected = true;
  VectorRows rows({selected, deleted, Message("abcd", "abc", 10)});
  ListView view;
  // Counts from 1: column 5 leaves out the first four letters, so "Selected Sender" starts with
  // "cted".
  view.ListColumn = 5;
  view.ShowRecipients = true;
  view.ShowAddresses = true;
  view.ListCursor = 0;
  DrawMessageList(console, view, ListCounters{}, 3, rows);
  EXPECT_EQ(Row(console, 1).rfind("│   To:    (email)        │", 0), 0u);
  EXPECT_EQ(Row(console, 3).rfind("│cted Sender              │", 0), 0u);
  EXPECT_EQ(Row(console, 5).find("│                         │"), 0u);  // shorter than column 5
  EXPECT_EQ(CellAt(console, 1, 3).attr, 0x3E);  // selected on the cursor row: yellow on cyan
  EXPECT_EQ(CellAt(console, 1, 4).attr, 0x16);  // deleted wins over selected: brown on blue
}

TEST(DrawMessageList, EmptyListAndHugeCounts) {
  Console console;
  VectorRows rows({});
  ListCounters counters;
  counters.SelectedCount = 1234567;
  // Too large for 32 bits. In thousands it is rounded, 12345678.901 to 12345679k, and the count
  // 1234567 becomes 1235k.
  counters.SelectedSize = 12345678901;
  ListView view;
  view.ShowBodySize = false;
  // The position is the cursor plus one even without messages, which gives 1 / 0. Row must not be
  // called at a count of 0, since there is no row to return.
  DrawMessageList(console, view, counters, 0, rows);
  // Numbers too wide for their fields are shown in thousands; the rows keep 80 columns.
  EXPECT_EQ(Row(console, 1),
            "│   From:  (name)         │ Size:  │ Subject: │  12345679k 1235k │    1 /    0 │");
  EXPECT_EQ(Row(console, 3),
            "│                         │        │                                           │");
  EXPECT_TRUE(rows.asked.empty());
}

// The top frame counts the mail that arrived since the last key, above the
// cursor position, with the deleted count left where it is.
TEST(DrawMessageList, ArrivalNoteOnTheTopFrame) {
  struct Case {
    // The segment has 13 cells between its corners. The number 99999, the word and the blanks
    // around them take 11 and leave one frame cell on each side, so five digits are the most it
    // can show.
    std::int32_t arrived;
    const char* top;
  } cases[] = {
      {0, "┌───2─────────────────────┬────────┬──────────┬──────────────────┬─────────────┐"},
      {3, "┌───2─────────────────────┬────────┬──────────┬──────────────────┬─ 3 new ─────┐"},
      // More than the segment holds is cut to the most it shows.
      {123456, "┌───2─────────────────────┬────────┬──────────┬──────────────────┬─ 99999 new ─┐"},
  };
  for (const Case& c : cases) {
    Console console;
    VectorRows rows({Message("Anna", "Hello", 10)});
    ListCounters counters;
    counters.DeletedCount = 2;
    ListView view;
    view.arrivedCount = c.arrived;
    DrawMessageList(console, view, counters, 1, rows);
    EXPECT_EQ(Row(console, 0), c.top) << c.arrived;
    if (c.arrived == 3) {
      // Attribute takes the background colour first. Column 68 is the digit 3, after the junction
      // at 65, a frame cell and a blank.
      EXPECT_EQ(CellAt(console, 68, 0).attr, Attribute(colour::kBlue, colour::kYellow));
      EXPECT_EQ(CellAt(console, 4, 0).attr, Attribute(colour::kBlue, colour::kWhite));
      // The text cursor still ends after the deleted count.
      EXPECT_EQ(console.cursorColumn, 6);
      EXPECT_EQ(console.cursorRow, 1);
    }
  }
}

// Guards the screen against control bytes from message headers: a bell in a
// name or subject must not shorten its row and shift every row below.
TEST(DrawMessageList, ControlBytesInTextsKeepTheRows) {
  Console console;
  // Each control byte becomes one blank: the name gets two blanks between its words, and the three
  // bytes in the subject make three.
  VectorRows rows({Message("Bob\a Smith", "Ring\a\r\nbell", 10), Message("Next", "Row", 10)});
  DrawMessageList(console, ListView{}, ListCounters{}, 2, rows);
  EXPECT_EQ(console.bellCount, 0);
  EXPECT_EQ(Row(console, 3).rfind("│Bob  Smith               │", 0), 0u) << Row(console, 3);
  EXPECT_NE(Row(console, 3).find("│Ring   bell     "), std::string::npos) << Row(console, 3);
  EXPECT_EQ(Row(console, 4).rfind("│Next                     │", 0), 0u) << Row(console, 4);
  // The help line on the last row would be displaced if a row had wrapped or a line feed had moved
  // the screen.
  EXPECT_EQ(Row(console, 24).rfind("F1-About", 0), 0u);
}

// The list's name stands centred between the deleted count and the arrival
// note; a name too long for the space is cut, the frame's ends kept.
TEST(DrawMessageList, ListNameOnTheTopFrame) {
  // The room runs from column 10 to 64, 55 cells, and the name takes its own length plus a blank
  // on each side. "New mail" needs 10 and starts at 10 + (55 - 10) / 2 = 32, dropping the half. A
  // name over 53 characters is cut to that. The frame's junctions under the name are covered.
  struct Case {
    const char* name;
    const char* top;
  } cases[] = {
      {"New mail",
       "┌───2─────────────────────┬───── New mail ────┬──────────────────┬─ 3 new ─────┐"},
      {"Számlák",
       "┌───2─────────────────────┬────── Számlák ────┬──────────────────┬─ 3 new ─────┐"},
      {"A name much longer than the room that the top frame has for it",
       "┌───2───── A name much longer than the room that the top frame h ┬─ 3 new ─────┐"},
  };
  for (const Case& c : cases) {
    Console console;
    VectorRows rows({Message("Anna", "Hello", 10)});
    ListCounters counters;
    counters.DeletedCount = 2;
    ListView view;
    view.arrivedCount = 3;
    view.listName = c.name;
    DrawMessageList(console, view, counters, 1, rows);
    EXPECT_EQ(RowText(console, 0), c.top) << c.name;
  }
}

// The date is ready text of 16 characters, as wide as its column; an empty one leaves the column
// blank.
MessageRow DatedMessage(std::string names, std::string subject, std::int32_t size,
                        std::string date) {
  MessageRow row = Message(std::move(names), std::move(subject), size);
  row.date = std::move(date);
  return row;
}

// A larger screen: as many rows as its height allows, the subject column
// wider, the date column (from 100 columns on) between size and subject.
TEST(DrawMessageList, GoldenScreensOfLargerTerminals) {
  struct Case {
    // At 120 columns the subject has 66 cells and the long one is cut; at 200 it has 146 and is
    // shown whole with blanks after it.
    int columns;
    int rows;
    // The top frame, the header, the separator, the three messages, an
    // empty row, the bottom frame and the help line (trailing blanks cut).
    std::array<const char*, 9> lines;
  } cases[] = {
      {120,
       40,
       {"┌───1─────────────────────┬────────┬────────────── Work projects "
        "─────────────────────┬──────────────────┬─────────────┐",
        "│   From:  (name)         │ Size:  │ Date:          │ Subject:                        │   "
        "       0     0 │    2 /    3 │",
        "├─────────────────────────┼────────┼────────────────┼─────────────────────────────────┴───"
        "───────────────┴─────────────┤",
        "│Anna Kovacs              │    1234│2027-01-03 04:39│Welcome to the list, and a subject "
        "long enough to fill the wider c│",
        "│Peter Nagy               │   123 k│2026-12-31 23:59│Minutes                              "
        "                             │",
        "│Bob                      │      99│                │No date                              "
        "                             │",
        "│                         │        │                │                                     "
        "                             │",
        "└─────────────────────────┴────────┴────────────────┴─────────────────────────────────────"
        "─────────────────────────────┘",
        "F1-About F2-Save F3-Address F4-Edit F5-Copy F6-Move F7-Search F8-Delete F10=ChF"}},
      {200,
       60,
       {"┌───1─────────────────────┬────────┬────────────────┬─────────────────────────────────────"
        " Work projects "
        "─────────────────────────────────────────────────────────────┬──────────────────┬─────────"
        "────┐",
        "│   From:  (name)         │ Size:  │ Date:          │ Subject:                            "
        "                                                                            │          0  "
        "   0 │    2 /    3 │",
        "├─────────────────────────┼────────┼────────────────┼─────────────────────────────────────"
        "────────────────────────────────────────────────────────────────────────────┴─────────────"
        "─────┴─────────────┤",
        "│Anna Kovacs              │    1234│2027-01-03 04:39│Welcome to the list, and a subject "
        "long enough to fill the wider column of a larger terminal screen too                      "
        "                     │",
        "│Peter Nagy               │   123 k│2026-12-31 23:59│Minutes                              "
        "                                                                                          "
        "                   │",
        "│Bob                      │      99│                │No date                              "
        "                                                                                          "
        "                   │",
        "│                         │        │                │                                     "
        "                                                                                          "
        "                   │",
        "└─────────────────────────┴────────┴────────────────┴─────────────────────────────────────"
        "──────────────────────────────────────────────────────────────────────────────────────────"
        "───────────────────┘",
        "F1-About F2-Save F3-Address F4-Edit F5-Copy F6-Move F7-Search F8-Delete F10=ChF"}},
  };
  for (const Case& c : cases) {
    Console console;
    ResizeScreen(console, c.columns, c.rows);
    VectorRows rows({DatedMessage("Anna Kovacs",
                                  "Welcome to the list, and a subject long enough "
                                  "to fill the wider column of a larger terminal screen too",
                                  1234, "2027-01-03 04:39"),
                     DatedMessage("Peter Nagy", "Minutes", 123456, "2026-12-31 23:59"),
                     DatedMessage("Bob", "No date", 99, "")});
    ListView view;
    view.ListCursor = 1;
    view.listName = "Work projects";
    ListCounters counters;
    counters.DeletedCount = 1;
    DrawMessageList(console, view, counters, 3, rows);
    for (int row = 0; row < 6; ++row) {
      EXPECT_EQ(RowText(console, row), c.lines[static_cast<std::size_t>(row)]) << c.columns;
    }
    // All rows between the last message and the bottom frame must look alike: on 40 rows these are
    // 6 to 37, with the frame on 38 and the help line on 39.
    for (int row = 6; row < c.rows - 2; ++row) {
      EXPECT_EQ(RowText(console, row), c.lines[6]) << c.columns << " row " << row;
    }
    EXPECT_EQ(RowText(console, c.rows - 2), c.lines[7]) << c.columns;
    std::string help = RowText(console, c.rows - 1);
    // If the row were all blank, find_last_not_of would give npos, and npos + 1 wraps to 0, so the
    // text would become empty.
    help.erase(help.find_last_not_of(' ') + 1);
    EXPECT_EQ(help, c.lines[8]) << c.columns;
    // The cursor row is black on cyan to the right edge, the date column too.
    EXPECT_EQ(CellAt(console, 40, 4).attr, 0x30);
    EXPECT_EQ(CellAt(console, c.columns - 1, 4).attr, 0x30);
  }
}

// The counter: the short form at 80 columns past 99 999 messages, the
// whole number where the wider frame has the space for it.
TEST(DrawMessageList, CounterShowsTheNumberWhereItFits) {
  // Position and count get the same number of places, so one more digit costs two columns. The 5 +
  // 5 places at 80 columns become 6 + 6 at 82, while 81 still shows 200k; at 120 there is space
  // for the seven digits of 1234567.
  struct Case {
    int columns;
    std::int32_t count;
    const char* end;
  } cases[] = {
      {80, 99999, "│    1 /99999 │"},        {80, 200000, "│    1 / 200k │"},
      {81, 200000, "│    1 / 200k │"},       {82, 200000, "│     1 /200000 │"},
      {120, 1234567, "│      1 /1234567 │"},
  };
  for (const Case& c : cases) {
    Console console;
    ResizeScreen(console, c.columns, 25);
    VectorRows rows({});
    ListView view;
    view.ListTop = c.count;  // no rows to read
    DrawMessageList(console, view, ListCounters{}, c.count, rows);
    const std::string header = RowText(console, 1);
    // Counted in cells, not bytes: the places that a wider counter takes must come off the rest of
    // the row, or the header would outgrow the screen.
    EXPECT_EQ(TextCells(header), c.columns) << header;
    EXPECT_NE(header.find(c.end), std::string::npos) << header;
    EXPECT_EQ(TextCells(RowText(console, 0)), c.columns);
  }
}

}  // namespace
}  // namespace tarnwick
