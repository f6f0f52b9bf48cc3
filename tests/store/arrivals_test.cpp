#include "store/arrivals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/locking.h"
#include "screen/scripted_terminal.h"
#include "screen/store_notices.h"
#include "store/date_order.h"
#include "store/index_builder.h"
#include "store/newmail.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

std::string NewMail(const std::string& subject, int day) {
  const std::string date = std::to_string(day) + " Jan 2026 10:00:00 +0100";
  return "Received: from gw by tarnwick.example; Mon, " + date +
         "\r\nFrom: Anna <anna@example.org>\r\n" + "Subject: " + subject + "\r\n\r\nBody of " +
         subject + "\r\n";
}

std::string MailboxMessage(const std::string& subject, int day) {
  return "From anna@example.org Mon Jan " + std::to_string(day) + " 10:00:00 2026\n" +
         "From: Anna <anna@example.org>\nSubject: " + subject + "\nDate: Mon, " +
         std::to_string(day) + " Jan 2026 10:00:00 +0100\n\nBody of " + subject + "\n";
}

class ArrivalsTest : public ::testing::Test {
 protected:
  WorkDir dir;
  ScriptedPlatform scripted;
  Platform& platform = scripted.platform;
  ScreenNotices notices{platform};
  Store store;
  std::vector<std::string> shown;  // the top rows of every screen shown on the way

  ArrivalsTest() {
    scripted.terminal.onPresent = [this](const Console& console) {
      for (int row = 0; row < kScreenRows; ++row) shown.push_back(RowBytes(console, row));
    };
  }
  ~ArrivalsTest() override { CloseList(store.list); }

  // The list opened as the shell opens it: stamp first, then the build.
  void OpenNewMail() {
    store.shown.CurrentKind = FolderKind::kNewMail;
    store.shown.CurrentPath = "CNM\\";
    store.shown.DirExtension = "CNM";
    RememberShownListStamp(platform, store);
    BuildDirectoryList(platform, notices, store, "LIST.TMP");
    SortListByDate(notices, store);
  }
  void OpenMailbox() {
    store.shown.CurrentKind = FolderKind::kMailbox;
    store.shown.IsFolderList = true;
    store.shown.CurrentPath = "INBOX";
    store.shown.IndexPath = "INBOX.IDX";
    RememberShownListStamp(platform, store);
    BuildIndex(platform, notices, store);
    SortListByDate(notices, store);
  }

  // The gateway's way: written whole under another name, renamed into place.
  void Deliver(const std::string& name, const std::string& text) {
    dir.Write("CNM/" + name + ".tmp", text);
    fs::rename(dir.path() / "CNM" / (name + ".tmp"), dir.path() / "CNM" / name);
    Settle("CNM");
  }
  // Dates the last change of a file or directory back, as if it had been
  // made long ago: the stamp no longer waits for the change to settle.
  void Settle(const std::string& relative) {
    fs::last_write_time(dir.path() / relative,
                        fs::file_time_type::clock::now() - std::chrono::seconds(10));
  }

