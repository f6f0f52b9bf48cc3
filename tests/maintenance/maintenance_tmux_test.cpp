// The maintenance commands on the demo mail directory: the real program in
// tmux on the new-mail list, and the main loop with scripted keys on the
// demo's folders (which the real program reaches through the folder picker).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <span>
#include <thread>

#include "screen/scripted_terminal.h"
#include "shell/list_kinds.h"
#include "shell/main_loop.h"
#include "shell/program.h"
#include "store/index_scan.h"
#include "tmux_session.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

std::vector<std::string> FolderMessages(const std::string& bytes) {
  std::vector<std::string> messages;
  for (std::size_t start = 128; start < bytes.size();) {
    const std::size_t end = bytes.find('\x1A', start) + 1;
    messages.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return messages;
}

// The demo laid out, the program started on one of its folders.
class DemoFolder {
 public:
  explicit DemoFolder(const std::string& folder) : path_(folder) { LayOutDemo(dir); }

  void Run(std::initializer_list<KeyState> keys) {
    StartUp(program);
    program.TargetPath = path_;
    SelectFolderKind(program, FolderKind::kFolder);
    scripted.terminal.Queue(keys);
    try {
      RunMainLoop(program);
    } catch (const std::runtime_error&) {
      // The keys ran out: the state is the one after the last key.
    }
  }

  std::vector<IndexRecord> Records() {
    std::vector<IndexRecord> records;
    for (std::int32_t i = 0; i < program.store.list.ListCount; ++i) {
      SeekRecordNumber(program.store.list, i);
      records.push_back(ReadRecord(program.store.list));
    }
    return records;
  }

  // The shown index matches the folder exactly, as a fresh build of it.
  void ExpectIndexMatches(const std::string& relative) {
    const std::string bytes = dir.Read(relative);
    const std::vector<IndexRecord> scanned = ScanFolderBytes(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        FolderKind::kFolder);
    const std::vector<IndexRecord> records = Records();
    ASSERT_EQ(records.size(), scanned.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].offset, scanned[i].offset) << i;
      EXPECT_EQ(records[i].size, scanned[i].size) << i;
      EXPECT_EQ(records[i].subject.view(), scanned[i].subject.view()) << i;
    }
  }

  WorkDir dir;
  ScriptedPlatform scripted;
  Program program{scripted.platform};

 private:
  std::string path_;
};

TEST(DemoMaintenance, F8OnTwoMessagesThenCtrlRRemovesThem) {
  DemoFolder demo("OLDMAIL\\DUPES.VUD");
  const std::vector<std::string> before = FolderMessages(demo.dir.Read("OLDMAIL/DUPES.VUD"));
  ASSERT_EQ(before.size(), 4u);
  // Date order: the trip (twice), the books, the answer. F8 on the first
  // trip and on the books, then Ctrl+R and Y.
  demo.Run({kF8, CharKey('Y'), kDown, kDown, kF8, CharKey('Y'), CharKey(0x12), CharKey('Y')});
  const std::string after = demo.dir.Read("OLDMAIL/DUPES.VUD");
  EXPECT_EQ(FolderMessages(after), (std::vector<std::string>{before[2], before[3]}));
  EXPECT_EQ(after.substr(0, 13), "Fetched twice");
  EXPECT_EQ(demo.program.store.list.ListCount, 2);  // the list was built again
  EXPECT_EQ(demo.program.store.counters.DeletedCount, 0);
  demo.ExpectIndexMatches("OLDMAIL/DUPES.VUD");
}

TEST(DemoMaintenance, QuestionMarkSelectsTheDuplicate) {
  DemoFolder demo("OLDMAIL\\DUPES.VUD");
  demo.Run({CharKey('?')});
  const std::vector<IndexRecord> records = demo.Records();
  ASSERT_EQ(records.size(), 4u);
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].selected, i == 2) << i;
  EXPECT_EQ(demo.program.store.counters.SelectedCount, 1);
}

