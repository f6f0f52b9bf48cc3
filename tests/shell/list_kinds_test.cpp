/*
 * Checks how the list state is derived for each kind of list, which messages count as digests, and
 * how the list position survives a visit to a digest. The program is built on a scripted platform
 * and the functions are called directly, without the main loop. A list is chosen by setting
 * TargetPath first and then calling SelectFolderKind, which fills store.shown from the two. The
 * digest steps depend on their order: enter, leave, then restore the position once the list's
 * count is known.
 */
#include "shell/list_kinds.h"

#include <gtest/gtest.h>

#include <optional>

#include "screen/scripted_terminal.h"
#include "shell/settings_file.h"

namespace tarnwick {
namespace {

// The scripted platform must stay declared before the program, which is constructed from it. The
// constructor makes the temp file names itself because these tests never call StartUp.
struct ProgramFixture {
  ScriptedPlatform scripted;
  Program program{scripted.platform};
  ProgramFixture() { program.temps = MakeTempFiles(program.settings); }
};

TEST(SelectFolderKind, DerivesTheListState) {
  struct Case {
    FolderKind kind;
    const char* path;
    bool isFolderList;
    const char* extension;
    // Folders and mailboxes get an index of their own, the extension replaced by IDX or added when
    // there is none; the other kinds here expect the one temporary index.
    const char* indexPath;
  } cases[] = {
      {FolderKind::kFolder, "VUD\\MAIN.VUD", true, "CNM", "VUD\\MAIN.IDX"},
      {FolderKind::kFolder, "NOTES", true, "CNM", "NOTES.IDX"},
      {FolderKind::kMailbox, "mbox.txt", true, "CNM", "mbox.IDX"},
      {FolderKind::kNewMail, "CNM\\", false, "CNM", "$$mail$$.tmp"},
      {FolderKind::kOutbox, "OUT\\", false, "101", "$$mail$$.tmp"},
      {FolderKind::kMessageDir, "MSG\\", false, "MSG", "$$mail$$.tmp"},
      {FolderKind::kHix, "$-mail-1.tmp", true, "CNM", "$$mail$$.tmp"},
      {FolderKind::kCoderHu, "CNM\\0001.CNM", true, "CNM", "$$mail$$.tmp"},
  };
  for (const Case& c : cases) {
    ProgramFixture f;
    f.program.TargetPath = c.path;
    SelectFolderKind(f.program, c.kind);
    const ShownList& shown = f.program.store.shown;
    EXPECT_EQ(shown.CurrentKind, c.kind) << c.path;
    EXPECT_EQ(shown.CurrentPath.str(), c.path);
    EXPECT_EQ(shown.IsFolderList, c.isFolderList) << c.path;
    EXPECT_EQ(shown.DirExtension.str(), c.extension) << c.path;
    EXPECT_EQ(shown.IndexPath.str(), c.indexPath) << c.path;
  }
}

TEST(DigestKindOf, TheThreeTestsInTheirOrder) {
  Settings settings;
  settings.CODER_LIST_PREFIX = "coder-list@";
  settings.DIGEST_PUBLISHER = "hix@hix.example";
  struct Case {
    const char* from;
    const char* subject;
    std::optional<FolderKind> kind;  // nothing: no digest
  } cases[] = {
      {"coder-list@lists.example", "coder_hu #12", FolderKind::kCoderList},  // the first test wins
      {"Someone <a@b>", "coder_hu #12 today", FolderKind::kCoderHu},
      {"Someone <a@b>", "Coder_hu #12", std::nullopt},  // letter case counts
      {"HIX <hix@hix.example>", "HIX digest", FolderKind::kHix},
      {"HIX <HIX@hix.example>", "HIX digest", std::nullopt},
      {"Anna <anna@example.org>", "Hello", std::nullopt},
  };
  for (const Case& c : cases) {
    IndexRecord record;
    record.from = c.from;
    record.subject = c.subject;
    EXPECT_EQ(DigestKindOf(record, settings), c.kind) << c.from << " " << c.subject;
  }
  // Emptied settings make no message a digest.
  settings.CODER_LIST_PREFIX = "";
  settings.DIGEST_PUBLISHER = "";
  IndexRecord nobody;
  nobody.from = "";
  EXPECT_FALSE(DigestKindOf(nobody, settings));
}

TEST(Digest, EnterSavesTheListAndLeaveRestoresIt) {
  ProgramFixture f;
  Program& program = f.program;
  program.TargetPath = "VUD\\MAIN.VUD";
  SelectFolderKind(program, FolderKind::kFolder);
  program.view.ListCursor = 7;
  program.view.ListTop = 3;
  program.view.ListColumn = 2;
  // The digest is listed from the file named here, so CurrentPath is expected to become the work
  // file's name.
  program.MessageFile = program.temps.WorkFile1.view();
  EnterDigest(program, FolderKind::kHix);
  EXPECT_EQ(program.digest.state, DigestState::kShown);
  EXPECT_EQ(program.store.shown.CurrentKind, FolderKind::kHix);
  EXPECT_EQ(program.store.shown.CurrentPath.str(), "$-mail-1.tmp");
  LeaveDigest(program);
  EXPECT_EQ(program.digest.state, DigestState::kLeft);

  // The saved cursor 7 is valid only with at least 8 messages: 8 keeps it as the last row, while 7
  // ends at row 6, so cursor and top both go back to 0.
  struct Case {
    std::int32_t listCount;
    std::int32_t cursor;  // expected after restoring
  } cases[] = {{10, 7}, {8, 7}, {7, 0}, {0, 0}};
  for (const Case& c : cases) {
    // Restoring ends in kOrdinaryList, so each case sets kLeft again; the cleared view proves that
    // 7 and 3 come from the saved position.
    program.digest.state = DigestState::kLeft;
    program.view = ListView{};
    program.store.list.ListCount = c.listCount;
    RestoreListPosition(program);
    EXPECT_EQ(program.view.ListCursor, c.cursor) << c.listCount;
    EXPECT_EQ(program.view.ListTop, c.cursor == 0 ? 0 : 3) << c.listCount;
    EXPECT_EQ(program.digest.state, DigestState::kOrdinaryList);
  }
}

}  // namespace
}  // namespace tarnwick
