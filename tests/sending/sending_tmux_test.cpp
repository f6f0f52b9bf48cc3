// Replying and composing in the real program on the demo, in a real
// terminal: the editor is a script that appends a line.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tmux_session.h"

namespace tarnwick {
namespace {

const std::string kChecker = std::string(TARNWICK_SOURCE_DIR) + "/tests/sending/peer_check.py";

// The demo with the test editor as its EDITOR.
void LayOutDemoWithEditor(const WorkDir& dir) {
  LayOutDemo(dir);
  dir.Write("testedit.sh", "#!/bin/sh\nprintf 'Thanks, I will be there.\\n' >> \"$1\"\n");
  ::chmod((dir.path() / "testedit.sh").c_str(), 0755);
  dir.Write("darazo3.ini", dir.Read("darazo3.ini") + "EDITOR=./testedit.sh\r\n");
}

// The outgoing files, waiting a while for the first: the gateway's
// directory holds a message only once it is complete.
std::vector<std::string> Outgoing(const WorkDir& dir) {
  std::vector<std::string> names;
  for (int i = 0; i < 100 && names.empty(); ++i) {
    if (i > 0) usleep(100000);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "OUT")) {
      if (entry.path().extension() == ".101") names.push_back(entry.path().filename().string());
    }
  }
  return names;
}

// The program on the demo, its list on the screen.
class SendingInTheTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    LayOutDemoWithEditor(dir);
    tmux.Start(dir.path(), Binary());
    tmux.WaitFor("F1-About");
  }
  WorkDir dir;
  Tmux tmux;
};

TEST_F(SendingInTheTerminal, ReplyQuotesEditsSendsAndMarksTheMessage) {
  // The first message of the list: Bob Smith, "Re: Plans for the weekend".
  tmux.Keys("r");
  tmux.WaitFor("From:");
  tmux.Keys("Enter");
  std::string screen = tmux.WaitFor("bob@example.net");
  tmux.Keys("Enter");
  // Cc and Bcc left empty.
  tmux.Keys("Enter");
  tmux.WaitFor("Bcc:");
  tmux.Keys("Enter");
  screen = tmux.WaitFor("Re: Plans for the weekend");
  tmux.Keys("Enter");
  screen = tmux.WaitFor("Are you sure?");
  EXPECT_NE(screen.find("Date:    "), std::string::npos);
  tmux.Keys("y");
  // The list comes back with the replied mark on the answered message.
  std::string row;
  for (int i = 0; i < 100 && row.find("Re: Plans for the weekend") == std::string::npos; ++i) {
    usleep(100000);
    row = tmux.Line(3);
  }
  EXPECT_NE(row.find("√"), std::string::npos) << row;

  const std::vector<std::string> names = Outgoing(dir);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(std::filesystem::path(names[0]).extension(), ".101");
  const std::string sent = dir.Read("OUT/" + names[0]);
  EXPECT_EQ(sent.substr(0, 23), "$$\r\nbob@example.net\r\n\r\n");
  for (const char* line :
       {"\r\nFrom: Demo User <demo@tarnwick.example>\r\nOrganization: Tarnwick Mail demo\r\n"
        "To: Bob Smith <bob@example.net>\r\nSubject: Re: Plans for the weekend\r\n",
        "\r\nReply-To: demo@tarnwick.example\r\n",
        "\r\nIn-Reply-To: <00000020@tarnwick.example>\r\n"
        "References: <00000020@tarnwick.example>\r\nMIME-Version: 1.0\r\n",
        "> Saturday works for me; I will book the court for ten.\r\n",
        "\r\nThanks, I will be there.\r\n", "\r\nDemo User, Tarnwick Mail demo\r\n"}) {
    EXPECT_NE(sent.find(line), std::string::npos) << line << "\n" << sent;
  }
  const std::string copies = dir.Read("VUD/COPYSELF.VUD");
  EXPECT_NE(copies.find("From: Demo User <demo@tarnwick.example>\nTo: Bob Smith <bob@example.net>\n"
                        "Subject: Re: Plans for the weekend\n"),
            std::string::npos)
      << copies;
  EXPECT_EQ(copies.back(), '\x1A');
  tmux.Quit();
}

TEST_F(SendingInTheTerminal, ComposeWithAnAttachmentFromFiles) {
  tmux.Keys("c");
  tmux.WaitFor("From:");
  tmux.Keys("Enter");
  tmux.WaitFor("To:");
  tmux.Keys("anna Enter");  // an alias
  tmux.Keys("Enter");
  tmux.WaitFor("Bcc:");
  tmux.Keys("Enter");
  tmux.WaitFor("Subject:");
  tmux.Keys("Minutes Enter");
  tmux.WaitFor("Are you sure?");
  tmux.Keys("a");
  tmux.WaitFor("Filename/filemask:");
  tmux.Keys("Enter");
  tmux.WaitFor("README.TXT");
  tmux.Keys("Enter");
  tmux.WaitFor("ASCII quoted");
  tmux.Keys("b");
  std::string screen = tmux.WaitFor("Attacs:  FILES\\README.TXT");
  EXPECT_NE(screen.find("Anna Kovacs <anna@example.org>"), std::string::npos) << screen;
  tmux.Keys("y");
  tmux.WaitFor("F1-About");
  const std::vector<std::string> names = Outgoing(dir);
  ASSERT_EQ(names.size(), 1u);
  const std::string message = (dir.path() / "OUT" / names[0]).string();
  EXPECT_NE(dir.Read("OUT/" + names[0]).find("Content-Type: multipart/mixed"), std::string::npos);

  if (access("/usr/bin/python3", X_OK) == 0 && access("/usr/bin/munpack", X_OK) == 0) {
    const std::string output = Output("/usr/bin/python3 " + Quote(kChecker) + " " + Quote(message) +
                                      " dollar --subject Minutes" +
                                      " --from 'Demo User <demo@tarnwick.example>' --attach " +
                                      Quote((dir.path() / "FILES" / "README.TXT").string()) +
                                      " --munpack README.TXT" + " 2>&1; echo EXIT=$?");
    EXPECT_NE(output.find("EXIT=0"), std::string::npos) << output;
  }
  tmux.Quit();
}

}  // namespace
}  // namespace tarnwick
