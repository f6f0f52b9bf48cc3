// The terminal is given back in the mode it had, whatever ends the program:
// quitting, a run-time error, SIGTERM, SIGHUP or SIGINT from outside; and a
// child program that crashes hands the terminal back to the program. The
// shell around the program writes `stty -g` before and after it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tmux_session.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

void Signal(const WorkDir& dir, const char* signal) {
  const std::string pid = FirstLine(dir.Read("program.pid"));
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(std::system(("kill -" + std::string(signal) + " " + pid).c_str()), 0);
}

TEST(TerminalMode, RestoredWhateverEndsTheProgram) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* what;
    const char* settings;
    std::function<void(Tmux&, const WorkDir&)> end;
    const char* exit;
  } cases[] = {
      {"quit", "",
       [](Tmux& tmux, const WorkDir&) {
         tmux.Keys("Escape");
         tmux.WaitFor("Do you want to quit?");
         tmux.Keys("y");
       },
       "EXIT=0"},
      {"run-time error", "TEMP1_PATH=NOPE\\\r\n", nullptr, "EXIT=3"},
      {"SIGTERM", "", [](Tmux&, const WorkDir& dir) { Signal(dir, "TERM"); }, "EXIT=143"},
      {"SIGHUP", "", [](Tmux&, const WorkDir& dir) { Signal(dir, "HUP"); }, "EXIT=129"},
      {"SIGINT", "", [](Tmux&, const WorkDir& dir) { Signal(dir, "INT"); }, "EXIT=130"},
      {"SIGTERM inside a dialog", "",
       [](Tmux& tmux, const WorkDir& dir) {
         tmux.Keys("F7");
         tmux.WaitFor("Search");
         Signal(dir, "TERM");
       },
       "EXIT=143"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir dir;
    LayOutDemo(dir);
    if (*c.settings) dir.Write("darazo3.ini", c.settings);
    Tmux tmux;
    tmux.Start(dir.path(), "stty -g > before.txt; sh -c 'echo $$ > program.pid; exec \"$0\"' " +
                               Binary() + "; status=$?; stty -g > after.txt; (exit $status)");
    if (c.end) {
      tmux.WaitFor("F1-About");
      c.end(tmux, dir);
    }
    const std::string screen = tmux.WaitFor("EXIT=");
    EXPECT_NE(screen.find(c.exit), std::string::npos) << screen;
    ASSERT_FALSE(dir.Read("before.txt").empty());
    EXPECT_EQ(dir.Read("after.txt"), dir.Read("before.txt"));
    EXPECT_EQ(screen.find("F1-About"), std::string::npos) << "the screen is given back";
  }
}

TEST(TerminalMode, AChildThatCrashesHandsTheTerminalBack) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  LayOutDemo(dir);
  dir.Write("crash.sh", "#!/bin/sh\nstty raw -echo\nkill -SEGV $$\n");
  std::filesystem::permissions(dir.path() / "crash.sh", std::filesystem::perms::owner_all);
  dir.Write("darazo3.ini", dir.Read("darazo3.ini") + "COMMAND=/bin/sh\r\nEDITOR=" +
                               (dir.path() / "crash.sh").string() + "\r\n");
  Tmux tmux;
  tmux.Start(dir.path(), "stty -g > before.txt; " + Binary() + "; stty -g > after.txt");
  tmux.WaitFor("F1-About");
  tmux.Keys("F4");
  // Back in the list after the editor died; the keys still work.
  tmux.Keys("Down");
  tmux.WaitFor("│    2 /");
  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to quit?");
  tmux.Keys("y");
  const std::string screen = tmux.WaitFor("EXIT=");
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  EXPECT_EQ(dir.Read("after.txt"), dir.Read("before.txt"));
}

}  // namespace
}  // namespace tarnwick
