// Window resizes while a dialog or the folder picker waits for a key: the
// screen is drawn again whole, at the new size and back at the old.

#include <gtest/gtest.h>

#include <string>

#include "tmux_session.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

TEST(Resize, DialogsAndThePickerAreDrawnAgain) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  struct {
    const char* what;
    const char* keys;
    const char* shown;  // a text of the dialog that must stay on screen
  } cases[] = {
      {"the search dialog", "F7", "Search for string:"},
      {"the folder picker", "F10", "Mailing-list archive"},
      {"the quit question", "Escape", "Do you want to quit?"},
      {"the address book list", "F3", "FRIENDS.ADR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir dir;
    LayOutDemo(dir);
    Tmux tmux;
    tmux.Start(dir.path(), Binary());
    tmux.WaitFor("F1-About");
    tmux.Keys(c.keys);
    const std::string before = tmux.WaitFor(c.shown);
    // Smaller, larger, then back: each time the whole screen comes again.
    for (const char* size : {"-x 60 -y 15", "-x 120 -y 40", "-x 80 -y 25"}) {
      tmux.Resize(size);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    std::string after;
    for (int i = 0; i < 40 && after != before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      after = tmux.Screen();
    }
    EXPECT_EQ(after, before) << "the 80 x 25 screen is the one before the resizes";
    tmux.Keys("Escape");  // the dialog still takes its keys
    tmux.WaitFor("F1-About");
  }
}

}  // namespace
}  // namespace tarnwick
