/*
 * Exercises how a mail directory becomes a list and how the flags of new mail live on from run to
 * run. Message files are written to disk, LoadCnmIndex fills store.CnmIndexTable, and
 * BuildDirectoryList reads the files, matches them against that table and writes one record per
 * listed file to store.list. WriteCnmIndex then turns the records of the list back into index
 * entries. The order matters: the table has to be loaded before the list is built, and the index
 * written while the list is still open. The later tests look at single results of the build: body
 * size, date key, attachment mark, converted subject and file name length.
 */
#include "store/newmail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screen/scripted_terminal.h"
#include "screen/store_notices.h"
#include "store/date_order.h"
#include "store/header_fields.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

constexpr const char* kIndexFile = "CNMFILES.IDX";
// The records of the list lie in this file one after another, kIndexRecordSize bytes each, so the
// thread test can compare two lists as plain bytes.
constexpr const char* kListFile = "$$MAIL$$.TMP";

// A message file as the gateway writes it: CR LF lines.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The same with LF line ends, as some delivery agents write them.
std::string LfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The header has no date and no Content-Type line, so a mark or a date in the list cannot come
// from such a message. Subject and body decide the file size, which the tests use to make files of
// equal or of different size.
std::string Mail(const std::string& subject, const std::string& body = "Hello there.") {
  return Lines({"From: Anna Kiss <anna@example.hu>", "To: bela@example.hu", "Subject: " + subject,
                "", body});
}

// Each test gets its own directory, scripted terminal and store, with the new-mail directory
// shown. The members are initialised in the order they are declared: the two references and the
// notices need scripted first, and dir, being first, outlives the store.
class NewMailTest : public ::testing::Test {
 protected:
  WorkDir dir;
  ScriptedPlatform scripted;
  ScriptedTerminal& terminal = scripted.terminal;
  Platform& platform = scripted.platform;
  ScreenNotices notices{platform};
  // What was shown on the way (progress notes), recorded by the terminal.
  std::vector<std::string> topRows;
  Store store;

  // Every time the terminal presents a screen, its top row is kept in topRows, so a test can see
  // progress notes that a later one has overwritten.
  NewMailTest() {
    terminal.onPresent = [this](const Console& console) {
      topRows.push_back(RowBytes(console, 0));
    };
    ShowDirectory(FolderKind::kNewMail, "CNM\\", "CNM");
  }

  // The path is in DOS form with its closing backslash and the extension has no dot. The tests
  // create the same files with a forward slash: "CNM\\" here is "CNM/" in dir.Write.
  void ShowDirectory(FolderKind kind, const char* path, const char* extension) {
    store.shown.CurrentKind = kind;
    store.shown.CurrentPath = path;
    store.shown.DirExtension = extension;
  }

  // Reads the records back from the list file instead of trusting values in memory. One seek to
  // record 0 is enough, because each ReadRecord leaves the position at the next record. The list
  // stays open, so the caller can change records, write the index or close it.
  std::vector<IndexRecord> BuildList() {
    BuildDirectoryList(platform, notices, store, kListFile);
    std::vector<IndexRecord> records;
    SeekRecordNumber(store.list, 0);
    for (std::int32_t i = 0; i < store.list.ListCount; ++i)
      records.push_back(ReadRecord(store.list));
    return records;
  }

  // Changes record number n of the shown list as a list command would.
  void ChangeRecord(std::int32_t number, void (*change)(IndexRecord&)) {
    SeekRecordNumber(store.list, number);
    IndexRecord record = ReadRecord(store.list);
    change(record);
    // Reading has moved the position on to the next record; without this second seek the change
    // would overwrite the neighbour.
    SeekRecordNumber(store.list, number);
    WriteRecord(store.list, record);
  }

  // The end of one run and the start of the next: index written and loaded again.
  std::vector<IndexRecord> NextRun() {
    WriteCnmIndex(platform, notices, store, kIndexFile);
    CloseList(store.list);
    store.CnmIndexTable.clear();
    LoadCnmIndex(platform, store, kIndexFile);
    return BuildList();
  }
};

