#include "shell/idle_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "screen/scripted_terminal.h"
#include "shell/list_kinds.h"
#include "shell/main_loop.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

std::string NewMail(const std::string& subject, int day) {
  return "Received: from gw by tarnwick.example; Mon, " + std::to_string(day) +
         " Jan 2026 10:00:00 +0100\r\nFrom: Anna <anna@example.org>\r\nSubject: " + subject +
         "\r\n\r\nBody of " + subject + "\r\n";
}

std::string MailboxMessage(const std::string& subject, int day) {
  return "From anna@example.org Mon Jan " + std::to_string(day) + " 10:00:00 2026\n" +
         "From: Anna <anna@example.org>\nSubject: " + subject + "\nDate: Mon, " +
         std::to_string(day) + " Jan 2026 10:00:00 +0100\n\nBody of " + subject + "\n";
}

// What the screen showed whenever a key was asked for.
struct Shown {
  std::string top;     // row 1, the top frame
  std::string header;  // row 2
  std::string cursorRow;
  long recordReads = 0;
  std::int32_t listCount = 0;
};

class IdleWaitTest : public ::testing::Test {
 protected:
  IdleWaitTest() {
    dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\nEXTERNAL_CHARSET=CWI-2\r\n");
    terminal.onReadKey = [this](const Console& console) {
      Shown now;
      now.top = CwiToUtf8(RowBytes(console, 0));
      now.header = CwiToUtf8(RowBytes(console, 1));
      const int row = 3 + program.view.ListCursor - program.view.ListTop;
      now.cursorRow = CwiToUtf8(RowBytes(console, row));
      now.recordReads = program.store.list.recordReads;
      now.listCount = program.store.list.ListCount;
      shown.push_back(now);
    };
  }

  void Run(FolderKind kind, const char* path) {
    StartUp(program);
    program.TargetPath = path;
    SelectFolderKind(program, kind);
    try {
      RunMainLoop(program);
    } catch (const std::runtime_error&) {
      // The keys ran out: the state is the one after the last key.
    }
  }
  // The gateway's way: written whole under another name, renamed into
  // place; the directory's change dated back so that it counts as settled.
  void Deliver(const std::string& name, const std::string& text) {
    dir.Write("CNM/" + name + ".tmp", text);
    fs::rename(dir.path() / "CNM" / (name + ".tmp"), dir.path() / "CNM" / name);
    Settle("CNM");
  }
  void Settle(const std::string& relative) {
    fs::last_write_time(dir.path() / relative,
                        fs::file_time_type::clock::now() - std::chrono::seconds(10));
  }

  WorkDir dir;
  ScriptedPlatform scripted;
  ScriptedTerminal& terminal = scripted.terminal;
  Program program{scripted.platform};
  std::vector<Shown> shown;
};

TEST_F(IdleWaitTest, NewMailComesInWhileTheKeyboardIsIdleAndTheCursorStaysOnItsMessage) {
  dir.Write("CNM/1000.CNM", NewMail("Tenth", 10));
  dir.Write("CNM/1001.CNM", NewMail("Twentieth", 20));
  dir.Write("CNM/1002.CNM", NewMail("Thirtieth", 30));
  Settle("CNM");
  terminal.Queue({kDown});
  terminal.QueueIdle();  // nothing has changed
  terminal.QueueIdle([&] {
    Deliver("1003.CNM", NewMail("Fifth", 5));
    Deliver("1004.CNM", NewMail("Twenty-fifth", 25));
  });
  terminal.Queue({kDown});
  Run(FolderKind::kNewMail, "CNM\\");

  ASSERT_EQ(shown.size(), 5u);
  EXPECT_NE(shown[1].cursorRow.find("Twentieth"), std::string::npos) << shown[1].cursorRow;
  // The idle second without a change read nothing and drew nothing.
  EXPECT_EQ(shown[2].recordReads, shown[1].recordReads);
  EXPECT_EQ(shown[2].listCount, 3);

  // Both arrivals in the list, in date order, the cursor on the same
  // message (now the third), the top frame counting them.
  const Shown& arrived = shown[3];
  EXPECT_EQ(arrived.listCount, 5);
  EXPECT_NE(arrived.cursorRow.find("Twentieth"), std::string::npos) << arrived.cursorRow;
  EXPECT_EQ(program.view.ListCursor, 3);  // after the last Down
  EXPECT_EQ(arrived.top,
            "┌───0─────────────────────┬───── New mail ────┬──────────────────┬─ 2 new ─────┐");
  EXPECT_NE(arrived.header.find("    3 /    5 │"), std::string::npos) << arrived.header;

  // The next key ends the note.
  EXPECT_EQ(shown[4].top.find("new"), std::string::npos) << shown[4].top;
  EXPECT_NE(shown[4].cursorRow.find("Twenty-fifth"), std::string::npos) << shown[4].cursorRow;
  EXPECT_EQ(terminal.idleWaits, 2);
}

