// The gateway against servers that answer what no honest server does: what
// they send must never become a command, a path or an escape sequence on
// the user's terminal.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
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

  RunResult Fetch(const std::string& mode, const std::string& scheme) {
    server.emplace(dir.path() / ("server-" + mode));
    EXPECT_TRUE(server->Start(mode)) << server->Log();
    std::string settings;
    for (const std::string& line :
         {std::string("NEWMAIL=CNM\\"),
          "FETCH_URL=" + scheme + "://127.0.0.1:" + std::to_string(server->port()) +
              (scheme == "imaps" ? "/INBOX" : ""),
          std::string("MAIL_USER=anna"), "NETRC=" + (dir.path() / "netrc").string(),
          "TLS_CA_FILE=" + server->certificate().string()}) {
      settings += line + "\r\n";
    }
    dir.Write("darazo3.ini", settings);
    return RunProgram({TARNWICK_GATEWAY_BINARY, "fetch"}, dir.path());
  }

  bool NothingStored() const { return fs::is_empty(dir.path() / "CNM"); }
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

TEST(VisibleText, ControlCharactersBecomeVisible) {
  EXPECT_EQ(VisibleText("NO \x1b]0;OWNED\x07\x1b[2J done\x7f\tx"), "NO ^[]0;OWNED^G^[[2J done^?\tx");
  EXPECT_EQ(VisibleText("plain \xC3\xA1 text"), "plain \xC3\xA1 text");
}

}  // namespace
}  // namespace tarnwick