TEST_F(NewMailTest, FirstStartListsEveryFileUnreadAndThenWritesOneEntryEach) {
  dir.Write("CNM/B0000002.CNM", Mail("Second"));
  dir.Write("CNM/A0000001.CNM", Mail("First"));
  // The extension differs from the one shown, so this file must appear neither in the list nor in
  // the index.
  dir.Write("CNM/NOTMAIL.TXT", Mail("Not listed"));
  LoadCnmIndex(platform, store, kIndexFile);
  EXPECT_TRUE(store.CnmIndexTable.empty());

  const std::vector<IndexRecord> records = BuildList();

  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].fileName, "A0000001.CNM");  // name order
  EXPECT_EQ(records[0].subject, "First");
  EXPECT_EQ(records[1].subject, "Second");
  for (const IndexRecord& record : records) {
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.selected, 0);
    EXPECT_EQ(record.mark, ' ');
  }

  WriteCnmIndex(platform, notices, store, kIndexFile);

  const std::string index = dir.Read(kIndexFile);
  // An entry takes 14 bytes: a length byte, 8 name bytes, 4 size bytes and one flag byte.
  ASSERT_EQ(index.size(), 2u * 14);
  // The name is stored without its extension, after its length. The literal is split because A is
  // a hex digit: written in one piece, the escape would swallow the letters and digits that follow
  // it.
  EXPECT_EQ(index.substr(0, 9), std::string("\x08"
                                            "A0000001"));
  EXPECT_EQ(store.CnmIndexTable.size(), 2u);
  EXPECT_EQ(topRows.back().substr(0, 21), "Writting CNM-index ##");
  // ListFile stays usable for the list.
  SortListByDate(notices, store);
  // Neither message has a date, so sorting by date has to leave them in name order.
  EXPECT_EQ(ReadRecord(store.list, 1).subject, "Second");
}

// Changes one record, goes through a whole write and load, and expects the change back on that
// record alone. The mail has no attachment header, so in the marked case the "*" can only come
// from the index.
TEST_F(NewMailTest, FlagsAreKeptAcrossRuns) {
  struct {
    const char* what;
    void (*change)(IndexRecord&);
    std::uint8_t status;
    std::uint8_t selected;
    char mark;
  } cases[] = {
      {"read and replied", [](IndexRecord& r) { r.status = 3; }, 3, 0, ' '},
      {"read only", [](IndexRecord& r) { r.status = 1; }, 1, 0, ' '},
      {"bits 2-5 from the index", [](IndexRecord& r) { r.status = 0x3C; }, 0x3C, 0, ' '},
      {"selected", [](IndexRecord& r) { r.selected = 1; }, 0, 1, ' '},
      {"marked without an attachment line", [](IndexRecord& r) { r.mark = '*'; }, 0, 0, '*'},
      // Deletion is not kept: a deleted new-mail file is erased at once.
      {"deleted", [](IndexRecord& r) { r.deleted = 1; }, 0, 0, ' '},
  };
  dir.Write("CNM/OTHER.CNM", Mail("Untouched"));
  dir.Write("CNM/TOUCHED.CNM", Mail("Touched"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without an index the load gives an empty table, so each case starts with unread files and
    // not with the flags of the case before.
    std::filesystem::remove(dir.path() / kIndexFile);
    LoadCnmIndex(platform, store, kIndexFile);
    BuildList();
    // Record 1 is TOUCHED.CNM, as OTHER.CNM comes first in name order.
    ChangeRecord(1, c.change);

    const std::vector<IndexRecord> records = NextRun();

    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].status, c.status);
    EXPECT_EQ(records[1].selected, c.selected);
    EXPECT_EQ(records[1].mark, c.mark);
    EXPECT_EQ(records[1].deleted, 0);
    EXPECT_EQ(records[0].status, 0);
    EXPECT_EQ(records[0].selected, 0);
    CloseList(store.list);
  }
}

