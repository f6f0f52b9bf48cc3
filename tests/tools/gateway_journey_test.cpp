// A message's whole journey through the reader and the gateway: delivered
// into the new-mail directory, answered with R in the real program under
// tmux, sent by the gateway, and held by the SMTP server.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tmux_session.h"
#include "tools/gateway_peers.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

using namespace gateway_test;

// The stages share one directory and one darazo3.ini, and each stage works on what the one before
// it left there. ASSERT guards the points where going on would be pointless or would index an
// empty vector.
TEST(GatewayJourney, DeliveredMessageIsAnsweredInTheReaderAndSentByTheGateway) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  if (!HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  WorkDir dir;
  // Started before the settings are written, because they need its port and certificate.
  SmtpRecorder smtp(dir.path() / "smtp", "starttls", "me", "smtp-Pa55");
  ASSERT_TRUE(smtp.Start()) << smtp.Log();
  for (const char* sub : {"CNM", "OUT", "VUD"}) fs::create_directories(dir.path() / sub);
  dir.Write("netrc", "machine 127.0.0.1 login me password smtp-Pa55\n");
  // Stands in for an interactive editor: it appends one line to the file named by its argument, so
  // the quoted text already there survives.
  dir.Write("answer.sh", "#!/bin/sh\nprintf 'Yes, Friday suits me.\\n' >> \"$1\"\n");
  chmod((dir.path() / "answer.sh").c_str(), 0755);
  dir.Write("darazo3.ini",
            "NEWMAIL=CNM\\\r\nSMTPMAIL=OUT\\\r\nSENDMAIL=1\r\nFOLDER_DIR=VUD\\\r\n"
            "FROM=Mia Reader <mia@example.org>\r\nEDITOR=./answer.sh\r\n"
            "SMTP_URL=smtp://127.0.0.1:" +
                std::to_string(smtp.port()) + "\r\n" + "NETRC=" + (dir.path() / "netrc").string() +
                "\r\n" + "TLS_CA_FILE=" + smtp.certificate().string() + "\r\n");

  // The message arrives as an MTA hands it to its delivery agent.
  const RunResult delivered =
      RunProgram({TARNWICK_GATEWAY_BINARY, "deliver"}, dir.path(),
                 "From bob@example.net Tue Dec 22 07:40:00 2026\n"
                 "Received: from mx.example.net (mx.example.net [192.0.2.9])\n"
                 "        by mail.example.org with ESMTPS; Tue, 22 Dec 2026 07:40:00 +0100\n"
                 "From: Bob Smith <bob@example.net>\n"
                 "To: Mia Reader <mia@example.org>\n"
                 "Subject: Lunch on Friday?\n"
                 "Date: Tue, 22 Dec 2026 07:39:58 +0100\n"
                 "Message-ID: <lunch.42@example.net>\n"
                 "\n"
                 "Shall we have lunch on Friday?\n");
  ASSERT_EQ(delivered.exitCode, 0) << delivered.err;

  // Declared after dir, so its destructor kills the tmux server before dir is destroyed.
  Tmux tmux;
  tmux.Start(dir.path(), Binary());
  tmux.WaitFor("Lunch on Friday?");
  tmux.Keys("r");
  tmux.WaitFor("From:");
  tmux.Keys("Enter");
  tmux.WaitFor("bob@example.net");
  // Two Enters without a wait between them: the first takes the address, the second leaves Cc
  // empty. The wait for "Bcc:" covers both.
  tmux.Keys("Enter");
  tmux.Keys("Enter");  // no Cc
  tmux.WaitFor("Bcc:");
  tmux.Keys("Enter");
  tmux.WaitFor("Re: Lunch on Friday?");
  tmux.Keys("Enter");
  tmux.WaitFor("Are you sure?");
  tmux.Keys("y");
  tmux.WaitFor("F1-About");
  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to quit?");
  tmux.Keys("y");
  // The shell prints this only after the program has ended, so OUT is not read while the reader
  // could still be writing.
  tmux.WaitFor("EXIT=0");

  std::vector<std::string> outgoing;
  for (const auto& entry : fs::directory_iterator(dir.path() / "OUT")) {
    outgoing.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(outgoing.size(), 1u);
  const std::string written = dir.Read("OUT/" + outgoing[0]);
  // Recipient block ahead of the message: 4 + 17 + 2 = 23 bytes, so the message itself starts at
  // offset 23.
  const std::string envelope = "$$\r\nbob@example.net\r\n\r\n";
  ASSERT_TRUE(written.starts_with(envelope)) << written;

  const RunResult sent = RunProgram({TARNWICK_GATEWAY_BINARY, "send"}, dir.path());
  EXPECT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_EQ(sent.out, "1 sent, 0 kept for retry, 0 failed\n");
  ASSERT_TRUE(smtp.WaitForMessages(1));
  const auto held = smtp.Messages();
  ASSERT_EQ(held.size(), 1u);
  // The block names no sender; the bare address from FROM is expected, without the display name.
  EXPECT_EQ(held[0].sender, "mia@example.org");
  EXPECT_EQ(held[0].recipients, std::vector<std::string>{"bob@example.net"});
  // Byte for byte: the gateway drops the block and changes nothing else.
  EXPECT_EQ(held[0].data, written.substr(envelope.size()));
  // The script ends its line with a bare LF, yet CRLF is expected here. As the data equals the
  // written file, that ending must already be in the file the reader wrote.
  for (const char* text :
       {"Subject: Re: Lunch on Friday?\r\n", "In-Reply-To: <lunch.42@example.net>",
        "> Shall we have lunch on Friday?\r\n", "Yes, Friday suits me.\r\n"}) {
    EXPECT_NE(held[0].data.find(text), std::string::npos) << text << "\n" << held[0].data;
  }
  // A sent file must leave OUT, or the next send would find it again.
  EXPECT_FALSE(fs::exists(dir.path() / "OUT" / outgoing[0]));
}

}  // namespace
}  // namespace tarnwick
