/*
 * Checks how the lines of filters.ini become rules and how those rules move messages out of the
 * open folder. ParseFilterRule is tested on single lines; the ApplyFilters tests share a folder of
 * five mails and then compare target folders, deleted marks, counters, keys read and the screen. A
 * move shows as the message in the target folder plus a deleted mark on its source record, so both
 * sides are checked. The rules file has to be written and the keys queued before ApplyFilters is
 * called.
 */
#include "maintenance/filters.h"

#include <gtest/gtest.h>

#include "maintenance_fixture.h"

namespace tarnwick {
namespace {

// The pattern comes back in upper case while the target keeps its spelling. One blank ends an
// unquoted pattern and is dropped; a second one stays at the front of the target. Without a blank,
// or without the closing quote, the pattern is empty and the rest of the line becomes the target.
TEST(ParseFilterRule, OneWordAndQuotedForms) {
  struct Case {
    const char* line;
    const char* pattern;
    const char* target;
  } cases[] = {
      {"alerts VUD\\ALERTS.VUD", "ALERTS", "VUD\\ALERTS.VUD"},
      {"\"weekly report\" VUD\\REP.VUD", "WEEKLY REPORT", "VUD\\REP.VUD"},
      {"weekly report VUD\\REP.VUD", "WEEKLY", "report VUD\\REP.VUD"},  // only the first word
      {"x  VUD\\X.VUD", "X", " VUD\\X.VUD"},                            // two blanks
      {"* VUD\\FILES.VUD", "*", "VUD\\FILES.VUD"},
      {"\"*\" VUD\\FILES.VUD", "*", "VUD\\FILES.VUD"},
      {"nospace", "", "nospace"},
      {"\"unclosed VUD\\X.VUD", "", "unclosed VUD\\X.VUD"},
  };
  for (const Case& c : cases) {
    const FilterRule rule = ParseFilterRule(c.line);
    EXPECT_EQ(rule.pattern, c.pattern) << c.line;
    EXPECT_EQ(rule.target, c.target) << c.line;
  }
}

class FilterFixture : public MaintenanceFixture {
 public:
  FilterFixture() {
    std::vector<TestMail> mails = NumberedMails(5);
    mails[0].subject = "ALERT: disk";
    mails[1].from = "Weekly Report <rep@example.org>";
    mails[2].subject = "alert and weekly report";     // both rules: the first wins
    mails[3].body = "begin 644 x.bin\nM86)C\nend\n";  // attachment mark
    mails[4].subject = "Stays";
    dir.Write("VUD/MAIN.VUD", FolderOf(mails));
    for (const char* name : {"ALERTS", "REPORTS", "FILES"}) {
      dir.Write(std::string("VUD/") + name + ".VUD", FolderHeader(name));
    }
    Open("VUD\\MAIN.VUD");
    // Taken before a rule has run, so that the targets are compared with the original messages.
    source = MessagesAsIndexed("VUD/MAIN.VUD");
  }

  std::vector<std::string> MessagesIn(const std::string& name) {
    return MessagesOfFolder(dir.Read("VUD/" + name + ".VUD"));
  }

  std::vector<std::string> source;
};

TEST(ApplyFilters, MovesMatchesToTheFirstRulesFolder) {
  FilterFixture f;
  // The order of these lines matters: mail 2 holds both texts and goes to ALERTS because that rule
  // comes first. The comment and the empty line give no rule, so the report starts with ALERT.
  f.dir.Write("filters.ini",
              "; moved by subject, sender or recipient\r\n"
              "\r\n"
              "alert VUD\\ALERTS.VUD\r\n"
              "\"weekly report\" VUD\\REPORTS.VUD\r\n"
              "* VUD\\FILES.VUD\r\n");
  std::vector<std::string> screens;
  f.scripted.terminal.onReadKey = [&](const Console& console) {
    screens.push_back(ScreenText(console));
  };
  f.scripted.terminal.Queue({CharKey(' ')});

  ApplyFilters(f.scripted.platform, f.store, f.settings);

  EXPECT_EQ(f.MessagesIn("ALERTS"), (std::vector<std::string>{f.source[0], f.source[2]}));
  EXPECT_EQ(f.MessagesIn("REPORTS"), (std::vector<std::string>{f.source[1]}));
  EXPECT_EQ(f.MessagesIn("FILES"), (std::vector<std::string>{f.source[3]}));
  const std::vector<IndexRecord> records = f.Records();
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].deleted, i == 4 ? 0 : 1) << i;
  }
  EXPECT_EQ(f.store.counters.DeletedCount, 4);
  // The report keeps every rule on the screen: its line, then the list
  // positions of the messages it moved, as the list numbers them (from 1).
  ASSERT_EQ(screens.size(), 1u);
  // Cutting at the first three line ends in a row drops the empty rows below the report. Records 0
  // and 2 appear as 1 and 3.
  EXPECT_EQ(screens[0].substr(0, screens[0].find("\n\n\n")),
            "\"ALERT\"  \"VUD\\ALERTS.VUD\"\n1,3,\n"
            "\"WEEKLY REPORT\"  \"VUD\\REPORTS.VUD\"\n2,\n"
            "\"*\"  \"VUD\\FILES.VUD\"\n4,")
      << screens[0];
}

// More rules than the screen has rows: the report scrolls, and the last
// rules stay in view.
TEST(ApplyFilters, ALongReportScrolls) {
  FilterFixture f;
  std::string rules;
  // None of the mails contains these words, so the missing target folder is never reported and one
  // key is enough.
  for (int i = 0; i < 30; ++i) rules += "nothing" + std::to_string(i) + " VUD\\NONE.VUD\r\n";
  f.dir.Write("filters.ini", rules);
  std::vector<std::string> screens;
  f.scripted.terminal.onReadKey = [&](const Console& console) {
    screens.push_back(ScreenText(console));
  };
  f.scripted.terminal.Queue({CharKey(' ')});
  ApplyFilters(f.scripted.platform, f.store, f.settings);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_NE(screens[0].find("\"NOTHING29\""), std::string::npos) << screens[0];
  EXPECT_NE(screens[0].find("\"NOTHING18\""), std::string::npos) << screens[0];
  EXPECT_EQ(screens[0].find("\"NOTHING0\""), std::string::npos) << screens[0];
}

TEST(ApplyFilters, MissingFolderLeavesTheMessagesUnmarked) {
  FilterFixture f;
  f.dir.Write("filters.ini", "alert VUD\\NONE.VUD\r\n");
  f.MarkDeleted({2});  // already marked by the user: not moved
  f.scripted.terminal.Queue({CharKey(' '), CharKey(' ')});
  ApplyFilters(f.scripted.platform, f.store, f.settings);
  // Mails 0 and 2 both match, but the mark on 2 keeps it out, so only one move fails; trying both
  // would read a third key.
  EXPECT_EQ(f.scripted.terminal.keysRead, 2);  // one "Folder does not exists!", the final key
  EXPECT_EQ(f.Records()[0].deleted, 0);
  EXPECT_EQ(f.store.counters.DeletedCount, 1);
}

TEST(ApplyFilters, NoFiltersFileDoesNothing) {
  FilterFixture f;
  ApplyFilters(f.scripted.platform, f.store, f.settings);  // no key is asked for
  EXPECT_EQ(f.scripted.terminal.keysRead, 0);
  EXPECT_EQ(f.store.counters.DeletedCount, 0);
}

}  // namespace
}  // namespace tarnwick