TEST_F(NewMailTest, AMatchedFileShowsADollarWhileTheListIsBuilt) {
  dir.Write("CNM/KNOWN.CNM", Mail("Known"));
  LoadCnmIndex(platform, store, kIndexFile);
  BuildList();
  WriteCnmIndex(platform, notices, store, kIndexFile);
  CloseList(store.list);
  LoadCnmIndex(platform, store, kIndexFile);
  // The earlier build and the index writing have left text in the top row. Without clearing it,
  // the blank expected after the name could be covered by the rest of a longer note.
  ClearScreen(platform.console);
  topRows.clear();

  BuildList();

  // The full path, then CR: the "$" stands over its first character.
  ASSERT_EQ(topRows.size(), 1u);
  // The path has 13 characters and the 14th is the blank after it. The "$" takes the place of the
  // "C", which tells a file found in the index from a new one.
  EXPECT_EQ(topRows[0].substr(0, 14), "$NM\\KNOWN.CNM ");
}

// An entry belongs to a file only if name and size both agree. Here the name stays and the longer
// subject adds 11 bytes, so status 3 and the selection must not pass to the new message.
TEST_F(NewMailTest, AFileReplacedByOneOfAnotherSizeShowsAsNew) {
  dir.Write("CNM/SAME.CNM", Mail("Old"));
  LoadCnmIndex(platform, store, kIndexFile);
  BuildList();
  ChangeRecord(0, [](IndexRecord& r) {
    r.status = 3;
    r.selected = 1;
  });
  WriteCnmIndex(platform, notices, store, kIndexFile);
  CloseList(store.list);

  dir.Write("CNM/SAME.CNM", Mail("New and longer"));
  LoadCnmIndex(platform, store, kIndexFile);
  const std::vector<IndexRecord> records = BuildList();

  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].subject, "New and longer");
  EXPECT_EQ(records[0].status, 0);
  EXPECT_EQ(records[0].selected, 0);
}

// Names that share their first 8 characters and their size once shared
// one entry: reading or selecting one showed the other read and selected.
TEST_F(NewMailTest, FilesWhoseNamesShareTheirFirstEightCharactersKeepTheirOwnFlags) {
  // The same text goes into all three files, so their sizes are equal and only the full name can
  // tell them apart.
  const std::string mail = Mail("Same size");
  dir.Write("CNM/MAIL0001.CNM", mail);
  dir.Write("CNM/MAIL0001A.CNM", mail);
  dir.Write("CNM/MAIL0001B.CNM", mail);
  LoadCnmIndex(platform, store, kIndexFile);
  std::vector<IndexRecord> records = BuildList();
  ASSERT_EQ(records.size(), 3u);
  ASSERT_EQ(records[1].fileName, "MAIL0001A.CNM");
  // Name order puts MAIL0001.CNM at 0, as the dot sorts before letters, then the A file at 1 and
  // the B file at 2. The B file is left alone to show that it picks up nothing from the others.
  ChangeRecord(0, [](IndexRecord& r) { r.status = 2; });
  ChangeRecord(1, [](IndexRecord& r) {
    r.status = 1;
    r.selected = 1;
  });

  records = NextRun();

  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].status, 2);
  EXPECT_EQ(records[0].selected, 0);
  EXPECT_EQ(records[1].status, 1);
  EXPECT_EQ(records[1].selected, 1);
  EXPECT_EQ(records[2].status, 0);  // unseen mail is not offered pre-selected
  EXPECT_EQ(records[2].selected, 0);
  // The 8.3 name keeps its 14-byte record; the long names are kept whole
  // beside it, where a reader of the 14-byte records does not look.
  EXPECT_EQ(dir.Read(kIndexFile).size(), 14u);
  const std::string longNames = dir.Read("CNMFILES.LFN");
  ASSERT_EQ(longNames.size(), 2u * 21);
  // Here the name is kept with its extension: the length byte 0x0D is 13, the length of
  // "MAIL0001A.CNM". The 14-byte index leaves the extension out.
  EXPECT_EQ(longNames.substr(0, 14), std::string("\x0D"
                                                 "MAIL0001A.CNM"));

  // A second run the other way round: B selected, A unselected.
  ChangeRecord(1, [](IndexRecord& r) { r.selected = 0; });
  ChangeRecord(2, [](IndexRecord& r) { r.selected = 1; });

  records = NextRun();

  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].status, 2);
  EXPECT_EQ(records[1].status, 1);
  EXPECT_EQ(records[1].selected, 0);
  EXPECT_EQ(records[2].status, 0);
  EXPECT_EQ(records[2].selected, 1);
}

