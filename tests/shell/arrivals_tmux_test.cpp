// The real program in a real terminal (tmux) while the gateway delivers:
// the new message appears in the shown list by itself, no key pressed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tmux_session.h"
#include "tools/gateway_peers.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

using gateway_test::RunProgram;
using gateway_test::RunResult;

std::string Message(const std::string& subject, const std::string& date) {
  return "From bob@example.net " + date + "\n" +
         "Received: from mx.example.net by mail.example.org; " + date + "\n" +
         "From: Bob Smith <bob@example.net>\n"
         "To: Mia Reader <mia@example.org>\n"
         "Subject: " +
         subject + "\n" + "Date: " + date + "\n\n" + "Text of " + subject + ".\n";
}

TEST(RealTerminal, MailTheGatewayDeliversAppearsWithoutAKey) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\nFROM=Mia Reader <mia@example.org>\r\n");
  std::filesystem::create_directories(dir.path() / "CNM");
  const auto deliver = [&](const std::string& text) {
    const RunResult delivered = RunProgram({TARNWICK_GATEWAY_BINARY, "deliver"}, dir.path(), text);
    ASSERT_EQ(delivered.exitCode, 0) << delivered.err;
  };
  deliver(Message("Minutes of Monday", "Mon, 21 Dec 2026 09:00:00 +0100"));

  Tmux tmux;
  tmux.Start(dir.path(), Binary());
  tmux.WaitFor("Minutes of Monday");
  EXPECT_NE(tmux.Line(1).find("    1 /    1 │"), std::string::npos) << tmux.Line(1);

  // An older message sorts in before the shown one; the cursor stays on
  // the message it was on, now the second.
  deliver(Message("Agenda for Monday", "Sun, 20 Dec 2026 18:00:00 +0100"));
  const std::string screen = tmux.WaitFor("Agenda for Monday", 3);
  EXPECT_NE(screen.find("    2 /    2 │"), std::string::npos) << screen;
  EXPECT_NE(tmux.Line(0).find("┬─ 1 new ─────┐"), std::string::npos) << tmux.Line(0);
  EXPECT_NE(tmux.Line(3).find("Agenda for Monday"), std::string::npos) << tmux.Line(3);
  EXPECT_NE(ColouredLine(tmux.Screen(true), "Minutes of Monday").find("46m"), std::string::npos)
      << "the cursor row, black on cyan";

  // The first key ends the note.
  tmux.Keys("Up");
  tmux.WaitFor("    1 /    2 │");
  EXPECT_EQ(tmux.Line(0).find("new"), std::string::npos) << tmux.Line(0);
  tmux.Quit();
}

}  // namespace
}  // namespace tarnwick
