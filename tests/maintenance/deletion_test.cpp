/*
 * Each test writes a folder file, opens it so that the store has its list, marks records or sets
 * flags, queues the key presses and then runs DeleteMarkedMails or PackFolder against the real
 * files. The keys have to be queued before the call, because the command reads its answers while
 * it runs. The results are checked from several sides: the bytes on disk, the deleted counter in
 * the store, the text on the scripted screen and, after a second Open, the messages the index
 * leads to. Tests that depend on file permissions or ownership run the command in a forked child,
 * which reports back through its exit code.
 */
#include "maintenance/deletion.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "maintenance/record_table.h"
#include "maintenance_fixture.h"
#include "platform/safe_rewrite.h"

namespace tarnwick {
namespace {

// No separator is added: each piece carries its own closing 0x1A byte, so a folder header followed
// by the joined pieces is a complete folder file.
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += part;
  return text;
}

// Looks only at the given directory, not below it. Tests expect an empty result after failed runs
// as well as successful ones, so a temporary or lock file left behind by either is noticed.
std::vector<std::string> WorkFilesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.find("tarnwick-") != std::string::npos || name.ends_with(".lock")) {
      names.push_back(name);
    }
  }
  return names;
}

// The expected file is built from the old text by leaving pieces out, so a kept message that
// changes by a single byte fails the test.
TEST(DeleteMarkedMails, RemovesExactlyTheMarkedMessages) {
  struct Case {
    const char* what;
    std::vector<int> marked;  // record numbers (file order)
  } cases[] = {
      {"only the last", {4}},
      {"the first: the rest moves down to byte 128", {0}},
      {"all: the header alone stays", {0, 1, 2, 3, 4}},
      {"two in the middle", {1, 3}},
  };
  for (const Case& c : cases) {
    MaintenanceFixture f;
    std::vector<TestMail> mails = NumberedMails(5);
    // Out of date order, so that list positions and record numbers differ.
    std::swap(mails[0].date, mails[4].date);
    // Kept in memory because the command rewrites the file; both the expected bytes and the
    // expected messages are cut from this text.
    const std::string before = FolderOf(mails);
    f.dir.Write("VUD/MAIN.VUD", before);
    f.Open("VUD\\MAIN.VUD");
    const std::vector<std::string> messages = MessagesOfFolder(before);
    for (const int n : c.marked) f.MarkDeleted({n});
    // Answers the question whether to delete now.
    f.scripted.terminal.Queue({CharKey('Y')});

    DeleteMarkedMails(f.scripted.platform, f.store, f.settings);

    // With records 1 and 3 marked, messages 0, 2 and 4 remain, in file order.
    std::vector<std::string> kept;
    for (int i = 0; i < 5; ++i) {
      if (std::find(c.marked.begin(), c.marked.end(), i) == c.marked.end())
        kept.push_back(messages[i]);
    }
    EXPECT_EQ(f.dir.Read("VUD/MAIN.VUD"), FolderHeader("Test folder") + Joined(kept)) << c.what;
    // After a removal the counter is -1, not 0. A refused or failed run leaves the old count
    // instead, as later tests check.
    EXPECT_EQ(f.store.counters.DeletedCount, -1) << c.what;
    // Opening again checks the index against the shortened file: right bytes with wrong positions
    // in the index would pass the comparison above but fail here.
    f.Open("VUD\\MAIN.VUD");
    EXPECT_EQ(f.MessagesAsIndexed("VUD/MAIN.VUD"), kept) << c.what;
    EXPECT_TRUE(WorkFilesIn(f.dir.path() / "VUD").empty()) << c.what;
  }
}

// Sets the flags of every record of the list as given.
template <typename Flags>
void SetFlags(MaintenanceFixture& f, int count, Flags flags) {
  // The second seek goes back to record i after the read, so that the write replaces the record
  // just read and not its neighbour.
  for (int i = 0; i < count; ++i) {
    SeekRecordNumber(f.store.list, i);
    IndexRecord record = ReadRecord(f.store.list);
    flags(i, record);
    // The records are written directly, so the counter has to be raised here to agree with the
    // marks. A record that was already marked would be counted twice; call this on a list without
    // marks.
    if (record.deleted) ++f.store.counters.DeletedCount;
    SeekRecordNumber(f.store.list, i);
    WriteRecord(f.store.list, record);
  }
}

