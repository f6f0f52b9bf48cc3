/*
 * Plays scripted keys into PickList and checks which row was chosen and what stood on the screen.
 * Helpers build the table and the key script, RunPick passes them to the list, and the screen is
 * read after the list has ended, since the box stays there. A script has to finish with a key that
 * ends the list: Enter, Insert, F4, Esc or a hotkey that the list's kind knows. The result holds
 * an outcome and a row, and PickResultNumber folds the two into one number.
 */
#include "screen/pick_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/scripted_terminal.h"

namespace tarnwick {
namespace {

PickTable Rows(const std::vector<std::string>& column1,
               const std::vector<std::string>& column2 = {}) {
  PickTable table;
  for (const std::string& text : column1) table.PickColumn1.push_back(text);
  for (const std::string& text : column2) table.PickColumn2.push_back(text);
  return table;
}

// Rows "<prefix>00", "<prefix>01", ... of the first column.
PickTable NumberedRows(int count, const std::string& prefix) {
  std::vector<std::string> labels;
  for (int i = 0; i < count; ++i)
    labels.push_back(prefix + (i < 10 ? "0" : "") + std::to_string(i));
  return Rows(labels);
}

std::vector<KeyState> Repeat(KeyState key, int times) {
  return std::vector<KeyState>(times, key);
}

std::vector<KeyState> Then(std::vector<KeyState> keys, const std::vector<KeyState>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

// The count goes to the list apart from the table, so it can differ from the number of texts, as
// in the empty list's test. Keys left over mean that the list ended sooner than the script
// expects.
PickResult RunPick(ScriptedPlatform& fake, const PickTable& table, int count, PickListKind kind,
                   const std::vector<KeyState>& keys) {
  fake.terminal.keys.assign(keys.begin(), keys.end());
  const PickResult result = PickList(fake.platform, table, count, kind);
  EXPECT_TRUE(fake.terminal.keys.empty()) << "keys left over";
  return result;
}

std::string Spaces(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

struct GeometryCase {
  const char* what;
  PickTable table;
  std::vector<std::string> box;  // rows 10 to 14
};

TEST(PickList, SizesTheBoxForTheWidestTexts) {
  // A box is 5 wider than its columns together: frame, two blanks, first column, second column,
  // one blank, frame. The three cases reach the same 18 in two ways, 13 + 0 + 5 and 11 + 2 + 5, so
  // they share this edge.
  const std::string edge = Spaces(28) + "+================+";
  const GeometryCase cases[] = {
      {"w1 is the widest first column plus one",
       Rows({"abcd", "abcdefghijkl", "abcdefg"}),
       {edge, Spaces(28) + "|  abcd          |", Spaces(28) + "|  abcdefghijkl  |",
        Spaces(28) + "|  abcdefg       |", edge}},
      {"short first columns still take 11 cells",
       Rows({"a", "b", "c"}, {"xy", "z"}),
       {edge, Spaces(28) + "|  a          xy |", Spaces(28) + "|  b          z  |",
        Spaces(28) + "|  c             |", edge}},
      {"bell and line ends in a text are shown as blanks",
       Rows({"a\ab\rc\nd", "e", "f"}, {"gh"}),
       {edge, Spaces(28) + "|  a b c d    gh |", Spaces(28) + "|  e             |",
        Spaces(28) + "|  f             |", edge}},
  };
  for (const GeometryCase& c : cases) {
    ScriptedPlatform fake;
    EXPECT_EQ(PickResultNumber(RunPick(fake, c.table, 3, PickListKind::kAddress, {kEscKey})), -1);
    for (int row = 10; row <= 14; ++row) {
      EXPECT_EQ(ScreenRow(fake.console(), row), c.box[row - 10]) << c.what << ", row " << row;
    }
    EXPECT_EQ(ScreenRow(fake.console(), 9), "") << c.what;
    EXPECT_EQ(ScreenRow(fake.console(), 15), "") << c.what;
    EXPECT_EQ(fake.console().bellCount, 0) << c.what;
  }
}

TEST(PickList, HighlightsTheSelectedRowInBlack) {
  ScriptedPlatform fake;
  RunPick(fake, Rows({"abcd", "abcdefghijkl", "abcdefg"}), 3, PickListKind::kAddress,
          {kDown, kDown, kEscKey});
  const std::string plain = "0-27:07 28-45:3F 46-79:07";
  EXPECT_EQ(AttributeRuns(fake.console(), 10), plain);
  EXPECT_EQ(AttributeRuns(fake.console(), 11), plain);
  // This row was highlighted after the first Down, so its plain colours show that moving on
  // restores them.
  EXPECT_EQ(AttributeRuns(fake.console(), 12), plain);
  EXPECT_EQ(AttributeRuns(fake.console(), 13), "0-27:07 28-29:3F 30-43:0F 44-45:3F 46-79:07");
  EXPECT_EQ(AttributeRuns(fake.console(), 14), plain);
}

struct KeysCase {
  std::vector<KeyState> keys;
  PickOutcome outcome;
  int row;
  // A chosen row is its own number, an insert is row - 100 and Esc is -1: Insert on row 2 gives
  // -98, F4 on row 0 gives -100.
  int number;
};

TEST(PickList, CursorKeysEnterInsertAndEsc) {
  const KeysCase cases[] = {
      {{kUp, kEnterKey}, PickOutcome::kChosen, 0, 0},
      {{kDown, kDown, kDown, kDown, kDown, kDown, kEnterKey}, PickOutcome::kChosen, 4, 4},
      {{kPgDn, kEnterKey}, PickOutcome::kChosen, 4, 4},
      {{kEnd, kUp, kEnterKey}, PickOutcome::kChosen, 3, 3},
      {{kDown, kDown, kPgUp, kEnterKey}, PickOutcome::kChosen, 0, 0},
      {{kDown, kDown, kHome, kEnterKey}, PickOutcome::kChosen, 0, 0},
      {{kDown, kDown, kInsert}, PickOutcome::kInsert, 2, -98},
      {{kF4}, PickOutcome::kInsert, 0, -100},
      {{kDown, kEscKey}, PickOutcome::kEscape, -1, -1},
      // Keys without a meaning in this list are skipped.
      {{ScanKey(scan::kF5), kTabKey, CharKey('x'), kDown, kEnterKey}, PickOutcome::kChosen, 1, 1},
  };
  for (const KeysCase& c : cases) {
    ScriptedPlatform fake;
    const PickResult result =
        RunPick(fake, Rows({"r0", "r1", "r2", "r3", "r4"}), 5, PickListKind::kAddress, c.keys);
    EXPECT_EQ(result.outcome, c.outcome) << "number " << c.number;
    EXPECT_EQ(result.row, c.row) << "number " << c.number;
    EXPECT_EQ(PickResultNumber(result), c.number);
  }
}

// The highlight can start on another row: a list shown again keeps the row
// it was left on; a row outside the list starts on row 0.
TEST(PickList, TheHighlightStartsOnTheGivenRow) {
  const struct {
    int count;
    // Valid starts are 0 to count - 1, so 5 in a list of 5 falls back to 0, as -1 does.
    int startRow;
    std::vector<KeyState> keys;
    int row;
  } cases[] = {
      {5, 3, {kEnterKey}, 3},  {5, 3, {kUp, kEnterKey}, 2}, {5, 5, {kEnterKey}, 0},
      {5, -1, {kEnterKey}, 0}, {40, 30, {kEnterKey}, 30},  // beyond the first page of 23
  };
  for (const auto& c : cases) {
    ScriptedPlatform fake;
    fake.terminal.keys.assign(c.keys.begin(), c.keys.end());
    const PickResult result = PickList(fake.platform, NumberedRows(c.count, "r"), c.count,
                                       PickListKind::kAddress, c.startRow);
    EXPECT_EQ(result.row, c.row) << "start " << c.startRow;
  }
}

struct HotkeyCase {
  PickListKind kind;
  std::vector<std::string> labels;
  std::vector<KeyState> keys;
  int number;
};

// A hotkey chooses at once, without Enter and wherever the highlight is. Scripts that go on with
// Esc are those where the key must do nothing; the same label may have a key in one kind and none
// in another, as BASSPASC.REG does with b as an attachment and as a message part.
TEST(PickList, HotkeysOfEachListKind) {
  // MAIN.VUD stands before MAIN-P.VUD here, so M returning 4 shows that the preference is by name
  // and not by position.
  const std::vector<std::string> folders = {"--CNM-Mail--", "MAIN.VUD", "X.VUD", "COPYSELF.VUD",
                                            "MAIN-P.VUD"};
  const std::vector<std::string> books = {"B.ADR", "A.ADR", "SELF.ADR"};
  const std::vector<std::string> transfers = {"Base64",       "UUEncode",    "XXEncode",
                                              "Code91",       "ASCII 7-bit", "ASCII 8-bit",
                                              "ASCII quoted", "ISO 8-bit",   "ISO quoted"};
  using K = PickListKind;
  const HotkeyCase cases[] = {
      {K::kFolder, folders, {CharKey('c')}, 3},
      {K::kFolder, {"COPYSELF.VUD", "A"}, {CharKey('C')}, 0},
      {K::kFolder, folders, {CharKey('M')}, 4},  // MAIN-P.VUD before MAIN.VUD
      {K::kFolder, {"A", "MAIN.VUD"}, {CharKey('m')}, 1},
      {K::kFolder, {"A", "B"}, {CharKey('M'), kEscKey}, -1},
      {K::kFolder, {"copyself.vud"}, {CharKey('C'), kEscKey}, -1},  // names match exactly
      {K::kFolder, folders, {kDown, kDown, CharKey('n')}, 0},
      {K::kAddressBook, books, {CharKey('a')}, 1},
      {K::kAddressBook, books, {CharKey('S')}, 2},
      {K::kAddressBook, books, {CharKey('C'), kEscKey}, -1},
      {K::kAddress, {"A.ADR"}, {CharKey('A'), kEscKey}, -1},
      {K::kAttachmentFile, {"X.TXT", "BASSPASC.REG"}, {CharKey('b')}, 1},
      {K::kTransfer, transfers, {CharKey('b')}, 0},
      {K::kTransfer, transfers, {CharKey('u')}, 1},
      {K::kTransfer, transfers, {CharKey('c')}, 3},
      {K::kTransfer, transfers, {CharKey('7')}, 4},
      {K::kTransfer, transfers, {CharKey('8')}, 5},
      {K::kTransfer, transfers, {CharKey('p')}, 6},
      {K::kTransfer, transfers, {CharKey('I')}, 8},
      {K::kTransfer, transfers, {CharKey('X'), kEscKey}, -1},
      {K::kMessagePart, {"BASSPASC.REG"}, {CharKey('B'), kEscKey}, -1},
  };
  for (const HotkeyCase& c : cases) {
    ScriptedPlatform fake;
    const PickTable table = Rows(c.labels);
    const int count = static_cast<int>(c.labels.size());
    EXPECT_EQ(PickResultNumber(RunPick(fake, table, count, c.kind, c.keys)), c.number)
        << "kind " << static_cast<int>(c.kind) << ", key " << c.keys.front().ch;
  }
}

// Guards the empty list: one empty row, chosen as row 0, whatever the tables
// still hold from an earlier caller.
TEST(PickList, EmptyListShowsOneEmptyRow) {
  ScriptedPlatform fake;
  // Enter still returns kChosen with row 0, so a caller has to look at its own count to know that
  // nothing was there.
  const PickResult result =
      RunPick(fake, Rows({"stale"}, {"old"}), 0, PickListKind::kFolder, {kEnterKey});
  EXPECT_EQ(result.outcome, PickOutcome::kChosen);
  EXPECT_EQ(result.row, 0);
  EXPECT_EQ(ScreenRow(fake.console(), 11), Spaces(29) + "+==============+");
  EXPECT_EQ(ScreenRow(fake.console(), 12), Spaces(29) + "|              |");
  EXPECT_EQ(ScreenRow(fake.console(), 13), Spaces(29) + "+==============+");
  EXPECT_EQ(AttributeRuns(fake.console(), 12), "0-28:07 29-30:3F 31-42:0F 43-44:3F 45-79:07");
}

// The 23 rows and the two frame lines take all 25 lines of the screen; with one more row the list
// has to scroll.
TEST(PickList, TwentyThreeRowsFillTheScreenHeight) {
  ScriptedPlatform fake;
  RunPick(fake, NumberedRows(23, "r"), 23, PickListKind::kAddress, {kEnd, kEscKey});
  EXPECT_EQ(ScreenRow(fake.console(), 0), Spaces(29) + "+==============+");
  EXPECT_EQ(ScreenRow(fake.console(), 1), Spaces(29) + "|  r00         |");
  EXPECT_EQ(ScreenRow(fake.console(), 23), Spaces(29) + "|  r22         |");
  EXPECT_EQ(ScreenRow(fake.console(), 24), Spaces(29) + "+==============+");
  EXPECT_EQ(CellAt(fake.console(), 31, 23).attr, 0x0F);
}

struct ScrollCase {
  std::vector<KeyState> keys;
  int top;  // the first row shown
  int sel;
};

// Of 40 rows 23 are shown, so top is at most 17. Down moves the window just enough: row 25 needs
// 25 - 22 = 3. PgDn moves both by 23, so row 23 comes with top 17, the limit, and not 1. Going up,
// the window stays until the highlight leaves it: 23 Ups from row 39 reach row 16 and pull top to
// 16.
TEST(PickList, LongListScrollsInsideTheBox) {
  const ScrollCase cases[] = {
      {Repeat(kDown, 25), 3, 25},
      {{kPgDn}, 17, 23},
      {{kPgDn, kPgDn}, 17, 39},
      {{kPgDn, kPgUp}, 0, 0},
      {{kPgDn, kDown, kPgUp}, 0, 1},
      {{kEnd}, 17, 39},
      {{kEnd, kHome}, 0, 0},
      {Then({kEnd}, Repeat(kUp, 10)), 17, 29},
      {Then({kEnd}, Repeat(kUp, 23)), 16, 16},
      {{kEnd, kPgUp, kUp}, 0, 15},
  };
  const PickTable table = NumberedRows(40, "row");
  for (const ScrollCase& c : cases) {
    ScriptedPlatform fake;
    const PickResult result =
        RunPick(fake, table, 40, PickListKind::kAddress, Then(c.keys, {kEnterKey}));
    EXPECT_EQ(result.row, c.sel);
    const Console& console = fake.console();
    EXPECT_EQ(ScreenRow(console, 0), Spaces(29) + "+==============+") << "sel " << c.sel;
    EXPECT_EQ(ScreenRow(console, 24), Spaces(29) + "+==============+") << "sel " << c.sel;
    EXPECT_EQ(RowBytes(console, 1).substr(32, 5), table.PickColumn1[c.top]) << "sel " << c.sel;
    for (int screenRow = 1; screenRow <= 23; ++screenRow) {
      // Screen row 1 shows row top, so 25 Downs put the highlight on 1 + 25 - 3 = 23. Testing
      // every list line also finds a second highlight left behind.
      const bool highlighted = screenRow == 1 + c.sel - c.top;
      EXPECT_EQ(CellAt(console, 31, screenRow).attr, highlighted ? 0x0F : 0x3F)
          << "sel " << c.sel << ", screen row " << screenRow;
    }
  }
}

// Guards the result of long lists, where row - 100 would be ambiguous.
TEST(PickList, LongListResultsKeepTheirRow) {
  ScriptedPlatform fake;
  // End is row 129 and nine Ups lead to 120. As one number that would be 20, the same as choosing
  // row 20, so the outcome and the row are checked apart.
  const PickResult insert = RunPick(fake, NumberedRows(130, "r"), 130, PickListKind::kAddress,
                                    Then(Then({kEnd}, Repeat(kUp, 9)), {kInsert}));
  EXPECT_EQ(insert.outcome, PickOutcome::kInsert);
  EXPECT_EQ(insert.row, 120);

  PickTable folders = NumberedRows(40, "F");
  // Below the 23 rows shown at first: the hotkey has to search the whole list, not only the
  // visible part.
  folders.PickColumn1[35] = "COPYSELF.VUD";
  const PickResult hotkey = RunPick(fake, folders, 40, PickListKind::kFolder, {CharKey('c')});
  EXPECT_EQ(hotkey.outcome, PickOutcome::kChosen);
  EXPECT_EQ(hotkey.row, 35);
}

struct WideCase {
  const char* what;
  PickTable table;
  std::string row;  // the list row, screen row 12
};

// Guards the 80 columns against rows wider than the screen: the second
// column is cut first, then the first.
TEST(PickList, WideRowsAreCutToTheScreen) {
  // The 80 columns less 5 leave 75 for both texts. A first column of 20 takes 21 with its gap, so
  // 54 of the 78 b's remain; one of 78 takes all 75 and nothing is left for the second.
  const WideCase cases[] = {
      {"second column cut", Rows({std::string(20, 'a')}, {std::string(78, 'b')}),
       "|  " + std::string(20, 'a') + " " + std::string(54, 'b') + " |"},
      {"first column cut, second dropped", Rows({std::string(78, 'a')}, {"desc"}),
       "|  " + std::string(75, 'a') + " |"},
  };
  for (const WideCase& c : cases) {
    ScriptedPlatform fake;
    RunPick(fake, c.table, 1, PickListKind::kFolder, {kEscKey});
    EXPECT_EQ(ScreenRow(fake.console(), 11), "+" + std::string(78, '=') + "+") << c.what;
    EXPECT_EQ(ScreenRow(fake.console(), 12), c.row) << c.what;
    EXPECT_EQ(ScreenRow(fake.console(), 13), "+" + std::string(78, '=') + "+") << c.what;
    // A row or edge wider than 80 columns would have wrapped and pushed text down to this line.
    EXPECT_EQ(ScreenRow(fake.console(), 14), "") << c.what;
  }
}

}  // namespace
}  // namespace tarnwick
