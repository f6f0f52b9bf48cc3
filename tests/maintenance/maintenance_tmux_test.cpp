// The maintenance commands on the demo mail directory: the real program in
// tmux on the new-mail list, and the main loop with scripted keys on the
// demo's folders (which the real program reaches through the folder picker).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <span>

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
    SelectFolderKind(program, kind::kFolder);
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
        kind::kFolder);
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
  // The screen of the last rule: the rule, then the numbers it moved.
  const std::string screen = tmux.WaitFor("\"TATRA\"  \"OLDMAIL\\TRIPS.VUD\"");
  EXPECT_EQ(CountOf(tmux.Line(1), ','), static_cast<int>(trips.size())) << screen;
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
  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to quit?");
  tmux.Keys("y");
  tmux.WaitFor("EXIT=0");
}

}  // namespace
}  // namespace tarnwick