TEST_F(NewMailTest, TheLongNameFileGoesWithTheLongNamesAndWithTheIndex) {
  dir.Write("CNM/LONGNAME-1.CNM", Mail("Long name"));
  LoadCnmIndex(platform, store, kIndexFile);
  BuildList();
  ChangeRecord(0, [](IndexRecord& r) { r.status = 1; });
  EXPECT_EQ(NextRun()[0].status, 1);
  EXPECT_TRUE(dir.Exists("CNMFILES.LFN"));

  // Without its index the long-name file is a leftover: the file is new.
  std::filesystem::remove(dir.path() / kIndexFile);
  CloseList(store.list);
  LoadCnmIndex(platform, store, kIndexFile);
  // The table still held the entry from the run before, so this also shows that loading a missing
  // index empties it.
  EXPECT_TRUE(store.CnmIndexTable.empty());
  EXPECT_EQ(BuildList()[0].status, 0);

  // Once no long name is listed, no long-name file is left behind.
  std::filesystem::remove(dir.path() / "CNM/LONGNAME-1.CNM");
  dir.Write("CNM/SHORT.CNM", Mail("Short"));
  // This call still writes the index from the old list with the long name, and only then builds
  // the list that holds SHORT.CNM. It takes the second write below to drop the long-name file.
  NextRun();
  WriteCnmIndex(platform, notices, store, kIndexFile);
  EXPECT_FALSE(dir.Exists("CNMFILES.LFN"));
  EXPECT_EQ(dir.Read(kIndexFile).size(), 14u);
}

// A large directory is read by several threads; the list is the one a
// single thread makes, in name order, flags and all.
TEST_F(NewMailTest, ThreadsReadingADirectoryMakeTheListOfOneThread) {
  // The files differ in length, line ends, name length and subject encoding, so a record that
  // lands in the wrong place or mixes two files changes the bytes of the list.
  for (int i = 0; i < 40; ++i) {
    const std::string body = "Body " + std::string(static_cast<std::size_t>(i), 'x');
    dir.Write("CNM/M" + std::to_string(1000 + i) + (i % 7 == 0 ? "LONGER" : "") + ".CNM",
              i % 5 == 0 ? std::string("From: a@b.hu\nSubject: LF only\n\n") + body
                         : Mail("=?ISO-8859-1?Q?Fran=E7ois?= " + std::to_string(i), body));
  }
  LoadCnmIndex(platform, store, kIndexFile);
  BuildList();
  // Marks records 0, 3, 6 and so on up to 39 as read, which puts matched flags into the comparison
  // as well.
  for (std::int32_t i = 0; i < 40; i += 3) ChangeRecord(i, [](IndexRecord& r) { r.status = 1; });
  WriteCnmIndex(platform, notices, store, kIndexFile);
  CloseList(store.list);
  LoadCnmIndex(platform, store, kIndexFile);

  std::string oneThread;
  // The count 1 has to come first: its list is the one the others are compared with.
  for (const int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    BuildDirectoryList(platform, notices, store, kListFile, threads);
    EXPECT_EQ(store.list.ListCount, 40);
    EXPECT_EQ(ReadRecord(store.list, 39).fileName, "M1039.CNM");  // the last one listed
    CloseList(store.list);
    const std::string list = dir.Read(kListFile);
    if (threads == 1) {
      oneThread = list;
      ASSERT_EQ(list.size(), 40 * kIndexRecordSize);
      // Record 3 is the fourth and one of those marked as read, so its status must be 1. This
      // makes sure the list used for comparison really carries flags.
      EXPECT_EQ(list[3 * kIndexRecordSize + 289], 1);  // the status byte of the fourth
    } else {
      EXPECT_EQ(list, oneThread);
    }
  }
}

