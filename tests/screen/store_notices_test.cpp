#include "screen/store_notices.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/scripted_terminal.h"

namespace tarnwick {
namespace {

// The 0-based column of the text on the 0-based row; -1 when it is not there.
int ColumnOf(const Console& console, int row, const std::string& text) {
  const std::size_t at = ScreenRow(console, row).find(text);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

// Each failure is its box in its colours where the list stands, and one key
// answers it, read into the caller's key state as every dialog reads keys.
TEST(ScreenNotices, EachAlertIsItsBoxAnsweredByOneKey) {
  const struct {
    StoreAlert alert;
    std::string text;
    std::string about;  // shown on the box's second line; empty: a one-line box
    std::uint8_t attr;
  } cases[] = {
      {StoreAlert::kIndexLargerThanFolder, "Az IDX-file nagyobb mint a VUD !", "", 0x3E},
      {StoreAlert::kWriteFailed, "Write error, the message was not filed:", "VUD\\W.VUD", 0x4F},
      {StoreAlert::kNewMailFileNotMade, "The message was not filed:", "NEW\\", 0x4F},
      {StoreAlert::kTargetLocked, "The folder is locked by another program:", "VUD\\W.VUD", 0x4F},
      {StoreAlert::kTargetMissing, "Folder does not exists!", "", 0x1F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptedPlatform scripted;
    ScreenNotices notices(scripted.platform);
    std::string asked;
    scripted.terminal.onReadKey = [&](const Console& console) { asked = ScreenText(console); };
    scripted.terminal.Queue({CharKey('n')});

    notices.Alert(c.alert, c.about.empty() ? "ignored" : c.about);

    const Console& console = scripted.console();
    const int column = ColumnOf(console, 12, c.text);
    ASSERT_GE(column, 0) << ScreenText(console);
    EXPECT_EQ(CellAt(console, column, 12).attr, c.attr);
    if (c.about.empty()) {
      EXPECT_EQ(ScreenText(console).find("ignored"), std::string::npos);
    } else {
      EXPECT_EQ(ColumnOf(console, 14, c.about), column);  // under the first line
    }
    EXPECT_EQ(asked, ScreenText(console));  // the box stands while the key is awaited
    EXPECT_EQ(scripted.terminal.keysRead, 1);
    EXPECT_EQ(scripted.platform.key.ch, 'N');  // upper-cased, as GetKey returns it
  }
}

// A note is shown at once and no key is waited for; the update note stays
// a tenth of a second.
TEST(ScreenNotices, EachNoteIsShownWithoutAKey) {
  const struct {
    StoreNote note;
    std::string text;
    std::uint8_t attr;
    bool paused;
  } cases[] = {
      {StoreNote::kGeneratingIndex, "Generating IDX file...", 0x3E, false},
      {StoreNote::kUpdatingIndex, "Updating IDX-file...", 0x3E, true},
      {StoreNote::kReadingDateTable, "Reading DATE table...", 0x3F, false},
      {StoreNote::kSortingByDate, "Sorting mails by date...", 0x3F, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptedPlatform scripted;
    ScreenNotices notices(scripted.platform);
    std::string shown;
    scripted.terminal.onPresent = [&](const Console& console) { shown = ScreenText(console); };

    notices.Note(c.note);

    const Console& console = scripted.console();
    const int column = ColumnOf(console, 12, c.text);
    ASSERT_GE(column, 0) << ScreenText(console);
    EXPECT_EQ(CellAt(console, column, 12).attr, c.attr);
    EXPECT_EQ(shown, ScreenText(console));
    EXPECT_EQ(scripted.terminal.presentCount, c.paused ? 0 : 1);
    EXPECT_EQ(scripted.terminal.pauses, c.paused ? std::vector<int>{100} : std::vector<int>{});
    EXPECT_EQ(scripted.terminal.keysRead, 0);
  }
}

}  // namespace
}  // namespace tarnwick
