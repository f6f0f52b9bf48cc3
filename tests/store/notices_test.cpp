// The store reports through the notices it is handed and never touches the
// screen or the keyboard itself: with a recorder the console stays as it
// was, the terminal is never asked for anything, and each notice arrives
// once, where the work is.

#include "store/notices.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen/scripted_terminal.h"
#include "store/copying.h"
#include "store/date_order.h"
#include "store/index_builder.h"
#include "store/newmail.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// Turns what the store reports into strings appended to heard, so a test can compare a whole run
// of notices, order and count included, with one vector of texts.
class NoticeRecorder final : public StoreNotices {
 public:
  std::vector<std::string> heard;

  void Note(StoreNote note) override {
    // The enumerator's value is the index into this table, so the names must keep the order in
    // which StoreNote declares them, and a note added there needs a name here before it is
    // reported.
    static constexpr const char* kNames[] = {"generating index", "updating index", "reading dates",
                                             "sorting by date"};
    heard.push_back(std::string("note ") + kNames[static_cast<int>(note)]);
  }
  void Alert(StoreAlert alert, std::string_view about) override {
    static constexpr const char* kNames[] = {"index larger than folder", "write failed",
                                             "new-mail file not made", "target locked",
                                             "target missing"};
    // The brackets make an empty text visible: a report without a name ends in "[]", as the folder
    // cut short under its index does.
    heard.push_back(std::string("alert ") + kNames[static_cast<int>(alert)] + " [" +
                    std::string(about) + "]");
  }
  void ListingBegins() override { heard.push_back("listing"); }
  void ReadingFile(std::string_view path) override {
    heard.push_back("reading " + std::string(path));
  }
  void FileRead(bool known) override { heard.push_back(known ? "read, known" : "read"); }
  void IndexBegins() override { heard.push_back("index begins"); }
  void IndexOpened(std::size_t entries) override {
    heard.push_back("index of " + std::to_string(entries));
  }
  void IndexWritten() override { heard.push_back("index written"); }

  // Hands over the notices and leaves heard empty, so the next check sees only what came after
  // this call.
  std::vector<std::string> Take() { return std::exchange(heard, {}); }
};

// The name padded with NUL bytes to the full header size, since the first message has to start
// exactly at kFolderHeaderSize.
std::string FolderHeader() {
  std::string header("Main");
  header.resize(kFolderHeaderSize, '\0');
  return header;
}

// The closing 0x1A is what ends a message in a folder file, so messages can simply be joined one
// after another behind the header.
std::string FolderMessage(const std::string& subject) {
  return "From: a@b\nSubject: " + subject + "\nDate: Mon, 12 Jan 2026 10:20:30 +0100\n\nbody\n\x1A";
}

// A new-mail file holds one message, so it needs no 0x1A at its end; its lines end in CR LF.
std::string NewMailFile(const std::string& subject) {
  return "From: a@b\r\nSubject: " + subject + "\r\n\r\nbody\r\n";
}

// Member order matters here: platform refers into scripted, and blankScreen is read from
// platform's console, so both must be declared before what uses them.
class StoreNoticesTest : public ::testing::Test {
 protected:
  WorkDir dir;
  ScriptedPlatform scripted;
  Platform& platform = scripted.platform;
  NoticeRecorder notices;
  Store store;
  const std::string blankScreen = ScreenText(platform.console);

  // The cursor away from the top left, where the progress lines begin.
  StoreNoticesTest() { GotoXY(platform.console, 5, 10); }
  // ShowFolder and ShowNewMail close the list before a new one is built; the last one of a test is
  // closed here.
  ~StoreNoticesTest() override { CloseList(store.list); }

  // Only selects the folder; the caller builds the list. The index file of an earlier build stays
  // on disk, and that is what lets a second BuildIndex find it up to date or in need of an update.
  void ShowFolder(const std::string& path) {
    CloseList(store.list);
    store.shown.CurrentKind = FolderKind::kFolder;
    store.shown.CurrentPath = path;
    store.shown.IsFolderList = true;
    store.shown.IndexPath = IndexPathOf(path);
  }
  void ShowNewMail() {
    CloseList(store.list);
    store.shown.CurrentKind = FolderKind::kNewMail;
    store.shown.CurrentPath = "CNM\\";
    store.shown.IsFolderList = false;
    store.shown.DirExtension = "CNM";
  }

  // Nothing was drawn and the terminal was asked for nothing.
  void ExpectNoScreenUsed() {
    // The text alone would miss a cursor that was moved and left there, so its place is compared
    // as well, with the column 5 and row 10 the constructor set.
    EXPECT_EQ(ScreenText(platform.console), blankScreen);
    EXPECT_EQ(platform.console.cursorColumn, 5);
    EXPECT_EQ(platform.console.cursorRow, 10);
    EXPECT_EQ(scripted.terminal.presentCount, 0);
    EXPECT_TRUE(scripted.terminal.pauses.empty());
    EXPECT_EQ(scripted.terminal.keysRead, 0);
  }
};

