// The real program in a real terminal (tmux) whose window changes size:
// the list grows with the window and comes back as it was, dialogs stand
// centred, and a window too small for the screen is left with Esc.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tmux_session.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// The cells of UTF-8 text, every character one cell (the list shows none
// two cells wide).
std::size_t Cells(const std::string& text) {
  std::size_t cells = 0;
  for (const char c : text) cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return cells;
}

int LineCount(const std::string& screen) {
  int lines = 0;
  for (const char c : screen) lines += c == '\n';
  return lines;
}

TEST(RealTerminalWindow, TheListGrowsTo120By40AndComesBack) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  Tmux tmux;
  StartOnDemo(dir, tmux);
  const std::string before = tmux.WaitFor("    1 /   29 │");
  EXPECT_NE(tmux.Line(0).find(" New mail "), std::string::npos) << tmux.Line(0);

  tmux.Resize("-x 120 -y 40");
  const std::string wide = tmux.WaitFor("│ Date:  ");
  EXPECT_EQ(LineCount(wide), 40) << wide;
  // All 29 messages on one page of 35 rows, the bottom frame on row 39.
  EXPECT_NE(tmux.Line(38).find("└────"), std::string::npos) << wide;
  EXPECT_NE(tmux.Line(39).find("F1-About"), std::string::npos) << wide;
  EXPECT_EQ(Cells(tmux.Line(3)), 120u) << "rows reach the right edge";
  // The quit question stands centred on the larger screen.
  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to quit?");
  const std::string question = tmux.Line(19);
  EXPECT_EQ(Cells(question.substr(0, question.find("Do you want to quit?"))), 50u) << question;
  tmux.Keys("n");
  tmux.WaitFor("│ Date:  ");

  tmux.Resize("-x 80 -y 25");
  std::string after;
  for (int i = 0; i < 60 && after != before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    after = tmux.Screen();
  }
  EXPECT_EQ(after, before) << "the 80 x 25 screen is the one before";
  tmux.Quit();
}

// Started in a window of 200 x 60, the first list is drawn at its size.
TEST(RealTerminalWindow, StartedLargeTheListFillsTheWindow) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  LayOutDemo(dir);
  Tmux tmux;
  tmux.Start(dir.path(), Binary(), "-x 200 -y 60");
  const std::string screen = tmux.WaitFor("│ Date:  ");
  EXPECT_EQ(LineCount(screen), 60) << screen;
  EXPECT_NE(tmux.Line(59).find("F1-About"), std::string::npos) << screen;
  EXPECT_EQ(Cells(tmux.Line(0)), 200u) << screen;
  EXPECT_NE(tmux.Line(3).find("│2024-01-13 09:02│Re: Plans for the weekend"), std::string::npos)
      << screen;
  tmux.Quit();
}

// A dialog keeps the screen it was drawn on while the window changes: the
// screen is shown centred, cut to a smaller window around its centre, so
// that the question stays in view; once it is answered the list takes the
// window's size.
TEST(RealTerminalWindow, AQuestionStaysInViewWhileTheWindowShrinks) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  Tmux tmux;
  StartOnDemo(dir, tmux);
  tmux.Resize("-x 200 -y 60");
  tmux.WaitFor("│ Date:  ");
  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to quit?");
  tmux.Resize("-x 80 -y 25");
  std::string screen;
  for (int i = 0; i < 60; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    screen = tmux.Screen();
    if (LineCount(screen) == 25 && screen.find("Do you want to quit?") != std::string::npos) break;
  }
  const std::string question = tmux.Line(12);
  EXPECT_NE(question.find("Do you want to quit?"), std::string::npos) << screen;
  EXPECT_EQ(Cells(question.substr(0, question.find("Do you want to quit?"))), 30u) << screen;
  tmux.Keys("n");
  tmux.WaitFor("F1-About");
  EXPECT_NE(tmux.Line(1).find("    1 /   29 │"), std::string::npos) << tmux.Screen();
  EXPECT_EQ(tmux.Screen().find("Date:"), std::string::npos) << tmux.Screen();
  tmux.Quit();
}

TEST(RealTerminalWindow, EscLeavesAWindowTooSmall) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  Tmux tmux;
  StartOnDemo(dir, tmux);
  tmux.Resize("-x 60 -y 15");
  tmux.WaitFor("(Esc leaves)");
  tmux.Keys("F8");  // skipped: nothing can be seen to answer
  tmux.Keys("Escape");
  const std::string screen = tmux.WaitFor("EXIT=0");
  EXPECT_NE(screen.find("Thanks for using"), std::string::npos) << screen;
}

}  // namespace
}  // namespace tarnwick