// With a full page the message at the cursor keeps its row: mail sorted in
// above the page does not move what the user is looking at.
TEST_F(IdleWaitTest, OnAFullPageTheCursorMessageKeepsItsRow) {
  for (int day = 2; day <= 26; ++day) {
    dir.Write("CNM/" + std::to_string(1000 + day) + ".CNM",
              NewMail("Day " + std::to_string(day), day));
  }
  Settle("CNM");
  terminal.Queue({kPgDn});
  terminal.QueueIdle([&] { Deliver("1001.CNM", NewMail("Day 1", 1)); });
  Run(FolderKind::kNewMail, "CNM\\");

  ASSERT_EQ(shown.size(), 3u);
  EXPECT_NE(shown[1].cursorRow.find("Day 21"), std::string::npos) << shown[1].cursorRow;
  EXPECT_EQ(program.view.ListCursor, 20);
  EXPECT_EQ(program.view.ListTop, 1);
  EXPECT_NE(shown[2].cursorRow.find("Day 21"), std::string::npos) << shown[2].cursorRow;
}

// Only the list screen looks for new mail: a dialog open while it arrives
// is not disturbed, and the list takes the mail in once it waits again.
TEST_F(IdleWaitTest, ADialogIsNotInterrupted) {
  dir.Write("CNM/1000.CNM", NewMail("Tenth", 10));
  Settle("CNM");
  terminal.Queue({kF7});
  terminal.QueueIdle([&] { Deliver("1001.CNM", NewMail("Fifth", 5)); });
  terminal.Queue({kEscKey});
  terminal.QueueIdle();
  Run(FolderKind::kNewMail, "CNM\\");

  ASSERT_EQ(shown.size(), 5u);  // F7, the dialog's key twice (idle, Esc), the list twice
  EXPECT_EQ(terminal.idleWaits, 1) << "the dialog's wait has no time limit";
  EXPECT_EQ(shown[3].listCount, 1) << "back on the list, before an idle second";
  EXPECT_EQ(shown[4].listCount, 2);
  EXPECT_NE(shown[4].top.find(" 1 new "), std::string::npos) << shown[4].top;
  EXPECT_NE(shown[4].cursorRow.find("Tenth"), std::string::npos) << shown[4].cursorRow;
}

TEST_F(IdleWaitTest, MailAppendedToAMailboxIsAddedTheSameWay) {
  dir.Write("INBOX", MailboxMessage("Tenth", 10) + MailboxMessage("Twentieth", 20));
  Settle("INBOX");
  terminal.Queue({kDown});
  terminal.QueueIdle([&] {
    // Another program appends an older message: it sorts in first.
    dir.Write("INBOX", dir.Read("INBOX") + MailboxMessage("Fifth", 5));
    Settle("INBOX");
  });
  Run(FolderKind::kMailbox, "INBOX");

  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2].listCount, 3);
  EXPECT_EQ(program.view.ListCursor, 2);
  EXPECT_NE(shown[2].cursorRow.find("Twentieth"), std::string::npos) << shown[2].cursorRow;
  EXPECT_NE(shown[2].top.find(" 1 new "), std::string::npos) << shown[2].top;
  EXPECT_EQ(dir.Read("INBOX.IDX").size(), 3 * kIndexRecordSize) << "the index kept beside it";
}

}  // namespace
}  // namespace tarnwick