// The names overwrite one another on one line; a directory of thousands of
// files is shown at the terminal's frame rate, not once for every file.
TEST_F(NewMailTest, TheProgressLineIsShownAtMostOncePerFrame) {
  for (int i = 0; i < 30; ++i) dir.Write("CNM/M" + std::to_string(100 + i) + ".CNM", Mail("x"));
  struct {
    const char* what;
    std::int64_t millisecondsPerShow;
    std::size_t shows;
  } cases[] = {
      {"a clock that stands still", 0, 1},
      {"a frame passes at every show", 16, 30},
      {"just under a frame at every show", 15, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    topRows.clear();
    terminal.onPresent = [&](const Console& console) {
      topRows.push_back(RowBytes(console, 0));
      scripted.clock.Advance(c.millisecondsPerShow);
    };
    EXPECT_EQ(BuildList().size(), 30u);
    EXPECT_EQ(topRows.size(), c.shows);
    // The first file is shown in every case, even when the clock has not moved since the case
    // before, so the limit starts anew with each build.
    EXPECT_EQ(topRows.front().substr(0, 12), "CNM\\M100.CNM");
    CloseList(store.list);
  }
}

TEST_F(NewMailTest, MoreThanTwoHundredFilesAllKeepTheirFlags) {
  constexpr int kFiles = 250;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    // Seven digits after the M give 8-character names, so every entry fits the 14-byte record, and
    // the leading zeros make name order the same as number order.
    std::snprintf(name, sizeof name, "CNM/M%07d.CNM", i);
    dir.Write(name, Mail("Number " + std::to_string(i)));
  }
  LoadCnmIndex(platform, store, kIndexFile);
  BuildList();
  for (int i = 0; i < kFiles; ++i) {
    SeekRecordNumber(store.list, i);
    IndexRecord record = ReadRecord(store.list);
    // Status repeats every 4 files and the selection every 3, so the pair repeats only after 12;
    // flags shifted by one file would show.
    record.status = static_cast<std::uint8_t>(i % 4);
    record.selected = i % 3 == 0 ? 1 : 0;
    SeekRecordNumber(store.list, i);
    WriteRecord(store.list, record);
  }

  const std::vector<IndexRecord> records = NextRun();

  // The file has one 14-byte record per message, in list file order.
  EXPECT_EQ(dir.Read(kIndexFile).size(), std::size_t{kFiles} * 14);
  ASSERT_EQ(store.CnmIndexTable.size(), std::size_t{kFiles});
  ASSERT_EQ(records.size(), std::size_t{kFiles});
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[static_cast<std::size_t>(i)].status, i % 4);
    EXPECT_EQ(records[static_cast<std::size_t>(i)].selected, i % 3 == 0 ? 1 : 0);
  }
}

// Fixes the file format in both directions. The size is stored low byte first. In the flag byte
// 0xC3 the low bits hold status 3, and the two top bits stand for selected and marked.
TEST_F(NewMailTest, OneIndexRecordByteForByte) {
  // "ABCDEFGH", 0x01020304 bytes, read + replied + selected + marked.
  const std::vector<std::uint8_t> bytes = {8,   'A', 'B',  'C',  'D',  'E',  'F',
                                           'G', 'H', 0x04, 0x03, 0x02, 0x01, 0xC3};
  dir.Write(kIndexFile, std::string(bytes.begin(), bytes.end()));

  LoadCnmIndex(platform, store, kIndexFile);

  ASSERT_EQ(store.CnmIndexTable.size(), 1u);
  EXPECT_EQ(store.CnmIndexTable[0].name, "ABCDEFGH");
  EXPECT_EQ(store.CnmIndexTable[0].size, 0x01020304);
  EXPECT_EQ(store.CnmIndexTable[0].flags, 0xC3);

  // The same entry written from a list record.
  store.list.ListFile = OpenFile(platform.files, kListFile, OpenMode::kCreate);
  IndexRecord record;
  ClearIndexRecord(record);
  record.fileName = "ABCDEFGH.CNM";
  record.size = 0x01020304;
  record.status = 3;
  record.selected = 1;
  record.mark = '*';
  WriteRecord(store.list, record);
  store.list.ListCount = 1;
  WriteCnmIndex(platform, notices, store, kIndexFile);
  const std::string written = dir.Read(kIndexFile);
  // Compared as unsigned bytes, because a plain char may be signed and 0xC3 would then be
  // negative.
  EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), bytes);
}

