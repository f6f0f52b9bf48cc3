// The gateway against servers that answer what no honest server does: what
// they send must never become a command, a path or an escape sequence on
// the user's terminal.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gateway/message_text.h"
#include "tools/gateway_peers.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

using namespace gateway;
using namespace gateway_test;

class HostileServerTest : public ::testing::Test {
 protected:
  WorkDir dir;
  std::optional<HostileServer> server;

  void SetUp() override {
    if (!Installed("/usr/bin/python3") || !Installed("/usr/bin/openssl")) {
      GTEST_SKIP() << "python3 and openssl are needed";
    }
    fs::create_directories(dir.path() / "CNM");
    dir.Write("netrc", "machine 127.0.0.1 login anna password s3cret-Pa55\n");
    chmod((dir.path() / "netrc").c_str(), 0600);
  }

  // Starts the server in the mode and writes the settings that fetch from it.
  void Serve(const std::string& mode, const std::string& scheme,
             const std::vector<std::string>& more = {}) {
    server.emplace(dir.path() / ("server-" + mode));
    EXPECT_TRUE(server->Start(mode)) << server->Log();
    std::vector<std::string> lines = {"NEWMAIL=CNM\\",
                                      "FETCH_URL=" + scheme +
                                          "://127.0.0.1:" + std::to_string(server->port()) +
                                          (scheme == "imaps" ? "/INBOX" : ""),
                                      "MAIL_USER=anna", "NETRC=" + (dir.path() / "netrc").string(),
                                      "TLS_CA_FILE=" + server->certificate().string()};
    lines.insert(lines.end(), more.begin(), more.end());
    std::string settings;
    for (const std::string& line : lines) settings += line + "\r\n";
    dir.Write("darazo3.ini", settings);
  }

  RunResult Fetch(const std::string& mode, const std::string& scheme,
                  const std::vector<std::string>& more = {},
                  const std::map<std::string, std::string>& env = {}) {
    Serve(mode, scheme, more);
    return RunProgram({TARNWICK_GATEWAY_BINARY, "fetch"}, dir.path(), "", env);
  }

  bool NothingStored() const { return fs::is_empty(dir.path() / "CNM"); }
  // The files of the new-mail directory, hidden ones (a half message) too.
  std::size_t FilesInNewMail() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir.path() / "CNM"), fs::directory_iterator()));
  }
};

