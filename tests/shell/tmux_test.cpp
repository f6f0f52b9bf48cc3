// End-to-end tests: the real program in a real 80 x 25 terminal (tmux),
// driven by keys and read back from the screen.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tmux_session.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// The records of a new-mail index (14 bytes each) whose selected flag is set.
int SelectedInCnmIndex(const std::string& index) {
  int selected = 0;
  for (std::size_t at = 13; at < index.size(); at += 14) selected += (index[at] & 0x80) ? 1 : 0;
  return selected;
}

TEST(RealTerminal, MissingConfigurationBoxThenDefaults) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  Tmux tmux;
  tmux.Start(dir.path(), Binary());
  std::string screen = tmux.WaitFor("Configfile not found:");
  EXPECT_EQ(tmux.Line(10), std::string(27, ' ') + "╔" + Repeat("═", 25) + "╗");
  EXPECT_EQ(tmux.Line(12), std::string(27, ' ') + "║  Configfile not found:  ║");
  EXPECT_EQ(tmux.Line(14), std::string(27, ' ') + "║     DARAZO3.INI         ║");
  // White on red: the box's row carries a red background.
  const std::string coloured = tmux.Screen(true);
  const std::size_t boxLine = coloured.find("Configfile not found:");
  const std::size_t lineStart = coloured.rfind('\n', boxLine) + 1;
  EXPECT_NE(coloured.substr(lineStart, boxLine - lineStart).find("41m"), std::string::npos)
      << coloured.substr(lineStart, boxLine - lineStart);
  tmux.Keys("x");
  screen = tmux.WaitFor("F1-About");  // the defaults: an empty new-mail list
  EXPECT_NE(screen.find("    1 /    0 "), std::string::npos) << screen;
  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to quit?");
  tmux.Keys("y");
  screen = tmux.WaitFor("EXIT=0");
  EXPECT_NE(screen.find("Thanks for using Tarnwick Mail v3.2 beta"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("F1-About"), std::string::npos) << "the terminal is clean after exit";
}

TEST(RealTerminal, DemoListMoveSelectSearchDeleteAndQuit) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  LayOutDemo(dir);
  Tmux tmux;
  tmux.Start(dir.path(), Binary());
  std::string screen = tmux.WaitFor("F1-About");
  // 29 messages, oldest first, the cursor on the first.
  EXPECT_EQ(tmux.Line(1),
            "│   From:  (name)         │ Size:  │ Subject: │          0     0 │    1 /   29 │");
  EXPECT_EQ(tmux.Line(3),
            "│Bob Smith                │      55│Re: Plans for the weekend                  │");
  EXPECT_EQ(tmux.Line(24),
            "F1-About F2-Save F3-Address F4-Edit F5-Copy F6-Move F7-Search F8-Delete F10=ChF");
  std::string coloured = tmux.Screen(true);
  EXPECT_NE(ColouredLine(coloured, "Re: Plans for the weekend").find("[30m"),
            std::string::npos);  // black
  EXPECT_NE(ColouredLine(coloured, "Re: Plans for the weekend").find("46m"),
            std::string::npos);  // on cyan
  EXPECT_NE(ColouredLine(coloured, "Számla 2024/02").find("44m"),
            std::string::npos);  // blue again

  // Down and PgDn: position 21 of 29, the page scrolled by one.
  tmux.Keys("Down PageDown");
  screen = tmux.WaitFor("   21 /   29");
  EXPECT_EQ(tmux.Line(3),
            "│Tóth Béla                │      40│Számla 2024/02                             │");

  // F7 finds the message with the attachment, the last one: the page stays
  // full, with the found message on its last row.
  tmux.Keys("F7");
  tmux.WaitFor("Search for string:");
  tmux.Keys("Minutes Enter");
  screen = tmux.WaitFor("   29 /   29");
  EXPECT_EQ(tmux.Line(22).find("│Peter Nagy"), 0u) << screen;
  EXPECT_EQ(tmux.Line(3).find("│Anna Kovacs"), 0u) << screen;

  // F8 deletes a new-mail message at once.
  ASSERT_TRUE(dir.Exists("CNM/00000004.CNM"));
  tmux.Keys("F8");
  tmux.WaitFor("Are you sure?");
  tmux.Keys("y");
  tmux.WaitFor("┌───1──");
  EXPECT_FALSE(dir.Exists("CNM/00000004.CNM"));

  // Insert selects the message above and moves down again.
  tmux.Keys("Up Insert");
  screen = tmux.WaitFor("    1 │   29 /   29");
  EXPECT_NE(tmux.Line(1).find("         38     1 │"), std::string::npos) << tmux.Line(1);
  coloured = tmux.Screen(true);
  EXPECT_NE(ColouredLine(coloured, "Lunch?").find("[93m"), std::string::npos)
      << "the selected message is yellow";

  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to quit?");
  tmux.Keys("y");
  screen = tmux.WaitFor("EXIT=0");
  EXPECT_NE(screen.find("Thanks for using Tarnwick Mail v3.2 beta"), std::string::npos) << screen;
  EXPECT_FALSE(dir.HasFileBeginning("$$mail$$-"));
  // The new-mail index keeps the flags: 29 records of 14 bytes, one selected.
  const std::string index = dir.Read("CNMFILES.IDX");
  ASSERT_EQ(index.size(), 29u * 14u);
  EXPECT_EQ(SelectedInCnmIndex(index), 1);
}