// The command reads the list a buffer of records at a time, in each of its
// steps: marks and flags stand on both sides of every buffer's end.
TEST(DeleteMarkedMails, AListOfManyBuffersKeepsExactlyTheRightMessagesAndFlags) {
  constexpr int kBuffer = ListRecordReader::kBufferRecords;
  // The list ends 17 records past three whole buffers, so the end of the list is tried as well as
  // the ends of buffers.
  const int count = 3 * kBuffer + 17;
  // Marks every seventh record from 3 on, a run of five across the end of the first buffer, the
  // first record of the third buffer and the last record of the list.
  auto marked = [&](int i) {
    return i % 7 == 3 || (i >= kBuffer - 2 && i <= kBuffer + 2) || i == 2 * kBuffer ||
           i == count - 1;
  };
  MaintenanceFixture f;
  const std::string before = FolderOf(NumberedMails(count));
  f.dir.Write("VUD/MAIN.VUD", before);
  f.Open("VUD\\MAIN.VUD");
  // The flags repeat at different intervals, 4 for status and 5 for selected, while the marks
  // mostly follow 7. Neighbours never share a status, so flags that slip by one record are seen.
  // Record 15, for example, gets status 3 and selected 1.
  SetFlags(f, count, [&](int i, IndexRecord& record) {
    record.deleted = marked(i) ? 1 : 0;
    record.status = static_cast<std::uint8_t>(i % 4);
    record.selected = i % 5 == 0 ? 1 : 0;
  });
  f.scripted.terminal.Queue({CharKey('Y')});

  DeleteMarkedMails(f.scripted.platform, f.store, f.settings);

  const std::vector<std::string> messages = MessagesOfFolder(before);
  std::vector<int> keptNumbers;
  std::vector<std::string> kept;
  for (int i = 0; i < count; ++i) {
    if (marked(i)) continue;
    // Gives the old number for each new position. If record 3 is the only one marked among the
    // first five, new record 3 is old record 4, and its flags must be those of 4.
    keptNumbers.push_back(i);
    kept.push_back(messages[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(f.dir.Read("VUD/MAIN.VUD"), FolderHeader("Test folder") + Joined(kept));
  f.Open("VUD\\MAIN.VUD");
  EXPECT_EQ(f.MessagesAsIndexed("VUD/MAIN.VUD"), kept);
  const std::vector<IndexRecord> records = f.Records();
  // Has to stop the test on a mismatch, since the loop below uses the same index for both lists.
  ASSERT_EQ(records.size(), keptNumbers.size());
  for (std::size_t k = 0; k < records.size(); ++k) {
    const int i = keptNumbers[k];
    // The subject carries the old number, so it proves which message the record describes before
    // its flags are compared.
    EXPECT_EQ(records[k].subject.view(), "Message " + std::to_string(i)) << "record " << k;
    EXPECT_EQ(records[k].status, i % 4) << "record " << k;
    EXPECT_EQ(records[k].selected, i % 5 == 0 ? 1 : 0) << "record " << k;
    EXPECT_EQ(records[k].deleted, 0) << "record " << k;
  }
}

// Another program removed a message before the last one and appended one
// since the list was built: nothing is removed, and the index rebuilt
// keeps the read and replied flags of every message found again.
TEST(DeleteMarkedMails, AListMadeStaleByAnotherProgramIsReindexedWithItsFlags) {
  // More than one buffer of records, so flags have to be carried over beyond the first buffer too.
  const int count = ListRecordReader::kBufferRecords + 40;
  MaintenanceFixture f;
  std::vector<TestMail> mails = NumberedMails(count);
  f.dir.Write("VUD/MAIN.VUD", FolderOf(mails));
  f.Open("VUD\\MAIN.VUD");
  // Status runs from 1 to 3 and is never 0, so a lost flag cannot pass for a kept one and the new
  // message can be told by its 0. Record 5 is marked only so that the command has something to ask
  // about.
  SetFlags(f, count, [](int i, IndexRecord& record) {
    record.status = static_cast<std::uint8_t>(1 + i % 3);
    record.deleted = i == 5 ? 1 : 0;
  });
  // Message 10 goes, so every later message starts earlier in the file than the list says.
  mails.erase(mails.begin() + 10);
  TestMail late;
  late.subject = "Arrived since";
  mails.push_back(late);
  const std::string changed = FolderOf(mails);
  // Written after Open, which is what makes the list in the store out of date.
  f.dir.Write("VUD/MAIN.VUD", changed);
  // The first key agrees to the deletion, the second closes the box that reports the change.
  f.scripted.terminal.Queue({CharKey('Y'), CharKey(' ')});

  DeleteMarkedMails(f.scripted.platform, f.store, f.settings);

  EXPECT_NE(ScreenText(f.scripted.console()).find("The folder was changed by another program!"),
            std::string::npos);
  // The counter is -1 although no message was removed: here it goes with the rebuilt index.
  EXPECT_EQ(f.store.counters.DeletedCount, -1);
  // The marked message 5 is still in the folder as well; the other program's version stays byte
  // for byte.
  EXPECT_EQ(f.dir.Read("VUD/MAIN.VUD"), changed);
  f.Open("VUD\\MAIN.VUD");
  EXPECT_EQ(f.MessagesAsIndexed("VUD/MAIN.VUD").size(), mails.size());
  const std::vector<IndexRecord> records = f.Records();
  ASSERT_EQ(records.size(), mails.size());
  // Stops before the last record, which is the new message and is checked on its own below.
  for (std::size_t k = 0; k + 1 < records.size(); ++k) {
    // From position 10 on the old number is one higher, because message 10 is gone: record 10 is
    // Message 11 and must have status 1 + 11 % 3 = 3.
    const int i = static_cast<int>(k < 10 ? k : k + 1);
    EXPECT_EQ(records[k].subject.view(), "Message " + std::to_string(i)) << "record " << k;
    EXPECT_EQ(records[k].status, 1 + i % 3) << "record " << k;
  }
  EXPECT_EQ(records.back().status, 0) << "the new message has no flags";
}

// The counter alone does not decide whether to ask; a record must really be marked.
TEST(DeleteMarkedMails, AsksOnlyWhenSomethingIsMarkedAndNoKeepsAll) {
  MaintenanceFixture f;
  const std::string before = FolderOf(NumberedMails(3));
  f.dir.Write("VUD/MAIN.VUD", before);
  f.Open("VUD\\MAIN.VUD");
  // A count without any marked record: nothing is asked (no key is queued).
  f.store.counters.DeletedCount = 2;
  DeleteMarkedMails(f.scripted.platform, f.store, f.settings);
  EXPECT_EQ(f.store.counters.DeletedCount, 2);

  f.MarkDeleted({1});
  // Read after the marking, so that whatever the marking changes in the index file is not blamed
  // on the refused command.
  const std::string index = f.dir.Read("VUD/MAIN.IDX");
  f.scripted.terminal.Queue({CharKey('n')});
  DeleteMarkedMails(f.scripted.platform, f.store, f.settings);
  EXPECT_NE(ScreenText(f.scripted.console()).find("Delete marked mails now?"), std::string::npos);
  EXPECT_EQ(f.dir.Read("VUD/MAIN.VUD"), before);
  EXPECT_EQ(f.dir.Read("VUD/MAIN.IDX"), index);
  // The 2 set by hand plus 1 from MarkDeleted; the refusal changes nothing.
  EXPECT_EQ(f.store.counters.DeletedCount, 3);
}

TEST(DeleteMarkedMails, KeepsFlagsModeAndMailAppendedMeanwhile) {
  MaintenanceFixture f;
  std::vector<TestMail> mails = NumberedMails(4);
  f.dir.Write("VUD/MAIN.VUD", FolderOf(mails));
  ::chmod((f.dir.path() / "VUD/MAIN.VUD").c_str(), 0640);
  f.Open("VUD\\MAIN.VUD");
  f.MarkDeleted({0});
  // Record 2 gets flags that must follow it when record 0 is removed. As in SetFlags, the position
  // is set again before the write.
  SeekRecordNumber(f.store.list, 2);
  IndexRecord selected = ReadRecord(f.store.list);
  selected.selected = 1;
  selected.status = 3;
  SeekRecordNumber(f.store.list, 2);
  WriteRecord(f.store.list, selected);
  // A transport appends a message after the list was built.
  TestMail late;
  late.subject = "Arrived during the session";
  const std::string appended = MailText(late) + "\x1A";
  // The list knows nothing of this message, but unlike in the stale list test the known messages
  // still lie where the list says, so the removal goes ahead and must carry the unknown tail
  // along.
  f.dir.Write("VUD/MAIN.VUD", f.dir.Read("VUD/MAIN.VUD") + appended);

  f.scripted.terminal.Queue({CharKey('Y')});
  DeleteMarkedMails(f.scripted.platform, f.store, f.settings);

  struct stat info {};
  ASSERT_EQ(::stat((f.dir.path() / "VUD/MAIN.VUD").c_str(), &info), 0);
  // Only the permission bits are compared; the rewritten folder must not fall back to default
  // permissions.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  f.Open("VUD\\MAIN.VUD");
  const std::vector<std::string> messages = f.MessagesAsIndexed("VUD/MAIN.VUD");
  // Four messages, less the one removed, plus the one appended.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages.back(), appended);
  // Old record 2 has moved up to 1, since record 0 was removed.
  const IndexRecord moved = f.Records()[1];
  EXPECT_EQ(moved.subject.view(), "Message 2");
  EXPECT_EQ(moved.selected, 1);
  EXPECT_EQ(moved.status, 3);
}

// Fails the rewrite at one step per round, from writing the data to the final rename, and expects
// the same untouched state each time.
TEST(DeleteMarkedMails, FullDiskLeavesFolderAndIndexAsTheyWere) {
  for (const int failing : {rewrite_step::kWrite, rewrite_step::kFsync, rewrite_step::kRename}) {
    MaintenanceFixture f;
    const std::string before = FolderOf(NumberedMails(3));
    f.dir.Write("VUD/MAIN.VUD", before);
    f.Open("VUD\\MAIN.VUD");
    f.MarkDeleted({0});
    const std::string index = f.dir.Read("VUD/MAIN.IDX");
    // The hook is asked at each step and returns an error number, or 0 to let the step go on. It
    // holds its own copy of the failing step.
    f.scripted.platform.files.rewriteFault = [failing](int step) {
      return step == failing ? ENOSPC : 0;
    };
    // The second key closes the error box.
    f.scripted.terminal.Queue({CharKey('Y'), CharKey(' ')});
    DeleteMarkedMails(f.scripted.platform, f.store, f.settings);
    EXPECT_NE(ScreenText(f.scripted.console()).find("Disk full: VUD\\MAIN.VUD is left as it was"),
              std::string::npos)
        << failing;
    EXPECT_EQ(f.dir.Read("VUD/MAIN.VUD"), before) << failing;
    EXPECT_EQ(f.dir.Read("VUD/MAIN.IDX"), index) << failing;
    // The mark still counts, so the command can be given again once there is room.
    EXPECT_EQ(f.store.counters.DeletedCount, 1) << failing;
    EXPECT_TRUE(WorkFilesIn(f.dir.path() / "VUD").empty()) << failing;
  }
}

// Renaming a new file over the name in VUD would cut the link: the file in REAL would keep the
// deleted message while VUD showed the new text. Reading through both names finds that.
TEST(DeleteMarkedMails, ALinkedFolderIsRewrittenWhereItLies) {
  for (const bool hardLink : {false, true}) {
    MaintenanceFixture f;
    const std::string before = FolderOf(NumberedMails(3));
    f.dir.Write("REAL/MAIN.VUD", before);
    const auto real = f.dir.path() / "REAL/MAIN.VUD";
    const auto named = f.dir.path() / "VUD/MAIN.VUD";
    if (hardLink) {
      std::filesystem::create_hard_link(real, named);
    } else {
      std::filesystem::create_symlink(real, named);
    }
    f.Open("VUD\\MAIN.VUD");
    f.MarkDeleted({0});
    f.scripted.terminal.Queue({CharKey('Y')});
    DeleteMarkedMails(f.scripted.platform, f.store, f.settings);
    const std::string after =
        FolderHeader("Test folder") + MessagesOfFolder(before)[1] + MessagesOfFolder(before)[2];
    EXPECT_EQ(f.dir.Read("REAL/MAIN.VUD"), after) << hardLink;
    EXPECT_EQ(f.dir.Read("VUD/MAIN.VUD"), after) << hardLink;
    // The symbolic link must still be a link afterwards, not a plain file put in its place.
    EXPECT_EQ(std::filesystem::is_symlink(named), !hardLink);
  }
}

// A folder that may only be read is left alone and the box says why (it
// used to say the index was larger than the folder). Root writes any file,
// so the folder is tried by a child that runs as another user.
TEST(DeleteMarkedMails, AFolderThatMayOnlyBeReadIsSaidToBeSo) {
  MaintenanceFixture f;
  const std::string before = FolderOf(NumberedMails(3));
  f.dir.Write("VUD/MAIN.VUD", before);
  f.Open("VUD\\MAIN.VUD");
  f.MarkDeleted({1});
  // Taken away only after the folder was opened and marked, so that the deletion is the first step
  // to meet the missing write permission.
  std::filesystem::permissions(f.dir.path() / "VUD/MAIN.VUD", std::filesystem::perms(0444));
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    // The other user walks into the test's directory and reads the folder.
    std::filesystem::permissions(f.dir.path(), std::filesystem::perms(0755));
    // Anyone may create files in the directory, so a refusal comes from the mode of the folder
    // file itself and not from the directory around it.
    std::filesystem::permissions(f.dir.path() / "VUD", std::filesystem::perms(0777));
  }
  std::string shown;
  // Collects the screen at each wait for a key, so a box that is closed again is still seen. When
  // the queue is empty a space is supplied, so the child does not run out of keys whatever number
  // of boxes appears.
  f.scripted.terminal.onReadKey = [&](const Console& console) {
    shown += ScreenText(console);
    if (f.scripted.terminal.keys.empty()) f.scripted.terminal.keys.push_back(CharKey(' '));
  };
  f.scripted.terminal.Queue({CharKey('Y')});
  // The child works on its own copy of the fixture, including the collected text, so it has to
  // judge the screen itself and pass on only an exit code. It leaves through _exit, so the
  // fixture's destructors and the rest of the test run only in the parent.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is changed first, because after setuid the process no longer has the right to do
    // it. Exit code 3 tells a failed change of user from a failed check, which gives 1.
    if (asRoot && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    DeleteMarkedMails(f.scripted.platform, f.store, f.settings);
    const bool reported =
        shown.find("The folder cannot be written: Permission denied") != std::string::npos;
    ::_exit(reported && shown.find("Az IDX") == std::string::npos ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(f.dir.Read("VUD/MAIN.VUD"), before);
  EXPECT_TRUE(WorkFilesIn(f.dir.path() / "VUD").empty());
}

// The superuser's rewrite of another user's folder keeps its owner, group
// and mode; a user who may write a group-shared folder of someone else
// copies it over in place, since a new file would be that user's and could
// shut the group out.
TEST(DeleteMarkedMails, AnotherOwnersFolderKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to another owner needs the superuser";
  constexpr uid_t kOwner = 65534;
  constexpr gid_t kShared = 65533;
  struct Case {
    const char* what;
    // With 0 the child stays the superuser; any other value is the user it changes to.
    uid_t rewriter;  // who removes the marked mail
  } cases[] = {{"by the superuser", 0}, {"by a member of the group", 4242}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MaintenanceFixture f;
    const std::string before = FolderOf(NumberedMails(3));
    f.dir.Write("VUD/MAIN.VUD", before);
    f.Open("VUD\\MAIN.VUD");
    f.MarkDeleted({0});
    const auto folder = f.dir.path() / "VUD/MAIN.VUD";
    const auto index = f.dir.path() / "VUD/MAIN.IDX";
    // Done after Open and MarkDeleted, so that files written by the test's own user up to then are
    // handed over too.
    for (const auto& file : {folder, index}) {
      ASSERT_EQ(::chown(file.c_str(), kOwner, kShared), 0);
      ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
    }
    ::chmod(f.dir.path().c_str(), 0755);
    // With mode 0775 the group may create files in VUD, so a member could replace the folder by a
    // new file; the checks below show that this does not happen.
    ASSERT_EQ(::chown((f.dir.path() / "VUD").c_str(), kOwner, kShared), 0);
    ::chmod((f.dir.path() / "VUD").c_str(), 0775);
    f.scripted.terminal.Queue({CharKey('Y')});
    const pid_t child = ::fork();
    if (child == 0) {
      if (c.rewriter != 0) {
        // The shared group is only a supplementary one and the main group is 4242. A file newly
        // made by this child would normally belong to 4242, so the owner and group checks reveal a
        // replaced file. Both group calls must come before setuid, which gives up the right to
        // make them.
        const gid_t groups[] = {kShared};
        if (::setgroups(1, groups) != 0 || ::setgid(4242) != 0 || ::setuid(c.rewriter) != 0) {
          ::_exit(3);
        }
      }
      DeleteMarkedMails(f.scripted.platform, f.store, f.settings);
      ::_exit(f.store.counters.DeletedCount == -1 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(
        f.dir.Read("VUD/MAIN.VUD"),
        FolderHeader("Test folder") + MessagesOfFolder(before)[1] + MessagesOfFolder(before)[2]);
    // The index is held to the same rule as the folder. The mask 07777 also takes in the set-id
    // and sticky bits, so none may appear.
    for (const auto& file : {folder, index}) {
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, kOwner) << file;
      EXPECT_EQ(info.st_gid, kShared) << file;
      EXPECT_EQ(info.st_mode & 07777, 0660u) << file;
    }
    // The child changed only its own copy of the store; the parent's still describes three
    // messages. A fresh store makes Open start from the files the child left.
    f.store = Store();
    f.Open("VUD\\MAIN.VUD");
    EXPECT_EQ(f.MessagesAsIndexed("VUD/MAIN.VUD").size(), 2u);
  }
}

// --- PackFolder ----------------------------------------------------------------

TEST(PackFolder, DropsReceivedFoldedLinesAndAttachmentData) {
  MaintenanceFixture f;
  // Holds two folded headers, Received and Content-Type, and a base64 part between two text parts,
  // so that text on both sides of the dropped data is checked.
  const std::string message1 =
      "Received: from a.example by b.example;\n"
      "  Mon, 12 Jan 2026 10:20:30 +0100\n"
      "From: Anna <anna@example.org>\n"
      "Subject: Two parts\n"
      "Content-Type: multipart/mixed;\n"
      "\tboundary=\"XX\"\n"
      "\n"
      "--XX\n"
      "Content-Type: text/plain\n"
      "\n"
      "Hello\n"
      "--XX\n"
      "Content-Type: application/pdf\n"
      "Content-Transfer-Encoding: base64\n"
      "Content-Disposition: attachment\n"
      "\n"
      "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=\n"
      "QUJD\n"
      "--XX\n"
      "Content-Type: text/plain\n"
      "\n"
      "After the attachment\n"
      "--XX--\n";
  // The folded line is the last of the header, right before the empty line that must survive, and
  // the uuencoded data is followed by ordinary text.
  const std::string message2 =
      "From: Bob <bob@example.net>\n"
      "Subject: uuencoded\n"
      "X-Last: folded last line\n"
      "\tcontinued\n"
      "\n"
      "See the file:\n"
      "begin 644 file.bin\n"
      "M86)C9&5F\n"
      "`\n"
      "end\n"
      "Bye\n";
  f.dir.Write("VUD/MAIN.VUD", FolderHeader("Main") + message1 + "\x1A" + message2 + "\x1A");
  // Old contents make it visible that packing empties this index; without them a file that was
  // never touched could not be told from one that was cleared.
  f.dir.Write("VUD/-packed-.idx", "old index bytes");
  f.Open("VUD\\MAIN.VUD");
  // Read after Open, so the later comparison covers only what PackFolder does.
  const std::string folder = f.dir.Read("VUD/MAIN.VUD");

  PackFolder(f.scripted.platform, f.store, f.settings);

  // Gone are the Received header with its continuation, the boundary line that continues
  // Content-Type, and both base64 lines. The headers of the attachment part stay.
  const std::string packed1 =
      "From: Anna <anna@example.org>\n"
      "Subject: Two parts\n"
      "Content-Type: multipart/mixed;\n"
      "\n"
      "--XX\n"
      "Content-Type: text/plain\n"
      "\n"
      "Hello\n"
      "--XX\n"
      "Content-Type: application/pdf\n"
      "Content-Transfer-Encoding: base64\n"
      "Content-Disposition: attachment\n"
      "\n"
      "--XX\n"  // the line ending the data is kept: the next part stays separate
      "Content-Type: text/plain\n"
      "\n"
      "After the attachment\n"
      "--XX--\n";
  // The begin line stays as a trace of the file, while the data, the closing backquote line and
  // the end line go. Reading resumes at Bye.
  const std::string packed2 =
      "From: Bob <bob@example.net>\n"
      "Subject: uuencoded\n"
      "X-Last: folded last line\n"
      "\n"
      "See the file:\n"
      "begin 644 file.bin\n"
      "Bye\n";
  EXPECT_EQ(f.dir.Read("VUD/-packed-.vud"),
            FolderHeader("Main") + packed1 + "\x1A" + packed2 + "\x1A");
  EXPECT_EQ(f.dir.Read("VUD/-packed-.idx"), "");
  // Packing writes a copy; the folder itself stays as it was.
  EXPECT_EQ(f.dir.Read("VUD/MAIN.VUD"), folder);
  EXPECT_NE(ScreenText(f.scripted.console()).find("12(M)12(U)1"), std::string::npos)
      << ScreenText(f.scripted.console());

  // The packed copy opens as a folder of its own with both messages.
  f.Open("VUD\\-packed-.vud");
  EXPECT_EQ(f.MessagesAsIndexed("VUD/-packed-.vud").size(), 2u);
}

// A link planted at the packed copy's name (here to the folder itself) is
// replaced by the packed copy, never written through.
TEST(PackFolder, ALinkAtThePackedNameIsReplacedNotFollowed) {
  MaintenanceFixture f;
  // The two base64 lines give the packer something to drop. Without them the packed copy could
  // equal the folder, and the check that they differ would prove nothing.
  const std::string folder =
      FolderHeader("Main") +
      "Subject: a\n\nContent-Transfer-Encoding: base64\n\nQUJD\nQUJD\n\nafter\n\x1A";
  f.dir.Write("VUD/MAIN.VUD", folder);
  // The targets are relative and so resolve inside VUD, next to the links. A symbolic link can be
  // made before its target exists, so the index need not be there yet.
  std::filesystem::create_symlink("MAIN.VUD", f.dir.path() / "VUD/-packed-.vud");
  std::filesystem::create_symlink("MAIN.IDX", f.dir.path() / "VUD/-packed-.idx");
  f.Open("VUD\\MAIN.VUD");
  const std::string index = f.dir.Read("VUD/MAIN.IDX");
  PackFolder(f.scripted.platform, f.store, f.settings);
  // Writing through the links would have put the packed text into the folder and emptied its
  // index; both must be as they were before the call.
  EXPECT_EQ(f.dir.Read("VUD/MAIN.VUD"), folder);
  EXPECT_EQ(f.dir.Read("VUD/MAIN.IDX"), index);
  EXPECT_FALSE(std::filesystem::is_symlink(f.dir.path() / "VUD/-packed-.vud"));
  EXPECT_FALSE(std::filesystem::is_symlink(f.dir.path() / "VUD/-packed-.idx"));
  EXPECT_NE(f.dir.Read("VUD/-packed-.vud"), folder);
  EXPECT_EQ(f.dir.Read("VUD/-packed-.idx"), "");
  EXPECT_TRUE(WorkFilesIn(f.dir.path() / "VUD").empty());
}

}  // namespace
}  // namespace tarnwick