// A UID is a number: a range or a path in the server's answer is refused
// as the server's fault before any command uses it.
TEST_F(HostileServerTest, WordsThatAreNoUidsOrMessageNumbersReachNoCommand) {
  const struct {
    const char* mode;
    const char* scheme;
    const char* word;
  } cases[] = {
      {"uid-star", "imaps", "1:*"},
      {"uid-path", "imaps", "../../../etc/passwd"},
      {"uidl-path", "pop3s", "x/../../y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const RunResult result = Fetch(c.mode, c.scheme);
    EXPECT_EQ(result.exitCode, 75) << result.err;
    EXPECT_NE(result.err.find(std::string("\"") + c.word + "\", which is no"), std::string::npos)
        << result.err;
    const std::string log = server->Log();
    EXPECT_NE(log.find("C: "), std::string::npos) << log;
    // The word was never sent back: no STORE, FETCH, RETR or URL path with it.
    for (const char* line : {"STORE", "UID FETCH", "RETR", "DELE"}) {
      EXPECT_EQ(log.find(line), std::string::npos) << log;
    }
    EXPECT_EQ(log.find(std::string("C: ") + "LIST"), std::string::npos) << log;
    EXPECT_EQ(log.find(c.word), std::string::npos) << "sent back: " << log;
    EXPECT_TRUE(NothingStored());
  }
}

// A message larger than MAX_MESSAGE_MB is refused by its announced size
// before it is fetched, or, when the server's size lies, as soon as more
// has come: nothing of it is kept or marked, it is named with its size,
// the fetch goes on with the next message and ends with 65.
TEST_F(HostileServerTest, MessagesOverTheLimitAreRefusedAndLeftOnTheServer) {
  const struct {
    const char* mode;
    const char* scheme;
    std::vector<std::string> named;  // in the errors
    const char* notSent;             // a command for the message refused by its size
    const char* marked;              // the one command that marks or records
  } cases[] = {
      {"endless-retr", "pop3s", {"message 1: more than 1048576 bytes came"}, nullptr, nullptr},
      {"big-literal",
       "imaps",
       {"UID 7: more than 1048576 bytes came", "UID 8: 3145728 bytes"},
       "UID FETCH 8 BODY",
       "UID STORE 9 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove_all(dir.path() / "CNM");
    fs::create_directories(dir.path() / "CNM");
    const RunResult result = Fetch(c.mode, c.scheme, {"MAX_MESSAGE_MB=1"});
    EXPECT_EQ(result.exitCode, 65) << result.err;
    EXPECT_EQ(result.out, "1 fetched\n") << result.err;
    for (const std::string& named : c.named) {
      EXPECT_NE(result.err.find(named + ", larger than MAX_MESSAGE_MB=1; left on the server"),
                std::string::npos)
          << result.err;
    }
    EXPECT_EQ(FilesInNewMail(), 1u) << "only the small message, and no half file";
    const std::string log = server->Log();
    if (c.notSent != nullptr) {
      EXPECT_EQ(log.find(c.notSent), std::string::npos) << log;
    }
    if (c.marked != nullptr) {
      EXPECT_NE(log.find(c.marked), std::string::npos) << log;
      EXPECT_EQ(log.find("UID STORE 7"), std::string::npos) << log;
      EXPECT_EQ(log.find("UID STORE 8"), std::string::npos) << log;
    } else {
      // Only the small message is remembered; nothing is deleted.
      EXPECT_EQ(dir.Read("POP3SEEN.LST"), "name-2\n");
      EXPECT_EQ(log.find("DELE"), std::string::npos) << log;
    }
  }
}

// However much a server sends, the gateway holds no more of it than its
// buffers: a message of 40 MB grows it by less than a quarter of that over
// a fetch of a small one.
TEST_F(HostileServerTest, MemoryStaysBoundedWhateverTheServerSends) {
  // AddressSanitizer keeps freed memory aside (its quarantine), which
  // would count the buffers of the TLS library over and over.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::map<std::string, std::string> env = {
      {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0"}};
  const RunResult small = Fetch("big-literal", "imaps", {"MAX_MESSAGE_MB=1"}, env);
  ASSERT_EQ(small.exitCode, 65) << small.err;
  const RunResult big = Fetch("endless-retr", "pop3s", {"MAX_MESSAGE_MB=40"}, env);
  ASSERT_EQ(big.exitCode, 65) << big.err;
  EXPECT_NE(big.err.find("more than 41943040 bytes came"), std::string::npos) << big.err;
  EXPECT_LT(big.peakKilobytes - small.peakKilobytes, 10 * 1024)
      << "peak " << big.peakKilobytes << " kB against " << small.peakKilobytes << " kB";
}

// A server that trickles its answer is cut at FETCH_TIMEOUT, with nothing
// kept and the message left unmarked for the next run.
TEST_F(HostileServerTest, ASlowServerIsCutAtTheFetchTimeout) {
  const RunResult result = Fetch("slow", "imaps", {"FETCH_TIMEOUT=3"});
  EXPECT_EQ(result.exitCode, 75) << result.err;
  EXPECT_NE(result.err.find("UID 7: not done in 3 seconds (FETCH_TIMEOUT)"), std::string::npos)
      << result.err;
  EXPECT_LT(result.seconds, 15);
  EXPECT_EQ(FilesInNewMail(), 0u);
  EXPECT_EQ(server->Log().find("UID STORE"), std::string::npos) << server->Log();
}

// watch sends in every round, however long a slow server holds up the
// fetch (at most FETCH_TIMEOUT), and SIGTERM ends it within a few seconds,
// the message in hand left on the server.
TEST_F(HostileServerTest, WatchSendsPastAStuckFetchAndStopsAtOnceOnSigterm) {
  if (!HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  SmtpRecorder smtp(dir.path() / "smtp", "plain", "anna", "s3cret-Pa55");
  ASSERT_TRUE(smtp.Start()) << smtp.Log();
  fs::create_directories(dir.path() / "OUT");
  Serve("slow", "imaps",
        {"SMTPMAIL=OUT\\", "FROM=anna@example.hu", "FETCH_TIMEOUT=4",
         "SMTP_URL=smtp://127.0.0.1:" + std::to_string(smtp.port())});
  Child watch;
  watch.Start({TARNWICK_GATEWAY_BINARY, "--dir", dir.path().string(), "watch", "--interval", "1"},
              dir.path() / "watch.log");
  // Written while the first round's fetch is stuck.
  for (int i = 0; i < 500 && server->Log().find("BODY[]") == std::string::npos; ++i) {
    usleep(20000);
  }
  ASSERT_NE(server->Log().find("BODY[]"), std::string::npos) << server->Log();
  dir.Write("OUT/.writing",
            "$$\r\nbela@example.org\r\n\r\n"
            "From: anna@example.hu\r\nTo: bela@example.org\r\n"
            "Subject: past a stuck fetch\r\n\r\nbody\r\n");
  fs::rename(dir.path() / "OUT/.writing", dir.path() / "OUT/12345678.101");
  EXPECT_TRUE(smtp.WaitForMessages(1, 30)) << dir.Read("watch.log") << smtp.Log();
  const auto stopped = std::chrono::steady_clock::now();
  watch.Signal(SIGTERM);
  EXPECT_EQ(watch.Wait(20), 0) << dir.Read("watch.log");
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(4));
  EXPECT_NE(dir.Read("watch.log").find("stopped; what was not fetched whole stays on the server"),
            std::string::npos)
      << dir.Read("watch.log");
  EXPECT_EQ(FilesInNewMail(), 0u);
  EXPECT_EQ(server->Log().find("UID STORE"), std::string::npos) << server->Log();
}

// A server's reply full of escape sequences (a clipboard write, a title,
// a screen clear) reaches the terminal and the answer file only with its
// control characters made visible.
TEST_F(HostileServerTest, EscapesInServerRepliesNeverReachTheTerminalOrAnswerFiles) {
  const RunResult imap = Fetch("escapes", "imaps");
  EXPECT_EQ(imap.exitCode, 75) << imap.err;
  EXPECT_NE(imap.err.find("^[]52;c;SGVsbG8=^G^[]0;OWNED-BY-SERVER^G^[[2J"), std::string::npos)
      << imap.err;
  EXPECT_EQ(imap.err.find('\x1b'), std::string::npos);

  if (!HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  SmtpRecorder smtp(dir.path() / "smtp", "plain", "anna", "s3cret-Pa55");
  ASSERT_TRUE(smtp.Start()) << smtp.Log();
  dir.Write("darazo3.ini", "SMTPMAIL=OUT\\\r\nFROM=anna@example.hu\r\nSMTP_URL=smtp://127.0.0.1:" +
                               std::to_string(smtp.port()) +
                               "\r\nNETRC=" + (dir.path() / "netrc").string() + "\r\n");
  dir.Write("OUT/12345678.101",
            "$$\r\nescapes@example.org\r\n\r\n"
            "From: anna@example.hu\r\nTo: escapes@example.org\r\n"
            "Subject: s\r\n\r\nbody\r\n");
  const RunResult send = RunProgram({TARNWICK_GATEWAY_BINARY, "send"}, dir.path());
  EXPECT_EQ(send.exitCode, 65) << send.err;
  const std::string answer = dir.Read("OUT/failed/12345678.101.answer");
  for (const std::string& text : {send.err, answer}) {
    EXPECT_NE(text.find("550 5.1.1 ^[]52;c;SGVsbG8=^G^[]0;OWNED-BY-SERVER^G^[[2J no such user"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
  }
}

TEST(VisibleText, ControlCharactersBecomeVisible) {
  EXPECT_EQ(VisibleText("NO \x1b]0;OWNED\x07\x1b[2J done\x7f\tx"),
            "NO ^[]0;OWNED^G^[[2J done^?\tx");
  EXPECT_EQ(VisibleText("plain \xC3\xA1 text"), "plain \xC3\xA1 text");
  // C1 controls, in UTF-8 and as single bytes; the same bytes inside a
  // UTF-8 character ("\xC4\x9B", "\xE2\x80\x9C") stay.
  EXPECT_EQ(VisibleText("\xC2\x9B"
                        "2J \x9D"
                        "0;x\x9C \xC4\x9B \xE2\x80\x9C\xC2\xA0\xC2"),
            "M-^[2J M-^]0;xM-^\\ \xC4\x9B \xE2\x80\x9C\xC2\xA0\xC2");
}

}  // namespace
}  // namespace tarnwick