TEST(DemoMaintenance, TabSortsTheFolderSoThatIChangesNothing) {
  DemoFolder demo("OLDMAIL\\UNSORTED.VUD");
  std::vector<std::string> screens;
  demo.scripted.terminal.onReadKey = [&](const Console& console) {
    screens.push_back(ScreenText(console));
  };
  demo.Run({kTabKey, CharKey('Y'), CharKey('I')});
  // The screens at the last two keys: sorted in date order, then in file order.
  ASSERT_GE(screens.size(), 2u);
  EXPECT_EQ(screens[screens.size() - 2], screens.back());
  EXPECT_NE(screens.back().find("First note"), std::string::npos) << screens.back();
  const std::vector<IndexRecord> records = demo.Records();
  const char* subjects[] = {"First note", "Second note", "Third note", "Fourth note"};
  ASSERT_EQ(records.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(records[i].subject.view(), subjects[i]);
  demo.ExpectIndexMatches("OLDMAIL/UNSORTED.VUD");
}

// --- The real program ---------------------------------------------------------

int CountOf(const std::string& bytes, char c) {
  return static_cast<int>(std::count(bytes.begin(), bytes.end(), c));
}

// The new-mail files whose Subject, From or To line names the text, in
// any case, as the demo's filters.ini would move them.
std::vector<std::string> NewMailNaming(const WorkDir& dir, const std::string& upperText) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "CNM")) {
    const std::string name = entry.path().filename().string();
    const std::string text = dir.Read("CNM/" + name);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      std::string line = text.substr(at, end - at);
      if (line == "\r" || line.empty()) break;  // the header ends
      for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const bool field =
          line.starts_with("SUBJECT:") || line.starts_with("FROM:") || line.starts_with("TO:");
      if (field && line.find(upperText) != std::string::npos) {
        names.push_back(name);
        break;
      }
      at = end + 1;
    }
  }
  return names;
}

TEST(DemoMaintenanceTerminal, CtrlFMovesMatchingNewMailIntoItsFolders) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  LayOutDemo(dir);
  const std::vector<std::string> listNews = NewMailNaming(dir, "LIST NEWS");
  const std::vector<std::string> trips = NewMailNaming(dir, "TATRA");
  ASSERT_FALSE(listNews.empty());
  ASSERT_FALSE(trips.empty());
  int messages = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path() / "CNM"))
    ++messages;
  char count[32];
  std::snprintf(count, sizeof count, "    1 / %4d", messages);

  Tmux tmux;
  tmux.Start(dir.path(), Binary());
  tmux.WaitFor("F1-About");
  tmux.Keys("Tab");
  tmux.WaitFor("Cannot sort NEWMAIL!");
  tmux.Keys("x");
  tmux.Keys("C-f");
  // Every rule stays on the report: the rule, then the positions it moved.
  const std::string screen = tmux.WaitFor("\"TATRA\"  \"OLDMAIL\\TRIPS.VUD\"");
  const std::size_t rule = screen.find("\"TATRA\"");
  const std::size_t numbers = screen.find('\n', rule) + 1;
  EXPECT_EQ(CountOf(screen.substr(numbers, screen.find('\n', numbers) - numbers), ','),
            static_cast<int>(trips.size()))
      << screen;
  EXPECT_NE(screen.find("\"LIST NEWS\""), std::string::npos) << screen;
  tmux.Keys("x");
  tmux.WaitFor(count);  // the moved messages stay in the list, marked
  for (const auto* moved : {&listNews, &trips}) {
    for (const std::string& name : *moved) EXPECT_FALSE(dir.Exists("CNM/" + name)) << name;
  }
  const std::string lists = dir.Read("OLDMAIL/LISTS.VUD");
  const std::string tripFolder = dir.Read("OLDMAIL/TRIPS.VUD");
  EXPECT_EQ(lists.substr(0, 13), "Mailing lists");
  EXPECT_EQ(CountOf(lists, '\x1A'), static_cast<int>(listNews.size()));
  EXPECT_EQ(CountOf(tripFolder, '\x1A'), static_cast<int>(trips.size()));
  EXPECT_NE(tripFolder.find("Subject: Trip to the Tatra mountains"), std::string::npos);
  // The folder lists them (row 4 of the picker: OLDMAIL\TRIPS.VUD).
  char tripCount[32];
  std::snprintf(tripCount, sizeof tripCount, "    1 / %4d", static_cast<int>(trips.size()));
  tmux.Keys("F10");
  tmux.WaitFor("--CNM-Mail--");
  tmux.Keys(Repeat("Down ", 4) + "Enter");
  tmux.WaitFor(tripCount);
  tmux.WaitFor("Trip to the Tatra mountains");
  tmux.Quit();
}