// Takes one folder through the states its index can be in: none yet, up to date, behind a folder
// that has grown, and ahead of one that has shrunk. Each step relies on the index file the step
// before it left.
TEST_F(StoreNoticesTest, IndexBuildingAndTheDateOrderOnlyReport) {
  dir.Write("MAIN.VUD", FolderHeader() + FolderMessage("one") + FolderMessage("two"));
  ShowFolder("MAIN.VUD");
  BuildIndex(platform, notices, store);
  EXPECT_EQ(notices.Take(), (std::vector<std::string>{"note generating index"}));
  SortListByDate(notices, store);
  EXPECT_EQ(notices.Take(),
            (std::vector<std::string>{"note reading dates", "note sorting by date"}));

  // Up to date: nothing to say.
  ShowFolder("MAIN.VUD");
  BuildIndex(platform, notices, store);
  EXPECT_TRUE(notices.Take().empty());

  // The first two messages are the same bytes as before and a third follows them, so the index is
  // extended, not generated anew.
  dir.Write("MAIN.VUD",
            FolderHeader() + FolderMessage("one") + FolderMessage("two") + FolderMessage("three"));
  ShowFolder("MAIN.VUD");
  BuildIndex(platform, notices, store);
  EXPECT_EQ(notices.Take(), (std::vector<std::string>{"note updating index"}));
  EXPECT_EQ(store.list.ListCount, 3);

  // A folder cut short under its index: the alert, and the index is kept.
  dir.Write("MAIN.VUD", FolderHeader());
  ShowFolder("MAIN.VUD");
  BuildIndex(platform, notices, store);
  // The header alone is shorter than what the index describes. The count stays at 3, the entries
  // of the kept index.
  EXPECT_EQ(notices.Take(), (std::vector<std::string>{"alert index larger than folder []"}));
  EXPECT_EQ(store.list.ListCount, 3);
  ExpectNoScreenUsed();
}

TEST_F(StoreNoticesTest, TheNewMailListingAndItsIndexReportTheirProgress) {
  constexpr const char* kIndex = "CNMFILES.IDX";
  dir.Write("CNM/A.CNM", NewMailFile("a"));
  dir.Write("CNM/B.CNM", NewMailFile("b"));
  ShowNewMail();
  BuildDirectoryList(platform, notices, store, "LIST.TMP", 1);
  // The files are written with a slash, but the notices name them with the backslash of
  // CurrentPath.
  EXPECT_EQ(notices.Take(), (std::vector<std::string>{"listing", "reading CNM\\A.CNM", "read",
                                                      "reading CNM\\B.CNM", "read"}));
  // This index is what the second listing below recognises A.CNM and B.CNM by.
  WriteCnmIndex(platform, notices, store, kIndex);
  EXPECT_EQ(notices.Take(),
            (std::vector<std::string>{"index begins", "index of 2", "index written"}));

  // The files the index knows are told apart from a new one.
  dir.Write("CNM/C.CNM", NewMailFile("c"));
  ShowNewMail();
  BuildDirectoryList(platform, notices, store, "LIST.TMP", 1);
  EXPECT_EQ(notices.Take(),
            (std::vector<std::string>{"listing", "reading CNM\\A.CNM", "read, known",
                                      "reading CNM\\B.CNM", "read, known", "reading CNM\\C.CNM",
                                      "read"}));
  EXPECT_EQ(store.list.ListCount, 3);

  // An index file that cannot be made: begun, never opened.
  WriteCnmIndex(platform, notices, store, "NODIR\\CNMFILES.IDX");
  EXPECT_EQ(notices.Take(), (std::vector<std::string>{"index begins"}));
  ExpectNoScreenUsed();
}

// Every filing that fails reports one alert naming what it failed on, and
// returns false.
TEST_F(StoreNoticesTest, EachFailedFilingIsOneAlert) {
  dir.Write("SRC.VUD", FolderHeader() + FolderMessage("one"));
  ShowFolder("SRC.VUD");
  BuildIndex(platform, notices, store);
  IndexRecord record = ReadRecord(store.list, 0);
  // Drops the note from generating the index, so the first case below compares only its own alert.
  notices.Take();
  const MessageExporter exporter = [](TextWriter& file, const IndexRecord&) {
    file.WriteLine("exported");
  };
  // The targets fail at different points. NONE.VUD and the directory NOPE do not exist, while
  // /dev/full opens normally on Linux and refuses the data, which reaches the write failure and
  // not the missing target.
  const struct {
    FolderKind kind;
    const char* target;
    std::string heard;
  } cases[] = {
      {FolderKind::kFolder, "NONE.VUD", "alert target missing [NONE.VUD]"},
      {FolderKind::kFolder, "/dev/full", "alert write failed [/dev/full]"},
      {FolderKind::kMailbox, "/dev/full", "alert write failed [/dev/full]"},
      {FolderKind::kNewMail, "NOPE\\", "alert new-mail file not made [NOPE\\]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_FALSE(AppendToFolder(platform, notices, store, record, {c.kind, c.target}, exporter));
    // Comparing with a vector of one text also fails on a second alert, or on none.
    EXPECT_EQ(notices.Take(), (std::vector<std::string>{c.heard}));
  }
  dir.Write("DEST.VUD", FolderHeader());
  // The counterpart to the failures: the same record filed into a folder that exists returns true
  // and reports nothing.
  EXPECT_TRUE(AppendToFolder(platform, notices, store, record, {FolderKind::kFolder, "DEST.VUD"},
                             exporter));
  EXPECT_TRUE(notices.Take().empty());
  ExpectNoScreenUsed();
}

}  // namespace
}  // namespace tarnwick
