/*
 * Checks moving (F6) and copying (F5) messages out of a shown list into a target chosen in the
 * folder picker. Each test lays out files, starts the program on a scripted terminal, queues keys
 * and runs the main loop until the terminal has no key left and throws. The outcome is then read
 * from two sides: the files on disk, and the index records and counters in program.store.
 */
#include "shell/filing.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "screen/scripted_terminal.h"
#include "shell/list_kinds.h"
#include "shell/main_loop.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// Six lines, each closed by lineEnd, the fifth empty to end the header. The date is fixed, so
// messages tie in a date-ordered list.
std::string Mail(std::string_view subject, std::string_view lineEnd) {
  std::string text;
  for (const std::string& line :
       {std::string("From: Anna <anna@example.org>"), std::string("To: me@example.org"),
        "Subject: " + std::string(subject), std::string("Date: Mon, 12 Jan 2026 10:20:30 +0100"),
        std::string(""), "Body of " + std::string(subject)}) {
    text += line + std::string(lineEnd);
  }
  return text;
}

// The name is padded with NULs to a 128-byte header and each message is closed by 0x1A. Without
// subjects the header stands alone.
std::string Folder(std::initializer_list<std::string_view> subjects) {
  std::string bytes("Archive");
  bytes.resize(128, '\0');
  for (const std::string_view subject : subjects) bytes += Mail(subject, "\n") + "\x1A";
  return bytes;
}

// scripted must stand before program: members are built in this order, and program takes
// scripted.platform.
struct FilingFixture {
  WorkDir dir;
  ScriptedPlatform scripted;
  Program program{scripted.platform};

  FilingFixture() {
    dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\n");
    dir.Write("CNM/1001.CNM", Mail("First", "\r\n"));
    dir.Write("CNM/1002.CNM", Mail("Second", "\r\n"));
    dir.Write("VUD/ARCHIVE.VUD", Folder({}));
    dir.Write("VUD/ARCHIVE.IDX", "");
    // With ARCHIVE.VUD as the sole folder the picker has four rows: new mail, ARCHIVE.VUD,
    // nothere.mbx, /dev/full. Down then reaches the archive, End the full device, and End with Up
    // the missing mailbox.
    dir.Write("folders.ini",
              "0 CNM\\ New mail\r\n2 VUD\\*.VUD\r\n3 nothere.mbx Gone\r\n3 /dev/full Full\r\n");
    StartUp(program);
  }
  // Runs the main loop on a list until the keys run out.
  void Run(FolderKind kind, const char* path, std::initializer_list<KeyState> keys) {
    program.TargetPath = path;
    SelectFolderKind(program, kind);
    scripted.terminal.Queue(keys);
    EXPECT_THROW(RunMainLoop(program), std::runtime_error);  // the keys ran out
  }
  IndexRecord RecordAt(std::int32_t position) { return ReadRecord(program.store.list, position); }
  // An index record takes 294 bytes, so 588 bytes are two messages. The fixture's empty index
  // starts the count at 0.
  std::size_t ArchiveRecords() { return dir.Read("VUD/ARCHIVE.IDX").size() / 294; }
};

constexpr KeyState kF5 = ScanKey(scan::kF5);
constexpr KeyState kF6 = ScanKey(scan::kF6);
constexpr KeyState kYes = CharKey('y');

// The new-mail list is in date order; both messages have the same date,
// so file order stands: 1001 first.
TEST(MoveMessages, ANewMailMessageGoesIntoAFolderAndItsFileIsErased) {
  FilingFixture f;
  f.Run(FolderKind::kNewMail, "CNM\\", {kF6, kDown, kEnterKey, kYes});
  EXPECT_FALSE(f.dir.Exists("CNM/1001.CNM"));
  EXPECT_TRUE(f.dir.Exists("CNM/1002.CNM"));
  EXPECT_TRUE(f.RecordAt(0).deleted);
  EXPECT_EQ(f.program.store.counters.DeletedCount, 1);
  // The folder's index grew by one record, without a rebuild.
  ASSERT_EQ(f.ArchiveRecords(), 1u);
  // The message file has CRLF line ends; this text is found only if the move turned them into bare
  // LF.
  const std::string folder = f.dir.Read("VUD/ARCHIVE.VUD");
  EXPECT_NE(folder.find("Subject: First\nDate:"), std::string::npos);
  EXPECT_EQ(folder.back(), '\x1A');
}

