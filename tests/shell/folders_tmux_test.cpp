// The folder picker, filing and the address books in the real program, in
// a real terminal, on the demo mail directory.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tmux_session.h"

namespace tarnwick {
namespace {

std::uintmax_t FileSize(const WorkDir& dir, const std::string& relative) {
  return std::filesystem::file_size(dir.path() / relative);
}

class DemoFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    StartOnDemo(dir, tmux);
  }
  // Waits until the screen no longer shows the text (a dialog has closed).
  void WaitGone(const std::string& text) {
    for (int i = 0; i < 400 && tmux.Screen().find(text) != std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(tmux.Screen().find(text), std::string::npos) << "still shown: " << text;
  }

  WorkDir dir;
  Tmux tmux;
};

// The picker's rows on the demo: 0 new mail, 1 outbox, 2 to 5 the folders of
// OLDMAIL, 6 COPYSELF, 7 FAMILY, 8 MAIN, 9 WORK, 10 the mailbox.
TEST_F(DemoFolders, F10ListsTheFoldersWithTheirNamesAndOpensOne) {
  tmux.Keys("F10");
  const std::string screen = tmux.WaitFor("--UNIX--");
  for (const char* row :
       {"--CNM-Mail-- New mail", "--SMTPMAIL-- Outbox: mail waiting for the gateway",
        "DUPES.VUD    Fetched twice", "COPYSELF.VUD Copies of sent mail", "FAMILY.VUD   Family",
        "MAIN.VUD     Main folder", "WORK.VUD     Work projects",
        "--UNIX--     Mailing-list archive"}) {
    EXPECT_NE(screen.find(row), std::string::npos) << row << "\n" << screen;
  }
  tmux.Keys(Repeat("Down ", 9) + "Enter");
  tmux.WaitFor("Project plan for Q1");
  EXPECT_NE(tmux.Line(1).find("    1 /    3 │"), std::string::npos) << tmux.Line(1);

  // The mailbox too; M in the picker picks MAIN.VUD at once.
  tmux.Keys("F10");
  tmux.WaitFor("--UNIX--");
  tmux.Keys("End Enter");
  tmux.WaitFor("[terminal-users] Weekly digest 4");
  tmux.Keys("F10");
  tmux.WaitFor("--UNIX--");
  tmux.Keys("m");
  tmux.WaitFor("Kept message 3");
  tmux.Quit();
}

TEST_F(DemoFolders, F6MovesANewMailMessageIntoAFolder) {
  tmux.PickList(9, "    1 /    3 │");  // builds the folder's index: three records
  ASSERT_EQ(FileSize(dir, "VUD/WORK.IDX"), 3u * 294u);
  tmux.PickList(0, "    1 /   29 │");
  // The oldest new mail, at the cursor.
  ASSERT_TRUE(dir.Exists("CNM/00000020.CNM"));

  tmux.Keys("F6");
  tmux.WaitFor("WORK.VUD");
  tmux.Keys(Repeat("Down ", 9) + "Enter");
  tmux.WaitFor("Are you sure?");
  tmux.Keys("y");
  tmux.WaitFor("┌───1──");  // one message marked deleted
  EXPECT_FALSE(dir.Exists("CNM/00000020.CNM"));
  // The index grew by the one record: no rebuild is needed.
  EXPECT_EQ(FileSize(dir, "VUD/WORK.IDX"), 4u * 294u);

  tmux.PickList(9, "    1 /    4 │");
  const std::string screen = tmux.WaitFor("Re: Plans for the weekend");
  EXPECT_NE(screen.find("Project plan for Q1"), std::string::npos) << screen;
  tmux.Quit();
}

TEST_F(DemoFolders, F9MakesAFolderThatF10Lists) {
  tmux.Keys("F9");
  tmux.WaitFor("Folder file:");
  tmux.Keys("travel Enter");
  tmux.WaitFor("Folder name:");
  tmux.Keys("'Summer trips' Enter");
  WaitGone("Folder name:");
  ASSERT_TRUE(dir.Exists("VUD/travel.vud"));
  EXPECT_EQ(FileSize(dir, "VUD/travel.vud"), 128u);

  tmux.Keys("F10");
  const std::string screen = tmux.WaitFor("TRAVEL.VUD");
  EXPECT_NE(screen.find("TRAVEL.VUD   Summer trips"), std::string::npos) << screen;
  tmux.Keys(Repeat("Down ", 10) + "Enter");  // travel.vud, after WORK.VUD in name order
  tmux.WaitFor("    1 /    0 │");            // the new folder's empty list

  // The same name again asks before it overwrites; N keeps the folder.
  tmux.Keys("F9");
  tmux.WaitFor("Folder file:");
  tmux.Keys("travel Enter");
  tmux.WaitFor("Folder name:");
  tmux.Keys("Enter");
  tmux.WaitFor("Overwrite?");
  tmux.Keys("n");
  WaitGone("Overwrite?");
  EXPECT_EQ(dir.Read("VUD/travel.vud").substr(0, 12), "Summer trips");
  tmux.Quit();
}

TEST_F(DemoFolders, F3ListsTheBooksAndInsertAddsAnAddress) {
  tmux.Keys("F3");
  std::string screen = tmux.WaitFor("WORK.ADR");
  EXPECT_NE(screen.find("FRIENDS.ADR"), std::string::npos) << screen;
  tmux.Keys("End Enter");
  screen = tmux.WaitFor("Carol White <carol@example.com>");
  EXPECT_EQ(screen.find("Colleagues"), std::string::npos) << "a comment is offered";

  // Insert: "New address:" starts with the sender of the message at the cursor.
  tmux.Keys("Insert");
  tmux.WaitFor("New address:");
  tmux.WaitFor("Bob Smith <bob@example.net>");
  tmux.Keys("Enter");
  WaitGone("New address:");
  EXPECT_NE(dir.Read("ADDRBOOK/WORK.ADR").find("\r\nBob Smith <bob@example.net>\r\n"),
            std::string::npos);

  // The book offers it the next time.
  tmux.Keys("F3");
  tmux.WaitFor("WORK.ADR");
  tmux.Keys("End Enter");
  tmux.WaitFor("Bob Smith <bob@example.net>");
  tmux.Keys("Escape");
  tmux.WaitFor("FRIENDS.ADR");
  tmux.Keys("Escape");
  tmux.WaitFor("F1-About");
  tmux.Quit();
}

TEST_F(DemoFolders, F3InAnInputDialogPutsThePickedAddressIntoTheLine) {
  tmux.Keys("F7");
  tmux.WaitFor("Search for string:");
  tmux.Keys("F3");
  tmux.WaitFor("SELF.ADR");
  tmux.Keys("End Enter");
  tmux.WaitFor("Peter Nagy <peter@example.com>");
  tmux.Keys("Down Enter");
  tmux.WaitFor("Search for string:");
  const std::string screen = tmux.WaitFor("Carol White <carol@example.com>");
  // The address stands in the dialog's edit line, below the prompt.
  const std::size_t prompt = screen.find("Search for string:");
  const std::size_t address = screen.find("Carol White <carol@example.com>");
  EXPECT_LT(prompt, address);
  tmux.Keys("Enter");
  tmux.WaitFor("F1-About");
  tmux.Quit();
}

// A folders.ini line may name the user's own mailbox by a Linux path from
// the home directory; it is listed and opened where it is.
TEST(RealTerminalFolders, AMailboxInTheHomeDirectoryOpensFromF10) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  LayOutDemo(dir);
  dir.Write("home/mbox",
            "From anna@example.org Mon Jan 12 10:20:30 2026\n"
            "From: Anna Kovacs <anna@example.org>\nSubject: Kept in my own mbox\n"
            "Date: Mon, 12 Jan 2026 10:20:30 +0100\n\nHello\n");
  dir.Write("folders.ini", "0 CNM\\ New mail\r\n3 ~/mbox My own mailbox\r\n");
  Tmux tmux;
  tmux.Start(dir.path(), "HOME=" + Quote((dir.path() / "home").string()) + " " + Binary());
  tmux.WaitFor("F1-About");
  tmux.Keys("F10");
  tmux.WaitFor("--UNIX--     My own mailbox");
  tmux.Keys("Down Enter");
  tmux.WaitFor("Kept in my own mbox");
  EXPECT_TRUE(dir.Exists("home/mbox.IDX"));
  tmux.Quit();
}

}  // namespace
}  // namespace tarnwick