// In the outbox and message directories the first empty line ends the envelope and the second one
// the header; in new mail the first already ends the header. Everything after that is body,
// counted in bytes as they stand in the file, without decoding base64.
TEST_F(NewMailTest, BodySizeIsTheFileSizeLessEnvelopeAndHeader) {
  const std::string envelope =
      Lines({"MAIL FROM:<a@example.hu>", "RCPT TO:<b@example.hu>", "DATA", ""});
  const std::string header =
      Lines({"From: a@example.hu", "To: b@example.hu", "Subject: Out",
             "Date: Tue, 21 Dec 2026 10:00:00 +0100", "Content-Transfer-Encoding: base64", ""});
  // The empty line inside belongs to the body and ends nothing. The body is 10 + 2 + 18 = 30 bytes
  // with its line ends.
  const std::string body = Lines({"SGVsbG8=", "", "second paragraph"});
  struct {
    FolderKind kind;
    const char* path;
    const char* extension;
    std::string file;
    std::int32_t bodySize;
  } cases[] = {
      {FolderKind::kOutbox, "OUT\\", "101", envelope + header + body,
       static_cast<std::int32_t>(body.size())},
      {FolderKind::kMessageDir, "OUT\\", "MSG", envelope + header + body,
       static_cast<std::int32_t>(body.size())},
      {FolderKind::kNewMail, "OUT\\", "CNM", header + body, static_cast<std::int32_t>(body.size())},
      // No empty line after the header: the whole file is header.
      {FolderKind::kNewMail, "OUT\\", "CNM", Lines({"From: a@example.hu", "Subject: Out"}), 0},
      // A last line without its line end does not make the body negative.
      {FolderKind::kNewMail, "OUT\\", "CNM", "Subject: Out\r\nTo: b@example.hu", 0},
      {FolderKind::kNewMail, "OUT\\", "CNM", "", 0},
      // The line ends the file has are counted, whatever they are, and the
      // whole of a line longer than the 255 characters kept.
      {FolderKind::kNewMail, "OUT\\", "CNM",
       LfLines({"Subject: Out", "To: b@example.hu", "", "body"}), 5},
      {FolderKind::kOutbox, "OUT\\", "101",
       LfLines({"MAIL FROM:<a@example.hu>", ""}) +
           "Subject: Out\r\nX-Mixed: lf\nX-Cr: cr\r\n\r\nbody\n",
       5},
      {FolderKind::kNewMail, "OUT\\", "CNM",
       LfLines({"Subject: Out", "X-Long: " + std::string(400, 'x'), "", "body"}), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + " " + std::to_string(c.file.size()));
    // Removes the file of the case before, which may have had another extension, so that exactly
    // one file is there.
    std::filesystem::remove_all(dir.path() / "OUT");
    dir.Write(std::string("OUT/MAIL0001.") + c.extension, c.file);
    ShowDirectory(c.kind, c.path, c.extension);

    const std::vector<IndexRecord> records = BuildList();

    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].size, static_cast<std::int32_t>(c.file.size()));
    EXPECT_EQ(records[0].bodySize, c.bodySize);
    if (!c.file.empty()) {
      EXPECT_EQ(records[0].subject, "Out");
    }
    CloseList(store.list);
  }
}