// The real program on one of the demo's folders, opened through the folder
// picker. Its rows on the demo: 0 new mail, 1 outbox, 2 to 5 OLDMAIL's
// DUPES, LISTS, TRIPS and UNSORTED, 6 COPYSELF, 7 FAMILY, 8 MAIN, 9 WORK,
// 10 the mailbox.
class DemoFolderTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    StartOnDemo(dir, tmux);
  }
  // Answers the question the key asks with y.
  void Confirm(const std::string& keys, const std::string& question) {
    tmux.Keys(keys);
    tmux.WaitFor(question);
    tmux.Keys("y");
  }
  // The folder's index as the program left it; it must be the one a fresh
  // build of the folder produces, record for record.
  std::vector<IndexRecord> IndexOf(const std::string& folder) {
    const std::string index = dir.Read(folder.substr(0, folder.size() - 4) + ".IDX");
    const std::string bytes = dir.Read(folder);
    const std::vector<IndexRecord> scanned = ScanFolderBytes(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        FolderKind::kFolder);
    EXPECT_EQ(index.size(), scanned.size() * kIndexRecordSize) << folder;
    std::vector<IndexRecord> records;
    for (std::size_t at = 0; at + kIndexRecordSize <= index.size(); at += kIndexRecordSize) {
      const IndexRecord r = DecodeIndexRecord(std::span<const std::uint8_t, kIndexRecordSize>(
          reinterpret_cast<const std::uint8_t*>(index.data()) + at, kIndexRecordSize));
      const std::size_t i = records.size();
      if (i < scanned.size()) {
        EXPECT_EQ(r.offset, scanned[i].offset) << folder << " record " << i;
        EXPECT_EQ(r.size, scanned[i].size) << folder << " record " << i;
        EXPECT_EQ(r.subject.view(), scanned[i].subject.view()) << folder << " record " << i;
        EXPECT_EQ(r.checksum, scanned[i].checksum) << folder << " record " << i;
      }
      records.push_back(r);
    }
    return records;
  }
  // The rows of the list's frame and its first lines, above any dialog.
  std::string ListRows() {
    std::string rows;
    for (int row = 0; row < 8; ++row) rows += tmux.Line(row) + "\n";
    return rows;
  }

  WorkDir dir;
  Tmux tmux;
};