TEST(MoveMessages, TheSelectionIsMovedMarkedAndUnselected) {
  FilingFixture f;
  f.dir.Write("VUD/MAIN.VUD", Folder({"One", "Two", "Three"}));
  // Insert marks a row and steps down, so two of them select One and Two and leave Three alone.
  f.Run(FolderKind::kFolder, "VUD\\MAIN.VUD", {kInsert, kInsert, kF6, kDown, kEnterKey, kYes});
  ASSERT_EQ(f.ArchiveRecords(), 2u);
  EXPECT_TRUE(f.RecordAt(0).deleted);
  EXPECT_TRUE(f.RecordAt(1).deleted);
  EXPECT_FALSE(f.RecordAt(2).deleted);
  EXPECT_FALSE(f.RecordAt(0).selected);
  const ListCounters& counters = f.program.store.counters;
  EXPECT_EQ(counters.SelectedCount, 0);
  EXPECT_EQ(counters.SelectedSize, 0);
  EXPECT_EQ(counters.SelectedBodySize, 0);
  EXPECT_EQ(counters.DeletedCount, 2);
  // Folder to folder: the stored bytes as they are.
  const std::string main = f.dir.Read("VUD/MAIN.VUD");
  const std::string archive = f.dir.Read("VUD/ARCHIVE.VUD");
  // Past the headers the archive must equal the start of MAIN.VUD. That also shows the moved
  // messages still lie in the source, marked deleted but not cut out.
  EXPECT_EQ(archive.substr(128), main.substr(128, archive.size() - 128));
}

TEST(MoveMessages, NothingMovesWithoutYesOrWhenTheCopyFails) {
  struct Case {
    const char* comment;
    std::vector<KeyState> keys;
  } cases[] = {
      {"the question answered no", {kF6, kDown, kEnterKey, CharKey('n')}},
      {"Esc in the picker", {kF6, kEscKey}},
      {"a folder that is not there", {kF6, kEnd, kUp, kEnterKey, kYes, kEscKey}},
      {"a full disk", {kF6, kEnd, kEnterKey, kYes, kEscKey}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    FilingFixture f;
    f.program.TargetPath = "CNM\\";
    SelectFolderKind(f.program, FolderKind::kNewMail);
    // The keys are pushed one by one because Run takes an initializer list and the case holds a
    // vector.
    for (const KeyState& key : c.keys) f.scripted.terminal.keys.push_back(key);
    EXPECT_THROW(RunMainLoop(f.program), std::runtime_error);
    // An empty queue shows that the loop ended for want of keys and not at an earlier error.
    EXPECT_TRUE(f.scripted.terminal.keys.empty());
    EXPECT_TRUE(f.dir.Exists("CNM/1001.CNM"));
    EXPECT_FALSE(f.RecordAt(0).deleted);
    EXPECT_EQ(f.program.store.counters.DeletedCount, 0);
    EXPECT_EQ(f.ArchiveRecords(), 0u);
  }
}

TEST(CopyMessages, CopiesKeepTheSourceAndTheSelection) {
  FilingFixture f;
  // A copy asks no question, so no yes follows Enter.
  f.Run(FolderKind::kNewMail, "CNM\\", {kInsert, kInsert, kF5, kDown, kEnterKey});
  EXPECT_EQ(f.ArchiveRecords(), 2u);
  EXPECT_TRUE(f.dir.Exists("CNM/1001.CNM"));
  EXPECT_TRUE(f.RecordAt(0).selected);
  EXPECT_TRUE(f.RecordAt(1).selected);
  EXPECT_EQ(f.program.store.counters.SelectedCount, 2);
  EXPECT_EQ(f.program.store.counters.DeletedCount, 0);
}

// Into the new-mail directory a message becomes a message file of its own.
TEST(CopyMessages, IntoTheNewMailDirectoryAsAMessageFile) {
  FilingFixture f;
  f.dir.Write("VUD/MAIN.VUD", Folder({"Filed back"}));
  f.Run(FolderKind::kFolder, "VUD\\MAIN.VUD", {kF5, CharKey('n')});
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(f.dir.path() / "CNM")) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("y")) made.push_back(name);
  }
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].size(), std::string("y1234567.cnm").size());
  const std::string text = f.dir.Read("CNM/" + made[0]);
  // The folder's LF line ends have become CRLF again. Comparing the start leaves open what follows
  // the last line.
  EXPECT_TRUE(text.starts_with(Mail("Filed back", "\r\n"))) << text;
}

}  // namespace
}  // namespace tarnwick