TEST_F(NewMailTest, HeaderFieldsAttachmentMarkAndDateKeyFromReceivedElseDate) {
  // Starts with the blank that follows the semicolon in the Received line, so ParseDateKey gets
  // the text as it stands in the header.
  const std::string received = " Tue, 21 Dec 2026 10:00:00 +0100";
  dir.Write("CNM/RCVD.CNM", Lines({"Received: from gw by host;" + received, "From: a@example.hu",
                                   "Date: Mon, 20 Dec 2026 09:00:00 +0100", "Subject: Dated",
                                   "Content-Type: application/octet-stream",
                                   "Content-Transfer-Encoding: BASE64", "", "body"}));
  dir.Write("CNM/UNDATED.CNM", Lines({"From: a@example.hu", "Date: Mon, 20 Dec 2026 09:00:00 +0100",
                                      "Subject: Date line only", "", "body"}));

  const std::vector<IndexRecord> records = BuildList();

  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[0].dateKey, 0);
  // The two dates are a day apart, so the key shows which line was used. The key comes from
  // Received, while dateText still keeps the Date line.
  EXPECT_EQ(records[0].dateKey, ParseDateKey(received));
  EXPECT_EQ(records[0].mark, '*');
  EXPECT_EQ(records[0].dateText, "Mon, 20 Dec 2026 09:00:00 +0100");
  // Without a Received date the Date line dates the message.
  EXPECT_EQ(records[1].dateKey, ParseDateKey("Mon, 20 Dec 2026 09:00:00 +0100"));
  EXPECT_EQ(records[1].mark, ' ');
  EXPECT_EQ(records[1].checksum, 0);
}

// The type of the content decides, not its encoding: text in base64 gets no mark, while
// multipart/mixed and a lone PDF do. The multipart/mixed case also has its boundary on a
// continuation line.
TEST_F(NewMailTest, TheMarkShowsWhatAPersonCallsAnAttachment) {
  struct {
    const char* what;
    std::vector<std::string> header;
    char mark;
  } cases[] = {
      {"Thunderbird: a text with three attachments",
       {"Content-Type: multipart/mixed;", " boundary=\"------------3mT0b8f2\""},
       '*'},
      {"Gmail: text and HTML, no attachment",
       {"Content-Type: multipart/alternative; boundary=\"000000000000a1b2\""},
       ' '},
      {"Outlook: a plain text sent in base64",
       {"Content-Type: text/plain; charset=\"utf-8\"", "Content-Transfer-Encoding: base64"},
       ' '},
      {"mutt: a PDF alone",
       {"Content-Type: application/pdf", "Content-Disposition: attachment"},
       '*'},
      {"no Content-Type at all", {"MIME-Version: 1.0"}, ' '},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = {"From: a@example.hu", "Subject: s"};
    lines.insert(lines.end(), c.header.begin(), c.header.end());
    lines.insert(lines.end(), {"", "body"});
    dir.Write("CNM/ONE.CNM", Lines(lines));
    const std::vector<IndexRecord> records = BuildList();
    ASSERT_EQ(records.size(), 1u) << c.what;
    EXPECT_EQ(records[0].mark, c.mark) << c.what;
    CloseList(store.list);
  }
}

TEST_F(NewMailTest, AUtf8SubjectCutAt255BytesInsideALetterStaysUtf8) {
  // Only the first 255 bytes of a line are kept; here they end 0 to 3 bytes
  // into a four-byte letter.
  const std::string start = "Subject: \xC5\x91rt ";  // "őrt "
  for (std::size_t into = 0; into <= 3; ++into) {
    // The start takes 14 bytes, so with into = 2 there are 239 letters "a" and the four-byte
    // letter begins at byte 253: two of its bytes are kept and two are cut off.
    const std::string line =
        start + std::string(255 - into - start.size(), 'a') + "\xF0\x9F\x98\x80 \xC3\xBC end";
    std::filesystem::remove_all(dir.path() / "CNM");
    dir.Write("CNM/CUT.CNM", Lines({line, "To: x", "", "body"}));
    const std::vector<IndexRecord> records = BuildList();
    ASSERT_EQ(records.size(), 1u);
    // The half letter at the cut must not make the whole line pass for something other than UTF-8:
    // the two bytes of the first letter still become the single byte 0x93. With "rt " and 76
    // letters "a" that makes the 80 characters kept.
    EXPECT_EQ(records[0].subject.view(), "\x93rt " + std::string(76, 'a')) << into;
    // The rest of the long line has to be skipped; otherwise it would be taken for the next header
    // line.
    EXPECT_EQ(records[0].to.view(), "x") << into;
    CloseList(store.list);
  }
}

