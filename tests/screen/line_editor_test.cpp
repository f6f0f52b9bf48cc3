/*
 * Plays scripted keys through EditLine and InputDialog on a fake terminal, then checks the
 * returned flag, the caller's text, the bell count and the console's cells, colours and cursor. A
 * script is queued before the call, because the editor reads keys until one of them ends it, and
 * the screen is read after the call has returned. Field positions passed to EditLine and the
 * cursor fields count from 1, while the row and column numbers given to the screen readers count
 * from 0, so row 3 of a call is row 2 of a check.
 */
#include "screen/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "screen/boxes.h"
#include "screen/scripted_terminal.h"

namespace tarnwick {
namespace {

struct EditCase {
  const char* what;
  std::string text;
  // A limit on typing only. In the case that shortens "abcdefgh" at width 4, four Deletes leave
  // "efgh", which is full, so x is refused; a fifth Delete leaves "fgh" and y goes in front,
  // giving "yfgh" and one bell.
  int width;
  std::vector<KeyState> keys;
  bool accepted;
  std::string result;  // the caller's text afterwards
  long bells;
};

// Many cases turn on the fresh state: a letter as the first key replaces the whole old text, while
// a key such as End, Left or Tab first makes later letters insert. Ctrl+U restores the old text
// with the cursor at its start and fresh ended, so x, y, Ctrl+U, z turns "old" into "zold" and not
// into "z".
TEST(LineEditor, EditsAsTheKeysSay) {
  // The 128 characters stay far below the width of 255 used with this text, so it can only be the
  // byte limit that refuses both é and b.
  std::string fullOfBytes;
  for (int i = 0; i < 127; ++i) fullOfBytes += "é";
  fullOfBytes += "a";
  // clang-format off
  const EditCase cases[] = {
      {"first letter replaces the old text", "old", 20, {CharKey('x'), kEnterKey}, true, "x", 0},
      {"later letters insert after it", "old", 20, {CharKey('a'), CharKey('b'), kEnterKey}, true,
       "ab", 0},
      {"End first appends", "old", 20, {kEnd, CharKey('x'), kEnterKey}, true, "oldx", 0},
      {"Right first inserts inside", "old", 20, {kRight, CharKey('x'), kEnterKey}, true, "oxld",
       0},
      {"Left at the start clears fresh", "ab", 20, {kLeft, CharKey('x'), kEnterKey}, true, "xab",
       0},
      {"Home after typing inserts before", "old", 20,
       {CharKey('a'), kHome, CharKey('b'), kEnterKey}, true, "ba", 0},
      {"Ctrl+U brings the old text back and inserts", "old", 20,
       {CharKey('x'), CharKey('y'), kCtrlUKey, CharKey('z'), kEnterKey}, true, "zold", 0},
      {"Right past the end stays at the end", "ab", 20,
       {kEnd, kRight, kRight, CharKey('x'), kEnterKey}, true, "abx", 0},
      {"Backspace at the first position", "abc", 20, {kBackspaceKey, kEnterKey}, true, "abc", 0},
      {"Delete past the end", "abc", 20, {kEnd, kDelete, kEnterKey}, true, "abc", 0},
      {"Delete at the start", "abc", 20, {kHome, kDelete, kEnterKey}, true, "bc", 0},
      {"Backspace at the end", "abc", 20, {kEnd, kBackspaceKey, kEnterKey}, true, "ab", 0},
      {"Delete on an empty text", "", 20, {kDelete, kBackspaceKey, kEnterKey}, true, "", 0},
      {"letters are not upper-cased", "", 20, {CharKey('q'), kEnterKey}, true, "q", 0},
      {"a code page letter comes back as UTF-8", "", 20, {CharKey('\x82'), kEnterKey}, true,
       "é", 0},
      {"any letter can be typed", "", 20,
       {KeyState{0xFF, 0, U'Ł'}, KeyState{0xFF, 0, U'€'}, KeyState{0xA0, 0, U'á'},
        KeyState{0xFF, 0, U'管'}, kEnterKey},
       true, "Ł€á管", 0},
      {"Backspace and Delete take whole characters", "Zażółć", 20,
       {kEnd, kBackspaceKey, kHome, kRight, kRight, kDelete, kEnterKey}, true, "Zaół", 0},
      {"the width counts characters, not bytes", "", 3,
       {KeyState{0xFF, 0, U'ż'}, KeyState{0xFF, 0, U'ó'}, KeyState{0xFF, 0, U'ł'},
        KeyState{0xFF, 0, U'ć'}, kEnterKey},
       true, "żół", 1},
      {"a full text refuses even the first key", "abcd", 4, {CharKey('x'), kEnterKey}, true,
       "abcd", 1},
      // 127 letters of two bytes and one of one fill the 255 bytes of a text
      {"a text holds 255 bytes of UTF-8", fullOfBytes, 255,
       {kEnd, KeyState{0x82, 0, U'é'}, CharKey('b'), kEnterKey}, true, fullOfBytes, 2},
      {"at most width characters are typed", "", 8,
       {CharKey('1'), CharKey('2'), CharKey('3'), CharKey('4'), CharKey('5'), CharKey('6'),
        CharKey('7'), CharKey('8'), CharKey('9'), CharKey('0'), kEnterKey},
       true, "12345678", 2},
      {"a text longer than the width comes back whole", "abcdefgh", 4, {kEnterKey}, true,
       "abcdefgh", 0},
      {"a long text is shortened before typing", "abcdefgh", 4,
       {kDelete, kDelete, kDelete, kDelete, CharKey('x'), kDelete, CharKey('y'), kEnterKey}, true,
       "yfgh", 1},
      {"other keys are ignored but end fresh", "ab", 20,
       {kTabKey, ScanKey(scan::kUp), ScanKey(scan::kF5), kCtrlEnterKey, CharKey('x'), kEnterKey},
       true, "xab", 0},
      {"Esc drops what was typed", "old", 20, {CharKey('x'), kEscKey}, false, "old", 0},
      {"F3 leaves the text as it was", "old", 20, {kEnd, CharKey('x'), kF3}, false, "old", 0},
  };
  // clang-format on
  for (const EditCase& c : cases) {
    ScriptedPlatform fake;
    fake.terminal.keys.assign(c.keys.begin(), c.keys.end());
    std::string text = c.text;
    EXPECT_EQ(EditLine(fake.platform, 5, 3, c.width, text), c.accepted) << c.what;
    EXPECT_EQ(text, c.result) << c.what;
    EXPECT_EQ(fake.console().bellCount, c.bells) << c.what;
    EXPECT_TRUE(fake.terminal.keys.empty()) << c.what;
    // EditLine returns false for both Esc and F3, so this key is what tells a caller which of them
    // ended the edit.
    EXPECT_EQ(fake.platform.key, c.keys.back()) << c.what;
  }
}

TEST(LineEditor, DrawsTheFieldInTheCurrentColours) {
  ScriptedPlatform fake;
  SetTextColours(fake.console(), colour::kWhite, colour::kBlue);
  fake.terminal.Queue({kEnd, kEscKey});
  std::string text = "abcdefghij";
  EditLine(fake.platform, 5, 3, 6, text);
  // End on a text longer than the field scrolls it: its end is shown and
  // the cursor stays in the field, on the cell after the last character.
  EXPECT_EQ(ScreenRow(fake.console(), 2), "    fghij");
  // Columns 4 to 9 are the whole width of 6, so the blank cell under the cursor is painted too.
  // The field starts at column 5 and five letters are shown, which puts the cursor at 5 + 5 = 10.
  EXPECT_EQ(AttributeRuns(fake.console(), 2), "0-3:07 4-9:1F 10-79:07");
  EXPECT_EQ(fake.console().cursorColumn, 10);
  EXPECT_EQ(fake.console().cursorRow, 3);
}

// Guards against writing past column 80, which would wrap and, on the last
// row, scroll the whole screen.
TEST(LineEditor, FieldIsCutAtTheRightEdgeOfTheScreen) {
  ScriptedPlatform fake;
  // A mark in the top row: if the screen scrolled by a line, M would be gone from row 0.
  StoreCell(fake.console(), 0, 0, 'M', 0x07);
  SetTextColours(fake.console(), colour::kWhite, colour::kBlue);
  fake.terminal.Queue({kEnd, kEnterKey});
  std::string text = "abcdefghijkl";
  // Ten cells from column 75 would end at column 84; only 75 to 80 exist, so six are left. After
  // End they hold five letters and the cursor's blank, and the cursor stops at 75 + 5 = 80.
  EXPECT_TRUE(EditLine(fake.platform, 75, 25, 10, text));
  EXPECT_EQ(text, "abcdefghijkl");
  EXPECT_EQ(ScreenRow(fake.console(), 24), std::string(74, ' ') + "hijkl");
  EXPECT_EQ(AttributeRuns(fake.console(), 24), "0-73:07 74-79:1F");
  EXPECT_EQ(ScreenRow(fake.console(), 0), "M");
  EXPECT_EQ(fake.console().cursorColumn, 80);
  EXPECT_EQ(fake.console().cursorRow, 25);
}

// The script has no ending key, so the editor asks for a third one. The scripted terminal must
// throw then, otherwise a test with a wrong script could hang instead of failing.
TEST(LineEditor, RunningOutOfScriptedKeysFailsLoudly) {
  ScriptedPlatform fake;
  fake.terminal.Type("ab");
  std::string text;
  EXPECT_THROW(EditLine(fake.platform, 1, 1, 10, text), std::runtime_error);
}

TEST(InputDialog, DrawsBoxTitlePromptAndField) {
  ScriptedPlatform fake;
  fake.terminal.Queue({kEscKey});
  std::string text = "Savemail.txt";
  EXPECT_FALSE(InputDialog(fake.platform, "Save", "Filename:", 60, text));
  EXPECT_EQ(text, "Savemail.txt");
  const std::string expected[] = {
      "       +============================== Save ============================+",
      "       |                                                                |",
      "       |  Filename:                                                     |",
      "       |  Savemail.txt                                                  |",
      "       |                                                                |",
      "       +================================================================+",
  };
  for (int row = 10; row <= 15; ++row) {
    EXPECT_EQ(ScreenRow(fake.console(), row), expected[row - 10]) << "row " << row;
  }
  EXPECT_EQ(ScreenRow(fake.console(), 9), "");
  EXPECT_EQ(ScreenRow(fake.console(), 16), "");
  EXPECT_EQ(AttributeRuns(fake.console(), 10), "0-6:07 7-72:3E 73-79:07");
  // The box is the field's 60 cells plus 6: a frame and two blanks on each side. That makes 66
  // columns, and (80 - 66) / 2 = 7 is its left edge, which puts the field at 10.
  EXPECT_EQ(AttributeRuns(fake.console(), 13), "0-6:07 7-9:3E 10-69:1F 70-72:3E 73-79:07");
  EXPECT_EQ(fake.console().cursorColumn, 11);
  EXPECT_EQ(fake.console().cursorRow, 14);
}

// Text in any script, typed or given: Polish and Hungarian letters, the
// dash, the euro and the Hungarian quotes, Cyrillic, and a word of two
// double-width characters, which take two cells each and move the cursor
// by two.
TEST(InputDialog, HoldsTextInAnyScript) {
  ScriptedPlatform fake;
  fake.terminal.Queue({kEnd, KeyState{0xFF, 0, U'管'}, KeyState{0xFF, 0, U'理'}, kEscKey});
  std::string text = "Zażółć gęślą jaźń – 5 € „idézet” Привет ";
  EXPECT_FALSE(InputDialog(fake.platform, "Compose", "Subject:", 60, text));
  EXPECT_EQ(RowText(fake.console(), 13),
            "       ║  Zażółć gęślą jaźń – 5 € „idézet” Привет 管理                  ║       ");
  // The field begins at column 11 counted from 1, and the given text has 40 characters of one cell
  // each, so the cursor would be at 51; the two wide characters add 4 and make it 55.
  EXPECT_EQ(fake.console().cursorColumn, 10 + 41 + 4);
  // The same text typed key by key comes back as it was typed.
  ScriptedPlatform typing;
  const std::u32string typed = U"Zażółć – € „ő” Ж 管";
  for (const char32_t ch : typed) {
    std::uint8_t byte = kLetterWithoutCodePage;
    const bool ascii = ch < 0x80;
    // A letter that the code page lacks is sent with kLetterWithoutCodePage, and the editor has to
    // take it from the Unicode value. Setting byte again makes this hold whatever a failed
    // conversion left in it.
    if (!ascii && !UnicodeToCwi(ch, byte)) byte = kLetterWithoutCodePage;
    typing.terminal.keys.push_back(ascii ? CharKey(static_cast<char>(ch)) : KeyState{byte, 0, ch});
  }
  typing.terminal.keys.push_back(kEnterKey);
  std::string result = "old";
  EXPECT_TRUE(InputDialog(typing.platform, "Compose", "Subject:", 60, result));
  EXPECT_EQ(result, "Zażółć – € „ő” Ж 管");
}

TEST(InputDialog, BoxFollowsTheLongerOfPromptAndWidth) {
  ScriptedPlatform fake;
  fake.terminal.Type("abcdefghij");
  fake.terminal.Queue({kEnterKey});
  std::string text = "newfold";
  // The prompt with its trailing blanks is 18 characters, more than the width of 8, so it sets the
  // box: 18 + 6 = 24 columns, and (80 - 24) / 2 = 28. The field itself stays 8 cells wide.
  EXPECT_TRUE(InputDialog(fake.platform, "Make new folder", "Folder file:      ", 8, text));
  EXPECT_EQ(text, "abcdefgh");
  EXPECT_EQ(fake.console().bellCount, 2);
  // w = 18, left = 28: the box spans columns 28 to 51.
  EXPECT_EQ(ScreenRow(fake.console(), 15), std::string(28, ' ') + "+" + std::string(22, '=') + "+");
  EXPECT_EQ(AttributeRuns(fake.console(), 13), "0-27:07 28-30:3E 31-38:1F 39-51:3E 52-79:07");
  EXPECT_EQ(ScreenRow(fake.console(), 10), std::string(28, ' ') + "+=== Make new folder ==+");
}

// Guards the box, the title and the field against running past column 80
// when a width or a title is wider than any caller uses.
TEST(InputDialog, WideDialogStaysInsideTheScreen) {
  ScriptedPlatform fake;
  fake.terminal.Queue({kEnterKey});
  // Longer than the 76 cells that the field can have on the screen but within the width of 90: the
  // text must come back uncut although its end is not shown.
  std::string text(85, 'a');
  EXPECT_TRUE(InputDialog(fake.platform, std::string(100, 'T'), "Name:", 90, text));
  EXPECT_EQ(text, std::string(85, 'a'));
  // The title is cut so that both corners stay.
  EXPECT_EQ(ScreenRow(fake.console(), 10), "+= " + std::string(75, 'T') + " +");
  EXPECT_EQ(ScreenRow(fake.console(), 11), "|" + std::string(78, ' ') + "|");
  EXPECT_EQ(ScreenRow(fake.console(), 13), "|  " + std::string(76, 'a') + "|");
  EXPECT_EQ(AttributeRuns(fake.console(), 13), "0-2:3E 3-78:1F 79-79:3E");
  EXPECT_EQ(ScreenRow(fake.console(), 15), "+" + std::string(78, '=') + "+");
}

// A text wider than its field scrolls sideways: the cursor stays in the
// field, the window moves only when the cursor would leave it, and Home
// shows the start again.
TEST(InputDialog, AWideTextScrollsInItsField) {
  std::string text;
  for (int i = 0; i < 16; ++i) text += "Word" + std::to_string(i % 10) + ".....";
  ASSERT_EQ(text.size(), 160u);
  // With the cursor after the last character, the window starts 69 before the end, since the 70th
  // cell is the cursor's: 160 - 69 = 91. Two typed letters make it 162 - 69 = 93, and a Backspace
  // 159 - 69 = 90, although the cursor would still have been inside the window at 91.
  struct Case {
    const char* what;
    std::vector<KeyState> keys;
    std::string shown;  // the 70 cells of the field
    int cursorColumn;   // 1-based; the field begins at column 6
  } cases[] = {
      {"opened at the start", {}, text.substr(0, 70), 6},
      {"End shows the end, the cursor after it", {kEnd}, text.substr(91) + " ", 75},
      {"Left inside the window keeps it", {kEnd, kLeft, kLeft}, text.substr(91) + " ", 73},
      {"Home shows the start", {kEnd, kHome}, text.substr(0, 70), 6},
      {"Right past the last cell moves by one",
       {std::vector<KeyState>(70, kRight)},
       text.substr(1, 70),
       75},
      {"typing at the end scrolls on",
       {kEnd, CharKey('x'), CharKey('y')},
       text.substr(93) + "xy ",
       75},
      {"Backspace at the end pulls the window back",
       {kEnd, kBackspaceKey},
       text.substr(90, 69) + " ",
       75},
  };
  for (const Case& c : cases) {
    ScriptedPlatform fake;
    fake.terminal.keys.assign(c.keys.begin(), c.keys.end());
    fake.terminal.Queue({kEscKey});
    std::string kept = text;
    EXPECT_FALSE(InputDialog(fake.platform, "Compose", "Subject:", FieldWidth{70, 255}, kept))
        << c.what;
    // The box takes 70 + 6 columns from column 2, so the field starts at 2 + 3 = 5. Blanks at the
    // end of the field survive in ScreenRow because the frame follows them.
    EXPECT_EQ(ScreenRow(fake.console(), 13).substr(5, 70), c.shown) << c.what;
    EXPECT_EQ(fake.console().cursorColumn, c.cursorColumn) << c.what;
    EXPECT_EQ(fake.console().cursorRow, 14) << c.what;
    // The box keeps its size: the field ends before its right edge.
    EXPECT_EQ(ScreenRow(fake.console(), 13).substr(75, 3), "  |") << c.what;
  }
}

struct PickerCase {
  const char* what;
  bool hasPicker;
  bool picks;
  std::vector<KeyState> keysAfterF3;
  bool accepted;
  std::string result;
  std::string fieldAfterF3;  // the field as shown again after the picker
};

TEST(InputDialog, F3RunsTheAddressPickerAndShowsTheDialogAgain) {
  const PickerCase cases[] = {
      {"no picker", false, false, {kEnterKey}, true, "old", "old"},
      {"picker left with Esc", true, false, {kEnterKey}, true, "old", "old"},
      {"picked address is taken",
       true,
       true,
       {kEnterKey},
       true,
       "joe@example.hu",
       "joe@example.hu"},
      // The picked address has already become the caller's text.
      {"picked address survives Esc",
       true,
       true,
       {kEscKey},
       false,
       "joe@example.hu",
       "joe@example.hu"},
      {"typing after a pick replaces it",
       true,
       true,
       {CharKey('x'), kEnterKey},
       true,
       "x",
       "joe@example.hu"},
  };
  for (const PickerCase& c : cases) {
    ScriptedPlatform fake;
    fake.terminal.Queue({CharKey('t'), kF3});
    fake.terminal.keys.insert(fake.terminal.keys.end(), c.keysAfterF3.begin(), c.keysAfterF3.end());
    int pickerCalls = 0;
    AddressPicker picker;
    if (c.hasPicker) {
      picker = [&](std::string& picked) {
        ++pickerCalls;
        // Wipes the dialog, so the box and the field found later must have been drawn after the
        // picker returned.
        ClearScreen(fake.console());
        if (c.picks) picked = "joe@example.hu";
        return c.picks;
      };
    }
    // The field as the dialog shows it again, when it asks for the first key
    // after F3.
    std::string field;
    fake.terminal.onReadKey = [&](const Console& console) {
      // Two keys read means that t and F3 are gone and the next key has not yet changed anything.
      // After the call it would be too late, since x in the last case replaces the address on the
      // screen.
      if (fake.terminal.keysRead == 2) field = RowBytes(console, 13).substr(5, 70);
    };
    std::string text = "old";
    EXPECT_EQ(InputDialog(fake.platform, "Compose", "To:", 70, text, picker), c.accepted) << c.what;
    EXPECT_EQ(text, c.result) << c.what;
    EXPECT_EQ(pickerCalls, c.hasPicker ? 1 : 0) << c.what;
    EXPECT_EQ(field, c.fieldAfterF3 + std::string(70 - c.fieldAfterF3.size(), ' ')) << c.what;
    EXPECT_EQ(ScreenRow(fake.console(), 10).substr(2, 1), "+") << c.what << ": box drawn again";
    EXPECT_TRUE(fake.terminal.keys.empty()) << c.what;
  }
}

}  // namespace
}  // namespace tarnwick