TEST_F(DemoFolderTerminal, F8OnTwoMessagesThenCtrlRRemovesThemAndTheRestReadsBack) {
  const std::string before = dir.Read("OLDMAIL/DUPES.VUD");
  const std::vector<std::string> messages = FolderMessages(before);
  ASSERT_EQ(messages.size(), 4u);
  tmux.PickList(2, "    1 /    4 │");
  // Date order: the trip (twice), the books, the answer. F8 on the first
  // trip and on the books.
  Confirm("F8", "Are you sure?");
  tmux.WaitFor("┌───1─");
  tmux.Keys("Down Down");
  Confirm("F8", "Are you sure?");
  tmux.WaitFor("┌───2─");
  Confirm("C-r", "Delete marked mails now?");
  std::string screen = tmux.WaitFor("    1 /    2 │");
  EXPECT_EQ(screen.find("Books to read"), std::string::npos) << screen;

  const std::string after = dir.Read("OLDMAIL/DUPES.VUD");
  EXPECT_EQ(after.substr(0, 128), before.substr(0, 128));
  EXPECT_EQ(FolderMessages(after), (std::vector<std::string>{messages[2], messages[3]}));
  const std::vector<IndexRecord> records = IndexOf("OLDMAIL/DUPES.VUD");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].subject.view(), "Our trip in May");
  EXPECT_EQ(records[1].subject.view(), "Re: Our trip in May");
  for (const IndexRecord& r : records) EXPECT_EQ(r.deleted, 0);

  // Opened again, from another folder, the folder shows the two that stay.
  tmux.PickList(5, "Third note");
  tmux.PickList(2, "    1 /    2 │");
  screen = tmux.Screen();
  EXPECT_NE(screen.find("Re: Our trip in May"), std::string::npos) << screen;
  EXPECT_NE(screen.find("┌───0─"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Books to read"), std::string::npos) << screen;
  EXPECT_EQ(dir.Read("OLDMAIL/DUPES.VUD"), after);
  tmux.Quit();
}

TEST_F(DemoFolderTerminal, QuestionMarkSelectsTheDuplicate) {
  tmux.PickList(2, "    1 /    4 │");
  tmux.Keys("?");
  // The selection's size and count, and the second row (the later copy of
  // the trip) in the colour of selected rows.
  tmux.WaitFor("33     1 │");
  const std::string coloured = tmux.Screen(true);
  std::size_t fourth = 0;
  for (int row = 0; row < 4; ++row) fourth = coloured.find('\n', fourth) + 1;
  const std::string duplicate = coloured.substr(fourth, coloured.find('\n', fourth) - fourth);
  const std::string books = ColouredLine(coloured, "Books to read");
  EXPECT_NE(duplicate.find("Our trip in May"), std::string::npos) << duplicate;
  EXPECT_NE(duplicate.find("\x1b[93m"), std::string::npos) << duplicate;
  EXPECT_EQ(books.find("\x1b[93m"), std::string::npos) << books;
  // On disk: only the third record of the file, the second copy.
  const std::vector<IndexRecord> records = IndexOf("OLDMAIL/DUPES.VUD");
  ASSERT_EQ(records.size(), 4u);
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].selected, i == 2) << i;
  tmux.Quit();
}

TEST_F(DemoFolderTerminal, TabSortsTheFolderSoThatIChangesNothingVisible) {
  tmux.PickList(5, "    1 /    4 │");
  // Before the sort, I shows the file order, which differs.
  const std::string dateOrder = ListRows();
  ASSERT_NE(tmux.Line(3).find("First note"), std::string::npos) << dateOrder;
  tmux.Keys("I");
  tmux.WaitFor("Third note      ");
  EXPECT_NE(tmux.Line(3).find("Third note"), std::string::npos) << tmux.Screen();
  tmux.Keys("I");
  for (int i = 0; i < 200 && tmux.Line(3).find("First note") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(ListRows(), dateOrder);

  Confirm("Tab", "Are you sure?");
  for (int i = 0; i < 200 && FolderMessages(dir.Read("OLDMAIL/UNSORTED.VUD"))[0].find(
                                 "Subject: First note") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (int i = 0; i < 200 && tmux.Screen().find("Are you sure?") != std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string sorted = ListRows();
  EXPECT_EQ(sorted, dateOrder);
  // I, then a question that shows the key was taken: the rows above the
  // question are those of the date order.
  tmux.Keys("I");
  tmux.Keys("Tab");
  tmux.WaitFor("Are you sure?");
  EXPECT_EQ(ListRows(), sorted);
  tmux.Keys("n");

  const std::vector<std::string> messages = FolderMessages(dir.Read("OLDMAIL/UNSORTED.VUD"));
  const char* subjects[] = {"First note", "Second note", "Third note", "Fourth note"};
  ASSERT_EQ(messages.size(), 4u);
  const std::vector<IndexRecord> records = IndexOf("OLDMAIL/UNSORTED.VUD");
  ASSERT_EQ(records.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NE(messages[i].find(std::string("Subject: ") + subjects[i] + "\n"), std::string::npos)
        << i;
    EXPECT_EQ(records[i].subject.view(), subjects[i]) << i;
  }
  tmux.Quit();
}

}  // namespace
}  // namespace tarnwick
