/*
 * Checks the state that list selection derives from a kind and a path, the sorting of records into
 * digests, and the saving of the list position around a digest. The tests set fields of Program,
 * Settings or IndexRecord, call one step, and read the fields back, without opening a message. In
 * the digest test the steps depend on each other: a list is selected and positioned, then entered,
 * left and restored.
 */
#include "shell/list_kinds.h"

#include <gtest/gtest.h>

#include "screen/scripted_terminal.h"
#include "shell/settings_file.h"

namespace tarnwick {
namespace {

// StartUp is not called, so the constructor makes the temporary file names itself. The scripted
// platform must stay declared before the program, which is built from it.
struct ProgramFixture {
  ScriptedPlatform scripted;
  Program program{scripted.platform};
  ProgramFixture() { program.temps = MakeTempFiles(program.settings); }
};

TEST(SelectFolderKind, DerivesTheListState) {
  struct Case {
    int kind;
    const char* path;
    bool isFolderList;
    const char* extension;
    // A folder or mailbox gets its own index beside it: an extension is replaced and a missing one
    // is added, so NOTES gives NOTES.IDX. The other kinds share the temporary index.
    const char* indexPath;
  } cases[] = {
      {kind::kFolder, "VUD\\MAIN.VUD", true, "CNM", "VUD\\MAIN.IDX"},
      {kind::kFolder, "NOTES", true, "CNM", "NOTES.IDX"},
      {kind::kMailbox, "mbox.txt", true, "CNM", "mbox.IDX"},
      {kind::kNewMail, "CNM\\", false, "CNM", "$$mail$$.tmp"},
      {kind::kOutbox, "OUT\\", false, "101", "$$mail$$.tmp"},
      {kind::kMessageDir, "MSG\\", false, "MSG", "$$mail$$.tmp"},
      {kind::kHix, "$-mail-1.tmp", true, "CNM", "$$mail$$.tmp"},
      {kind::kCoderHu, "CNM\\0001.CNM", true, "CNM", "$$mail$$.tmp"},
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
    int kind;  // 0: no digest
  } cases[] = {
      {"coder-list@lists.example", "coder_hu #12", kind::kCoderList},  // the first test wins
      {"Someone <a@b>", "coder_hu #12 today", kind::kCoderHu},
      {"Someone <a@b>", "Coder_hu #12", 0},  // letter case counts
      {"HIX <hix@hix.example>", "HIX digest", kind::kHix},
      {"HIX <HIX@hix.example>", "HIX digest", 0},
      {"Anna <anna@example.org>", "Hello", 0},
  };
  for (const Case& c : cases) {
    IndexRecord record;
    record.from = c.from;
    record.subject = c.subject;
    EXPECT_EQ(DigestKindOf(record, settings).value_or(0), c.kind) << c.from << " " << c.subject;
  }
  // Emptied settings make no message a digest.
  settings.CODER_LIST_PREFIX = "";
  settings.DIGEST_PUBLISHER = "";
  // An empty sender is the sharpest case, because an empty setting is equal to it and would match
  // as a prefix too.
  IndexRecord nobody;
  nobody.from = "";
  EXPECT_FALSE(DigestKindOf(nobody, settings));
}

TEST(Digest, EnterSavesTheListAndLeaveRestoresIt) {
  ProgramFixture f;
  Program& program = f.program;
  program.TargetPath = "VUD\\MAIN.VUD";
  SelectFolderKind(program, kind::kFolder);
  program.view.ListCursor = 7;
  program.view.ListTop = 3;
  program.view.ListColumn = 2;
  program.MessageFile = program.temps.WorkFile1.view();
  EnterDigest(program, kind::kHix);
  EXPECT_EQ(program.digest.DigestState, 1);
  EXPECT_EQ(program.store.shown.CurrentKind, kind::kHix);
  EXPECT_EQ(program.store.shown.CurrentPath.str(), "$-mail-1.tmp");
  LeaveDigest(program);
  EXPECT_EQ(program.digest.DigestState, -1);

  // The saved cursor 7 comes back only if that row still exists: 8 messages have a row 7, but with
  // 7 messages the last row is 6 and both positions go to 0.
  struct Case {
    std::int32_t listCount;
    std::int32_t cursor;  // expected after restoring
  } cases[] = {{10, 7}, {8, 7}, {7, 0}, {0, 0}};
  for (const Case& c : cases) {
    program.digest.DigestState = -1;
    program.view = ListView{};
    program.store.list.ListCount = c.listCount;
    RestoreListPosition(program);
    EXPECT_EQ(program.view.ListCursor, c.cursor) << c.listCount;
    EXPECT_EQ(program.view.ListTop, c.cursor == 0 ? 0 : 3) << c.listCount;
    EXPECT_EQ(program.digest.DigestState, 0);
  }
}

}  // namespace
}  // namespace tarnwick