// Alt+F7, as the terminal sends it, searches the messages' texts:
// "bejglit" stands only in the base64 text of one message.
TEST(RealTerminal, AltF7SelectsByTheTexts) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  LayOutDemo(dir);
  Tmux tmux;
  tmux.Start(dir.path(), Binary());
  tmux.WaitFor("F1-About");
  tmux.Keys("M-F7");
  tmux.WaitFor("Search the texts");
  tmux.Keys("BEJGLIT Enter");
  const std::string screen = tmux.WaitFor("    1 │");
  EXPECT_NE(ColouredLine(tmux.Screen(true), "Karácsony").find("[93m"), std::string::npos) << screen;
  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to quit?");
  tmux.Keys("y");
  tmux.WaitFor("EXIT=0");
}

// Esc and y typed quickly answer the quit question; Esc and then a digit
// typed at a person's pace is a function key, within the ESC_DELAY wait.
TEST(RealTerminal, EscThenAKeyAtAPersonsPace) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\n");
  dir.Write("CNM/keep", "");
  {
    Tmux tmux;
    tmux.Start(dir.path(), Binary());
    tmux.WaitFor("F1-About");
    tmux.Keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux.Keys("1");
    tmux.WaitFor("A mail reader and composer for the terminal");
    EXPECT_EQ(tmux.Screen().find("Do you want to quit?"), std::string::npos);
    tmux.Keys("x");
    tmux.WaitFor("F1-About");
    tmux.Keys("Escape y");  // one write: the two bytes arrive together
    const std::string screen = tmux.WaitFor("EXIT=");
    EXPECT_NE(screen.find("Thanks for using Tarnwick Mail v3.2 beta"), std::string::npos) << screen;
    EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  }
  // A shorter wait than the person's pause: the Esc is Esc on its own.
  dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\nESC_DELAY=100\r\n");
  Tmux tmux;
  tmux.Start(dir.path(), Binary());
  tmux.WaitFor("F1-About");
  tmux.Keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NE(tmux.Screen().find("Do you want to quit?"), std::string::npos)
      << "the Esc is taken before a digit could come";
  tmux.Keys("1");  // answers no
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string screen = tmux.Screen();
  EXPECT_EQ(screen.find("Do you want to quit?"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("A mail reader and composer"), std::string::npos) << screen;
}

// Closing the window (SIGHUP) or SIGTERM keeps the session's flags and
// leaves no temporary files; nothing is asked, not even when a question was
// waiting for its answer, and the terminal is given back.
TEST(RealTerminal, HangUpKeepsTheFlagsAndErasesTheTempFiles) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  struct {
    const char* signal;
    const char* exit;
    const char* lastKeys;  // and what they show
    const char* shown;
  } cases[] = {
      {"HUP", "EXIT=129", "Down", "    2 │    4 /   29"},
      {"TERM", "EXIT=143", "Escape", "Do you want to quit?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    WorkDir dir;
    LayOutDemo(dir);
    Tmux tmux;
    // The program keeps the process of a shell that wrote down its id.
    tmux.Start(dir.path(), "sh -c 'echo $$ > program.pid; exec \"$0\"' " + Binary());
    tmux.WaitFor("F1-About");
    tmux.Keys("Insert Insert");
    tmux.WaitFor("    2 │    3 /   29");
    tmux.Keys(c.lastKeys);
    tmux.WaitFor(c.shown);
    ASSERT_TRUE(dir.HasFileBeginning("$$mail$$-"));
    const std::string pid = dir.Read("program.pid").substr(0, dir.Read("program.pid").find('\n'));
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(std::system(("kill -" + std::string(c.signal) + " " + pid).c_str()), 0);
    const std::string screen = tmux.WaitFor("EXIT=");
    EXPECT_NE(screen.find(c.exit), std::string::npos) << "ended of the signal: " << screen;
    EXPECT_EQ(screen.find("F1-About"), std::string::npos) << "the terminal is given back";
    EXPECT_EQ(screen.find("Thanks for using"), std::string::npos) << screen;
    EXPECT_FALSE(dir.HasFileBeginning("$$mail$$-"));
    const std::string index = dir.Read("CNMFILES.IDX");
    ASSERT_EQ(index.size(), 29u * 14u);
    EXPECT_EQ(SelectedInCnmIndex(index), 2);
  }
}

TEST(RealTerminal, RunTimeErrorRestoresTheTerminalAndExitsWithItsNumber) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  dir.Write("darazo3.ini", "TEMP1_PATH=NOPE\\\r\n");  // the list file cannot be created there
  Tmux tmux;
  tmux.Start(dir.path(), Binary());
  const std::string screen = tmux.WaitFor("EXIT=");
  // The list file's name has a random part of its own.
  EXPECT_EQ(tmux.Line(0).rfind("Runtime error 3 (NOPE\\$$mail$$-", 0), 0u) << screen;
  EXPECT_EQ(tmux.Line(0).substr(tmux.Line(0).size() - 5), ".tmp)") << screen;
  EXPECT_EQ(tmux.Line(1), "EXIT=3") << screen;
}

}  // namespace
}  // namespace tarnwick