TEST_F(NewMailTest, AMissingDirectoryGivesAnEmptyListAndAnEmptyIndex) {
  ShowDirectory(FolderKind::kNewMail, "NOSUCH\\", "CNM");
  const std::vector<IndexRecord> records = BuildList();

  EXPECT_TRUE(records.empty());
  EXPECT_EQ(store.list.ListCount, 0);
  // Even an empty list has its file open, so the list can be used and closed like any other.
  EXPECT_TRUE(store.list.ListFile.IsOpen());

  // An entry for a file that is no longer listed. The index is made from the list alone, so the
  // entry goes from the file and from the table.
  store.CnmIndexTable.push_back({"OLD", 10, 1});
  WriteCnmIndex(platform, notices, store, kIndexFile);
  EXPECT_TRUE(dir.Exists(kIndexFile));
  EXPECT_EQ(dir.Read(kIndexFile), "");
  EXPECT_TRUE(store.CnmIndexTable.empty());
}

TEST_F(NewMailTest, TheIndexIsWrittenOnlyFromTheNewMailListAndOnlyWhenItCanBeCreated) {
  dir.Write("OUT/MAIL0001.101", Lines({"", "Subject: Out", "", "body"}));
  // Not a valid record, only a text that would be gone if the outbox list were written over the
  // index.
  dir.Write(kIndexFile, "keep");
  ShowDirectory(FolderKind::kOutbox, "OUT\\", "101");
  BuildList();
  WriteCnmIndex(platform, notices, store, kIndexFile);
  EXPECT_EQ(dir.Read(kIndexFile), "keep");

  // An index in a directory that does not exist: nothing is written and the
  // table stays as it was.
  store.shown.CurrentKind = FolderKind::kNewMail;
  store.CnmIndexTable = {{"KEPT", 5, 3}};
  WriteCnmIndex(platform, notices, store, "NODIR\\CNMFILES.IDX");
  ASSERT_EQ(store.CnmIndexTable.size(), 1u);
  EXPECT_EQ(store.CnmIndexTable[0].name, "KEPT");
}

TEST_F(NewMailTest, ATruncatedIndexKeepsItsWholeRecords) {
  // Two whole records and a partial third one.
  std::string bytes = std::string(
                          "\x03"
                          "ONE\0\0\0\0\0",
                          9) +
                      std::string("\x05\0\0\0\x01", 5);
  bytes += std::string(
               "\x03"
               "TWO\0\0\0\0\0",
               9) +
           std::string("\x06\0\0\0\x80", 5);
  bytes += std::string(
      "\x03"
      "THR",
      4);
  dir.Write(kIndexFile, bytes);

  LoadCnmIndex(platform, store, kIndexFile);

  ASSERT_EQ(store.CnmIndexTable.size(), 2u);
  EXPECT_EQ(store.CnmIndexTable[1].name, "TWO");
  EXPECT_EQ(store.CnmIndexTable[1].size, 6);
  EXPECT_EQ(store.CnmIndexTable[1].flags, 0x80);
}

// The second name has 24 characters. Such a file is left out of the list altogether rather than
// listed under a shortened name; names of up to 15 characters are listed in the tests above.
TEST_F(NewMailTest, NamesTooLongForTheRecordAreLeftOut) {
  dir.Write("CNM/SHORT.CNM", Mail("Fits"));
  dir.Write("CNM/MUCH-TOO-LONG-A-NAME.CNM", Mail("Does not fit"));

  const std::vector<IndexRecord> records = BuildList();

  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].fileName, "SHORT.CNM");
}

}  // namespace
}  // namespace tarnwick
