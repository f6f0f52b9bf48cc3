// The new-mail list of real-looking messages in a real terminal.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tmux_session.h"

namespace tarnwick {
namespace {

TEST(RealMailTerminal, NewMailListInDateOrderWithEveryLetter) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\n");
  const std::filesystem::path fixtures =
      std::filesystem::path(TARNWICK_SOURCE_DIR) / "tests" / "fixtures" / "realmail" / "newmail";
  std::filesystem::create_directories(dir.path() / "CNM");
  for (const auto& file : std::filesystem::directory_iterator(fixtures)) {
    std::filesystem::copy_file(file.path(), dir.path() / "CNM" / file.path().filename());
  }
  Tmux tmux;
  tmux.Start(dir.path(), Binary());
  tmux.WaitFor("F1-About");
  // Oldest first: the LF file dated by its Date line, then the two dated by
  // their Received fields; the long sender shows its shortened name.
  EXPECT_EQ(tmux.Line(3),
            "│Szabó Éva                │      46│Számla a januári költségekről              │");
  EXPECT_EQ(tmux.Line(4),
            "│Vereinigung der Freunde d│      56│Newsletter Januar 2024                     │");
  EXPECT_EQ(tmux.Line(5),
            "│Peter Nagy               │     143│Re: A könyvtári kölcsönzés határideje ? 202│");
  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to quit?");
  tmux.Keys("y");
  tmux.WaitFor("EXIT=0");
}

}  // namespace
}  // namespace tarnwick