  std::vector<std::string> SubjectsInListOrder() {
    std::vector<std::string> subjects;
    for (std::int32_t p = 0; p < store.list.ListCount; ++p) {
      subjects.push_back(ReadRecord(store.list, p).subject.str());
    }
    return subjects;
  }
  void MarkRead(std::int32_t position) {
    IndexRecord record = ReadRecord(store.list, position);
    record.status = 1;
    WriteRecord(store.list, position, record);
  }
  std::uint8_t StatusAt(std::int32_t position) { return ReadRecord(store.list, position).status; }
  bool NoteWasShown(const std::string& text) {
    for (const std::string& row : shown) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(ArrivalsTest, NewMailFilesAreAddedAndAnUnchangedDirectoryIsNotRead) {
  dir.Write("CNM/B.CNM", NewMail("Tenth", 10));
  dir.Write("CNM/C.CNM", NewMail("Twentieth", 20));
  Settle("CNM");
  OpenNewMail();
  MarkRead(0);
  const long reads = store.list.recordReads;
  EXPECT_FALSE(AddArrivedMail(platform, notices, store).looked);
  EXPECT_EQ(store.list.recordReads, reads) << "an unchanged directory costs one stat";

  // An older message sorts in before the others; the flags set stay.
  Deliver("A.CNM", NewMail("Fifth", 5));
  ArrivalCheck check = AddArrivedMail(platform, notices, store);
  EXPECT_TRUE(check.looked);
  EXPECT_EQ(check.arrived, 1);
  EXPECT_EQ(SubjectsInListOrder(), (std::vector<std::string>{"Fifth", "Tenth", "Twentieth"}));
  EXPECT_EQ(StatusAt(1), 1);
  EXPECT_EQ(StatusAt(0), 0);
  EXPECT_FALSE(AddArrivedMail(platform, notices, store).looked);

  // A file that keeps its name is not read again (the editor's changes to
  // a new-mail message): it is no arrival.
  dir.Write("CNM/C.CNM", NewMail("Twentieth, edited", 20));
  Settle("CNM");
  check = AddArrivedMail(platform, notices, store);
  EXPECT_TRUE(check.looked);
  EXPECT_EQ(check.arrived, 0);
  EXPECT_EQ(SubjectsInListOrder(), (std::vector<std::string>{"Fifth", "Tenth", "Twentieth"}));

  // F8 erases a file and marks its row; the row stays. A new file under
  // the same name later takes the row over.
  fs::remove(dir.path() / "CNM/B.CNM");
  IndexRecord erased = ReadRecord(store.list, 1);
  erased.deleted = 1;
  WriteRecord(store.list, 1, erased);
  Settle("CNM");
  check = AddArrivedMail(platform, notices, store);
  EXPECT_TRUE(check.looked);
  EXPECT_EQ(check.arrived, 0);
  EXPECT_EQ(store.list.ListCount, 3);
  Deliver("B.CNM", NewMail("Fifteenth", 15));
  check = AddArrivedMail(platform, notices, store);
  EXPECT_EQ(check.arrived, 1);
  EXPECT_EQ(SubjectsInListOrder(), (std::vector<std::string>{"Fifth", "Fifteenth", "Twentieth"}));
  EXPECT_EQ(ReadRecord(store.list, 1).deleted, 0);
  EXPECT_EQ(store.counters.DeletedCount, 0);
}

// In file order (I) the list stays in file order: the new file comes last.
TEST_F(ArrivalsTest, InFileOrderAnArrivalComesLast) {
  dir.Write("CNM/B.CNM", NewMail("Tenth", 10));
  Settle("CNM");
  OpenNewMail();
  UseFileOrder(store);
  Deliver("A.CNM", NewMail("Fifth", 5));
  EXPECT_EQ(AddArrivedMail(platform, notices, store).arrived, 1);
  EXPECT_FALSE(store.list.DateOrderActive);
  EXPECT_EQ(SubjectsInListOrder(), (std::vector<std::string>{"Tenth", "Fifth"}));
}

// Several files in one tick of the file system's clock: the directory's
// times may not change for the second, so a stamp of a fresh change is
// looked at once more when it has settled.
TEST_F(ArrivalsTest, AChangeTooFreshToTrustIsLookedAtAgain) {
  dir.Write("CNM/B.CNM", NewMail("Tenth", 10));
  OpenNewMail();  // the stamp is of a directory changed just now
  EXPECT_TRUE(store.shownListStamp->changedLately);
  Settle("CNM");
  const ArrivalCheck check = AddArrivedMail(platform, notices, store);
  EXPECT_TRUE(check.looked);
  EXPECT_EQ(check.arrived, 0);
  EXPECT_FALSE(AddArrivedMail(platform, notices, store).looked);
}

TEST_F(ArrivalsTest, MailAppendedToAMailboxIsIndexedWithoutANoteAndNeverHalf) {
  dir.Write("INBOX", MailboxMessage("First", 10) + MailboxMessage("Second", 11));
  Settle("INBOX");
  OpenMailbox();
  ASSERT_EQ(store.list.ListCount, 2);
  MarkRead(0);
  shown.clear();
  scripted.terminal.pauses.clear();
  EXPECT_FALSE(AddArrivedMail(platform, notices, store).looked);

  // A message whose header is still being written is not indexed yet.
  const std::string third = MailboxMessage("Third", 12);
  const std::size_t half = third.find("Subject:");
  std::string inbox = dir.Read("INBOX");
  dir.Write("INBOX", inbox + third.substr(0, half));
  Settle("INBOX");
  ArrivalCheck check = AddArrivedMail(platform, notices, store);
  EXPECT_TRUE(check.looked);
  EXPECT_EQ(check.arrived, 0);
  EXPECT_EQ(store.list.ListCount, 2);

  dir.Write("INBOX", inbox + third);
  Settle("INBOX");
  check = AddArrivedMail(platform, notices, store);
  EXPECT_EQ(check.arrived, 1);
  EXPECT_EQ(SubjectsInListOrder(), (std::vector<std::string>{"First", "Second", "Third"}));
  EXPECT_EQ(StatusAt(0), 1) << "the old records are kept as they were";
  EXPECT_FALSE(NoteWasShown("Updating IDX-file..."));
  EXPECT_FALSE(NoteWasShown("Generating IDX file..."));
  EXPECT_TRUE(scripted.terminal.pauses.empty());
  EXPECT_EQ(dir.Read("INBOX.IDX").size(), 3 * kIndexRecordSize);
}

TEST_F(ArrivalsTest, AMailboxLockedByItsWriterIsLookedAtAgainLater) {
  dir.Write("INBOX", MailboxMessage("First", 10));
  Settle("INBOX");
  OpenMailbox();
  {
    // A delivery agent appending under its lock.
    FolderLock writer = LockFolderFile((dir.path() / "INBOX").string(), 0);
    ASSERT_TRUE(writer.IsHeld());
    dir.Write("INBOX", MailboxMessage("First", 10) + MailboxMessage("Second", 11));
    Settle("INBOX");
    EXPECT_FALSE(AddArrivedMail(platform, notices, store).looked);
    EXPECT_EQ(store.list.ListCount, 1);
  }
  const ArrivalCheck check = AddArrivedMail(platform, notices, store);
  EXPECT_TRUE(check.looked);
  EXPECT_EQ(check.arrived, 1);
}

TEST_F(ArrivalsTest, AMailboxThatShrankIsLeftToTheNextOpening) {
  dir.Write("INBOX", MailboxMessage("First", 10) + MailboxMessage("Second", 11));
  Settle("INBOX");
  OpenMailbox();
  dir.Write("INBOX", MailboxMessage("First", 10));
  Settle("INBOX");
  EXPECT_FALSE(AddArrivedMail(platform, notices, store).looked);
  EXPECT_EQ(store.list.ListCount, 2);
  EXPECT_FALSE(ShownListChanged(platform, store)) << "the change is not looked at again";
}

// Only the lists another program adds to are watched: not a digest, nor
// the outbox, whose files this program writes itself.
TEST_F(ArrivalsTest, OtherKindsAreNotWatched) {
  dir.Write("OUT/A.101", "$$\r\nbob@example.net\r\n\r\n" + NewMail("Out", 1));
  store.shown.CurrentKind = FolderKind::kOutbox;
  store.shown.CurrentPath = "OUT\\";
  store.shown.DirExtension = "101";
  RememberShownListStamp(platform, store);
  BuildDirectoryList(platform, notices, store, "LIST.TMP");
  dir.Write("OUT/B.101", "$$\r\nbob@example.net\r\n\r\n" + NewMail("Out again", 2));
  EXPECT_FALSE(ShownListChanged(platform, store));
  EXPECT_FALSE(AddArrivedMail(platform, notices, store).looked);
}

}  // namespace
}  // namespace tarnwick
