// The mail gateway against real peers: messages delivered, imported and
// fetched (from dovecot) must list in the reader as they should; messages
// sent (to an aiosmtpd server or a sendmail program) must arrive byte for
// byte with the right envelope, and stay or move aside as their answers say.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/config.h"
#include "gateway/fetch.h"
#include "gateway/import.h"
#include "gateway/message_text.h"
#include "gateway/outgoing.h"
#include "gateway/server_link.h"
#include "screen/scripted_terminal.h"
#include "store/newmail.h"
#include "store/notices.h"
#include "tools/gateway_peers.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

using namespace gateway;
using namespace gateway_test;

std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string Lf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A message as a mail server passes it on: a Received chain, folded fields,
// a multipart body.
std::string RealMessage(const std::string& subject, const std::string& id) {
  return Lf({"Return-Path: <kiss.anna@example.hu>",
             "Received: from mx.example.hu (mx.example.hu [192.0.2.7])",
             "        by mail.example.org (8.17.1/8.17.1) with ESMTPS id 4F1A2B3C",
             "        for <bela@example.org>; Tue, 22 Dec 2026 06:10:00 +0100 (CET)",
             "From: =?ISO-8859-2?Q?Kiss_Anna?= <kiss.anna@example.hu>", "To: bela@example.org",
             "Subject: " + subject, "Date: Tue, 22 Dec 2026 06:09:58 +0100",
             "Message-ID: <" + id + "@example.hu>", "MIME-Version: 1.0",
             "Content-Type: multipart/mixed;", "\tboundary=\"b1\"", "", "--b1",
             "Content-Type: text/plain; charset=ISO-8859-2", "", "Szia Bela,",
             "From the start: a line a mbox writer would quote.", "--b1--"});
}

// The records of the new-mail list, built by the reader's own code, in
// file name order.
std::vector<IndexRecord> ListedNewMail(const std::string& directory = "CNM\\") {
  ScriptedPlatform scripted;
  SilentNotices notices;
  Store store;
  store.shown.CurrentKind = FolderKind::kNewMail;
  store.shown.CurrentPath = directory;
  store.shown.DirExtension = "CNM";
  BuildDirectoryList(scripted.platform, notices, store, "$$MAIL$$.TMP");
  std::vector<IndexRecord> records;
  SeekRecordNumber(store.list, 0);
  for (std::int32_t i = 0; i < store.list.ListCount; ++i) records.push_back(ReadRecord(store.list));
  CloseList(store.list);
  std::sort(records.begin(), records.end(), [](const IndexRecord& a, const IndexRecord& b) {
    return a.fileName.str() < b.fileName.str();
  });
  return records;
}

std::vector<std::string> Subjects(const std::vector<IndexRecord>& records) {
  std::vector<std::string> subjects;
  for (const IndexRecord& record : records) subjects.push_back(record.subject.str());
  std::sort(subjects.begin(), subjects.end());
  return subjects;
}

// Every file of the directory (hidden ones too), by name.
std::set<std::string> FilesIn(const fs::path& directory) {
  std::set<std::string> names;
  if (!fs::exists(directory)) return names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class GatewayTest : public ::testing::Test {
 protected:
  WorkDir dir;

  GatewayTest() { fs::create_directories(dir.path() / "CNM"); }

  void Settings(const std::vector<std::string>& lines) { dir.Write("darazo3.ini", Crlf(lines)); }

  RunResult Gateway(const std::vector<std::string>& args, const std::string& input = "",
                    const std::map<std::string, std::string>& env = {},
                    rlim_t fileSizeLimit = RLIM_INFINITY) {
    std::vector<std::string> argv = {TARNWICK_GATEWAY_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, dir.path(), input, env, fileSizeLimit);
  }
};

// --- Text forms --------------------------------------------------------------

TEST(GatewayText, NewMailTextHasCrLfLinesAndNoTransportLine) {
  struct Case {
    std::string raw;
    std::optional<std::string> text;
  } cases[] = {
      {"From: a@b\nSubject: x\n\nbody\n", "From: a@b\r\nSubject: x\r\n\r\nbody\r\n"},
      {"From: a@b\r\n\r\nbody\r\n", "From: a@b\r\n\r\nbody\r\n"},
      // The transport's "From " line goes; a body line "From " stays.
      {"From anna@x Tue Dec 22 06:00:00 2026\nFrom: a@b\n\nFrom here on\n",
       "From: a@b\r\n\r\nFrom here on\r\n"},
      {"X-Empty:\n\nlast line without an end", "X-Empty:\r\n\r\nlast line without an end\r\n"},
      {"Subject: x\r\r\nTo: y\r\n\r\nbody\r\n", "Subject: x\r\nTo: y\r\n\r\nbody\r\n"},
      {"\nbody without a header\n", std::nullopt},
      {"Just some text\n", std::nullopt},
      {"From anna@x Tue Dec 22 06:00:00 2026\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToNewMailText(c.raw), c.text) << c.raw;
    // Byte by byte, as a transfer may hand it over, it comes out the same.
    NewMailTextStream stream;
    std::string text;
    for (const char byte : c.raw) stream.Add(std::string_view(&byte, 1), text);
    const bool isMessage = stream.Finish(text);
    EXPECT_EQ(isMessage, c.text.has_value()) << c.raw;
    if (isMessage) {
      EXPECT_EQ(text, *c.text) << c.raw;
    }
  }
}

TEST(GatewayText, EnvelopeFilesGiveSenderRecipientsAndTheMessageAfterThem) {
  const std::string message = Crlf({"From: Anna <anna@x.hu>", "Subject: s", "", "", "body", ""});
  auto dollar = ParseEnvelopeFile(Crlf({"$$", "b@y.hu", "c@z.hu", ""}) + message, false);
  ASSERT_TRUE(dollar) << dollar.status().reason;
  EXPECT_EQ(dollar->envelope.sender, "");
  EXPECT_EQ(dollar->envelope.recipients, (std::vector<std::string>{"b@y.hu", "c@z.hu"}));
  EXPECT_EQ(dollar->message, message);
  auto msg = ParseEnvelopeFile(Crlf({"$$ anna@x.hu", "T b@y.hu", ""}) + message, true);
  ASSERT_TRUE(msg) << msg.status().reason;
  EXPECT_EQ(msg->envelope.sender, "anna@x.hu");
  EXPECT_EQ(msg->envelope.recipients, (std::vector<std::string>{"b@y.hu"}));
  EXPECT_EQ(msg->message, message);

  struct Bad {
    std::string text;
    bool msgForm;
  } bad[] = {
      {Crlf({"$$ anna@x.hu", "b@y.hu", ""}) + message, false},  // a .msg envelope as .101
      {Crlf({"$$", "b@y.hu", ""}) + message, true},             // a .101 envelope as .msg
      {Crlf({"$$ anna@x.hu", "b@y.hu", ""}) + message, true},   // recipient without "T "
      {Crlf({"$$", ""}) + message, false},                      // nobody to send to
      {Crlf({"$$", "b@y.hu"}), false},                          // cut off in the envelope
  };
  for (const Bad& b : bad) {
    const auto refused = ParseEnvelopeFile(b.text, b.msgForm);
    EXPECT_FALSE(refused) << b.text;
    EXPECT_FALSE(refused.status().reason.empty());
  }
}

TEST(GatewayText, OutboxSplitsAtFromDashLinesFollowedByAFromField) {
  const std::string first =
      Crlf({"From: Anna <anna@x.hu>", "To: \"Kiss, Bela\" <bela@y.hu>",
            "Cc: c@z.hu, Dora <dora@z.hu>", "", "", "From - not a new one", "body", ""});
  const std::string second = Crlf({"From: anna@x.hu", "To: e@w.hu", "", "", "x", ""});
  const std::string text = "From - Tue, 22 Dec 2026 07:00:00\r\n" + first +
                           "From - Tue, 22 Dec 2026 07:01:00\r\n" + second;
  const std::vector<OutboxEntry> entries = SplitOutbox(text);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].parsed.message, first);
  EXPECT_EQ(entries[0].parsed.envelope.recipients,
            (std::vector<std::string>{"bela@y.hu", "c@z.hu", "dora@z.hu"}));
  EXPECT_EQ(entries[1].parsed.message, second);
  EXPECT_EQ(entries[0].Text() + entries[1].Text(), text);

  // The mailbox quoting of body lines is taken off what is sent, kept in
  // what is written back.
  const std::string quoted = "From - Tue, 22 Dec 2026 07:02:00\r\n" +
                             Crlf({"From: a@x.hu", "To: b@y.hu", "", "", ">From my side, yes.",
                                   ">>From twice", "> From a reply", ""});
  const std::vector<OutboxEntry> unquoted = SplitOutbox(quoted);
  ASSERT_EQ(unquoted.size(), 1u);
  EXPECT_EQ(unquoted[0].parsed.message,
            Crlf({"From: a@x.hu", "To: b@y.hu", "", "", "From my side, yes.", ">From twice",
                  "> From a reply", ""}));
  EXPECT_EQ(unquoted[0].Text(), quoted);

  const std::vector<OutboxEntry> junk = SplitOutbox("stray text\r\n" + text);
  ASSERT_EQ(junk.size(), 3u);
  EXPECT_FALSE(junk[0].isMessage);

  // The blind copies (a folded Bcc field) reach the envelope and are taken
  // out of what is sent; a "Bcc:" line of the body stays.
  const std::string blind = "From - Tue, 22 Dec 2026 07:03:00\r\n" +
                            Crlf({"From: a@x.hu", "To: b@y.hu", "Bcc: c@z.hu,", " d@z.hu",
                                  "Subject: s", "", "Bcc: e@z.hu", ""});
  const std::vector<OutboxEntry> hidden = SplitOutbox(blind);
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].parsed.envelope.recipients,
            (std::vector<std::string>{"b@y.hu", "c@z.hu", "d@z.hu"}));
  EXPECT_EQ(hidden[0].parsed.message,
            Crlf({"From: a@x.hu", "To: b@y.hu", "Subject: s", "", "Bcc: e@z.hu", ""}));
  EXPECT_EQ(hidden[0].Text(), blind);
}

TEST(GatewayText, MboxMessagesBeginAtFromLinesAfterAnEmptyLine) {
  const std::string mbox =
      Lf({"From a@x Tue Dec 22 06:00:00 2026", "Subject: one", "", ">From the quoted line",
          ">>From twice quoted", "From not a separator (no empty line before it)", "",
          "From b@x Tue Dec 22 06:01:00 2026", "Subject: two", "", "end"});
  const std::vector<std::string> messages = SplitMbox(mbox);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], Lf({"Subject: one", "", "From the quoted line", ">From twice quoted",
                             "From not a separator (no empty line before it)"}));
  EXPECT_EQ(messages[1], Lf({"Subject: two", "", "end"}));

  // Split in chunks of every size, with lines longer than the start of a
  // line that is held: the same messages.
  const std::string longLine(10000, 'x');
  const std::string crlf = "From a@x Tue Dec 22 06:00:00 2026\r\nSubject: long\r\n\r\n>From " +
                           longLine + "\r\n" + longLine + "\r\r\n\r\nFrom " + longLine +
                           "\r\nSubject: after\r\n";
  const std::vector<std::string> whole = {
      "Subject: long\n\nFrom " + longLine + "\n" + longLine + "\r\n", "Subject: after\n"};
  for (const std::size_t chunk :
       {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{100000}}) {
    std::vector<std::string> split;
    MboxSplitter splitter({[&split] { split.emplace_back(); },
                           [&split](std::string_view bytes) { split.back().append(bytes); },
                           [] {}});
    for (std::size_t at = 0; at < crlf.size(); at += chunk) {
      splitter.Add(std::string_view(crlf).substr(at, chunk));
    }
    splitter.Finish();
    EXPECT_EQ(split, whole) << "chunks of " << chunk;
  }
}

// What libcurl hands over of a POP3 message: the doubled dots taken off,
// the line end before the "." line kept, any other line end held back
// until the next byte shows it ends no message.
TEST(GatewayText, APop3MessageIsWholeWhenItsLastLineEndedAndItHasTheListedSize) {
  const std::string whole = Crlf({"Subject: a", "", ".x", "y"});  // 21 bytes
  struct Case {
    std::string body;
    std::uint64_t listed;
    bool isWhole;
  } cases[] = {
      {whole, 21, true},
      {whole, 22, true},  // the doubled dot of ".x" counted, as sent
      {whole, 19, true},  // a message without a last line end, given one by the server
      {whole, 20, false},
      {whole, 23, false},
      {whole, 18, false},
      {whole.substr(0, 19), 21, false},  // cut before the "." line: its line end held back
      {whole.substr(0, 18), 21, false},  // a line end inside the message, and too short
      {whole.substr(0, 17), 21, false},  // cut inside a line end
      {whole.substr(0, 16), 16, false},  // cut inside a line, whatever the size says
      {"", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWholePop3Message(c.body, c.listed), c.isWhole)
        << c.listed << " listed for " << c.body.size() << " bytes: " << c.body;
  }
}

TEST_F(GatewayTest, ReadsItsOwnKeysBesideTheReadersByTheSameRules) {
  Settings({"; the gateway's keys, which the reader passes over", "NEWMAIL=IN\\",
            "smtp_url='smtps://mail.example.org' and a comment", "FETCH_URL=imaps://h/INBOX",
            "MAIL_USER=anna", "TLS_VERIFY=off", "FETCH_DELETE=Yes", "SENDMAIL=8"});
  GatewayConfig config;
  ASSERT_TRUE(LoadGatewayConfig(config).ok());
  EXPECT_EQ(config.settings.NEWMAIL.str(), "IN\\");
  EXPECT_EQ(config.settings.SENDMAIL, 8);
  EXPECT_EQ(config.keys.SMTP_URL, "smtps://mail.example.org");
  EXPECT_EQ(config.keys.FETCH_URL, "imaps://h/INBOX");
  EXPECT_EQ(config.keys.MAIL_USER, "anna");
  EXPECT_FALSE(config.keys.TLS_VERIFY);
  EXPECT_TRUE(config.keys.FETCH_DELETE);

  Settings({"TLS_VERIFY=perhaps"});
  const Status problem = LoadGatewayConfig(config);
  ASSERT_FALSE(problem.ok());
  EXPECT_NE(problem.Message().find("TLS_VERIFY=perhaps"), std::string::npos) << problem.Message();
}

// What stops a command names the file, setting or server and the reason,
// one line on standard error, and the exit code tells cron what it was.
TEST_F(GatewayTest, FailuresNameWhatFailedAndWhy) {
  struct {
    std::vector<std::string> settings;  // empty: no settings file
    std::vector<std::string> args;
    std::string err;
    int exitCode;
  } cases[] = {
      {{}, {"send"}, "darazo3.ini: not found in the current directory (give --dir DIRECTORY)", 78},
      {{"NEWMAIL=CNM\\"}, {"import", "gone.mbox"}, "gone.mbox: No such file or directory", 66},
      {{"NEWMAIL=CNM\\"},
       {"import", "CNM"},
       "CNM: a directory that is not a Maildir (no cur or new in it)",
       66},
      {{"NEWMAIL=CNM\\"}, {"import", "/dev/null"}, "/dev/null: neither a file nor a Maildir", 66},
      {{"NEWMAIL=CNM\\", "FETCH_URL=http://mail.example.org/"},
       {"fetch"},
       "FETCH_URL: http://mail.example.org/: give an imap://, imaps://, pop3:// or pop3s:// URL",
       75},
      {{"NEWMAIL=CNM\\", "FETCH_URL=imaps://anna:secret@mail.example.org/"},
       {"fetch"},
       "FETCH_URL: the URL holds a password; keep passwords in the netrc file only",
       75},
      {{"NEWMAIL=CNM\\", "FETCH_URL=imaps://mail.example.org/", "NETRC=no-netrc"},
       {"fetch"},
       "NETRC: no-netrc: No such file or directory (the password for "
       "imaps://mail.example.org/ is read from it)",
       75},
      {{"SMTP_URL=ftp://mail.example.org"},
       {"send"},
       "SMTP_URL: ftp://mail.example.org: give an smtp:// or smtps:// URL",
       78},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    fs::remove(dir.path() / "darazo3.ini");
    if (!c.settings.empty()) Settings(c.settings);
    const RunResult result = Gateway(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_NE(result.err.find("tarnwick-gateway: " + c.err + "\n"), std::string::npos)
        << result.err;
  }
}

// --- deliver -------------------------------------------------------------------

TEST_F(GatewayTest, DeliverWritesACnmFileTheReaderLists) {
  Settings({"NEWMAIL=CNM\\"});
  const std::string raw =
      "From kiss.anna@example.hu Tue Dec 22 06:10:00 2026\n" + RealMessage("Holnapi ebed", "a1");
  const RunResult first = Gateway({"deliver"}, raw);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.out.find("1 delivered"), std::string::npos) << first.out;
  ASSERT_EQ(Gateway({"deliver"}, RealMessage("Second", "a2")).exitCode, 0);

  const std::set<std::string> files = FilesIn(dir.path() / "CNM");
  ASSERT_EQ(files.size(), 2u) << "no temporary file is left behind";
  const std::vector<IndexRecord> listed = ListedNewMail();
  ASSERT_EQ(listed.size(), 2u);
  for (const IndexRecord& record : listed) {
    const std::string name = record.fileName.str();
    EXPECT_EQ(name.size(), 12u) << name;
    EXPECT_TRUE(name.ends_with(".CNM")) << name;
    const std::string text = dir.Read("CNM/" + name);
    EXPECT_EQ(record.size, static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1) << "CR LF lines";
    EXPECT_FALSE(text.starts_with("From ")) << "the transport's line is dropped";
    EXPECT_NE(record.dateKey, 0) << "dated by its Received line";
    EXPECT_NE(record.from.str().find("Kiss Anna"), std::string::npos) << record.from.str();
  }
  EXPECT_EQ(Subjects(listed), (std::vector<std::string>{"Holnapi ebed", "Second"}));
}

TEST_F(GatewayTest, DeliverExitCodesTellTheTransportWhetherToRetry) {
  struct Case {
    const char* what;
    std::vector<std::string> settings;
    std::string input;
    int exitCode;
    rlim_t fileSizeLimit = RLIM_INFINITY;
  } cases[] = {
      {"no header lines", {"NEWMAIL=CNM\\"}, "just text\n", 65},
      {"an empty message", {"NEWMAIL=CNM\\"}, "", 65},
      {"a missing directory", {"NEWMAIL=GONE\\"}, "Subject: x\n\nbody\n", 75},
      {"a directory that is a file", {"NEWMAIL=darazo3.ini\\"}, "Subject: x\n\nbody\n", 75},
      {"a full disk", {"NEWMAIL=CNM\\"}, RealMessage("Too big", "z1"), 75, 100},
      // Refused for good, so that the transport returns it to its sender.
      {"larger than MAX_MESSAGE_MB",
       {"NEWMAIL=CNM\\", "MAX_MESSAGE_MB=1"},
       "Subject: x\n\n" + std::string(1100000, 'b'),
       65},
  };
  for (const Case& c : cases) {
    Settings(c.settings);
    const RunResult result = Gateway({"deliver"}, c.input, {}, c.fileSizeLimit);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what << ": " << result.err;
    EXPECT_FALSE(result.err.empty()) << c.what;
  }
  EXPECT_TRUE(FilesIn(dir.path() / "CNM").empty()) << "nothing, not even a temporary file";

  fs::remove(dir.path() / "darazo3.ini");
  const RunResult noSettings = Gateway({"deliver"}, "Subject: x\n\nbody\n");
  EXPECT_EQ(noSettings.exitCode, 75);
  EXPECT_NE(noSettings.err.find("darazo3.ini"), std::string::npos) << noSettings.err;
}

// deliver and import write a message block by block: one of 40 MB grows
// the gateway by less than a quarter of that over a small one.
TEST_F(GatewayTest, DeliverAndImportHoldNoWholeMessage) {
  Settings({"NEWMAIL=CNM\\"});
  // AddressSanitizer's quarantine would count freed buffers over and over.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::map<std::string, std::string> env = {
      {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0"}};
  std::string big = "Subject: big\n\n";
  while (big.size() < (40u << 20)) big += std::string(999, 'b') + "\n";
  dir.Write("big.mbox", "From a@x Tue Dec 22 06:10:00 2026\n" + big);
  dir.Write("small.mbox", "From a@x Tue Dec 22 06:10:00 2026\nSubject: small\n\nbody\n");
  const struct {
    const char* what;
    std::vector<std::string> small, large;
    std::string smallInput, largeInput;
  } cases[] = {
      {"deliver", {"deliver"}, {"deliver"}, "Subject: small\n\nbody\n", big},
      {"import", {"import", "small.mbox"}, {"import", "big.mbox"}, "", ""},
  };
  for (const auto& c : cases) {
    const RunResult small = Gateway(c.small, c.smallInput, env);
    const RunResult large = Gateway(c.large, c.largeInput, env);
    ASSERT_EQ(small.exitCode, 0) << c.what << ": " << small.err;
    ASSERT_EQ(large.exitCode, 0) << c.what << ": " << large.err;
    EXPECT_LT(large.peakKilobytes - small.peakKilobytes, 10 * 1024)
        << c.what << ": peak " << large.peakKilobytes << " kB against " << small.peakKilobytes;
  }
  std::uintmax_t biggest = 0;
  for (const std::string& name : FilesIn(dir.path() / "CNM")) {
    biggest = std::max(biggest, fs::file_size(dir.path() / "CNM" / name));
  }
  EXPECT_GT(biggest, 40u << 20) << "the big message is there whole, in CR LF lines";
}

// --- import --------------------------------------------------------------------

TEST_F(GatewayTest, ImportTakesMboxAndMaildirOnceHoweverOftenItRuns) {
  Settings({"NEWMAIL=CNM\\"});
  dir.Write("old.mbox",
            "From kiss.anna@example.hu Tue Dec 22 06:10:00 2026\n" + RealMessage("Mbox one", "m1") +
                "\nFrom b@x Tue Dec 22 06:11:00 2026\n" +
                Lf({"From: b@x", "Subject: Mbox two, no Message-ID", "", ">From a quoted line"}) +
                "\n");
  dir.Write("Mail/new/1766383800.M1P1.host", RealMessage("Maildir new", "d1"));
  dir.Write("Mail/cur/1766383700.M1P1.host:2,S", RealMessage("Maildir seen", "d2"));
  fs::create_directories(dir.path() / "Mail/tmp");
  dir.Write("saved.eml", RealMessage("Saved by hand", "s1"));  // one message, no mbox line

  const RunResult first = Gateway({"import", "old.mbox", "Mail", "saved.eml"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "5 imported, 0 already there\n");
  EXPECT_EQ(Subjects(ListedNewMail()),
            (std::vector<std::string>{"Maildir new", "Maildir seen", "Mbox one",
                                      "Mbox two, no Message-ID", "Saved by hand"}));
  bool unquoted = false;
  for (const std::string& name : FilesIn(dir.path() / "CNM")) {
    unquoted =
        unquoted || dir.Read("CNM/" + name).find("\r\nFrom a quoted line\r\n") != std::string::npos;
  }
  EXPECT_TRUE(unquoted) << "the mbox quoting of a From line is taken off";

  // Messages already read away into folders are not brought back either.
  for (const std::string& name : FilesIn(dir.path() / "CNM")) fs::remove(dir.path() / "CNM" / name);
  const RunResult again = Gateway({"import", "Mail", "old.mbox", "saved.eml"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "0 imported, 5 already there\n");
  EXPECT_TRUE(FilesIn(dir.path() / "CNM").empty());

  EXPECT_EQ(first.err, "") << "no progress bar when standard error is no terminal";

  const RunResult missing = Gateway({"import", "no-such.mbox"});
  EXPECT_EQ(missing.exitCode, 66);
  EXPECT_NE(missing.err.find("no-such.mbox"), std::string::npos) << missing.err;
}

// Two short messages whose one header line has no end, and empty files
// that are no messages: the short ones are told apart by their whole
// text, and what is no message stays no message on every import.
TEST_F(GatewayTest, ImportKnowsShortMessagesAndNeverTakesEmptyFilesForThem) {
  Settings({"NEWMAIL=CNM\\"});
  dir.Write("Mail/new/1766383000.M1P1.host", "Return-Path:");
  dir.Write("Mail/new/1766383000.M2P1.host", "hm:");
  dir.Write("Mail/new/1766383000.M3P1.host", "");
  dir.Write("Mail/new/1766383000.M4P1.host", "");
  const RunResult first = Gateway({"import", "Mail"});
  EXPECT_EQ(first.out, "2 imported, 0 already there, 2 not a message\n") << first.err;
  const RunResult again = Gateway({"import", "Mail"});
  EXPECT_EQ(again.out, "0 imported, 2 already there, 2 not a message\n") << again.err;
  EXPECT_EQ(FilesIn(dir.path() / "CNM").size(), 2u);
}

// A message larger than MAX_MESSAGE_MB is named and skipped; the ones
// after it are imported, and the run ends with 65.
TEST_F(GatewayTest, ImportPassesOverMessagesLargerThanTheLimit) {
  Settings({"NEWMAIL=CNM\\", "MAX_MESSAGE_MB=1"});
  dir.Write("big.mbox", "From a@x Tue Dec 22 06:10:00 2026\nSubject: big\n\n" +
                            std::string(1100000, 'b') + "\n\nFrom b@x Tue Dec 22 06:11:00 2026\n" +
                            RealMessage("Small after it", "b1"));
  dir.Write("big.eml", "Subject: big alone\n\n" + std::string(1100000, 'c'));
  const RunResult result = Gateway({"import", "big.mbox", "big.eml"});
  EXPECT_EQ(result.exitCode, 65) << result.err;
  EXPECT_EQ(result.out, "1 imported, 0 already there, 2 too large\n");
  EXPECT_NE(result.err.find("big.mbox: message 1: larger than MAX_MESSAGE_MB=1; not imported"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("big.eml: larger than MAX_MESSAGE_MB=1"), std::string::npos)
      << result.err;
  EXPECT_EQ(Subjects(ListedNewMail()), (std::vector<std::string>{"Small after it"}));
  EXPECT_EQ(FilesIn(dir.path() / "CNM").size(), 1u) << "no half file is left";
}

TEST_F(GatewayTest, ImportShowsAProgressBarOnATerminal) {
  if (!Installed("/usr/bin/script")) GTEST_SKIP() << "script (bsdutils) is not installed";
  Settings({"NEWMAIL=CNM\\"});
  std::string mbox;
  for (int i = 0; i < 50; ++i) {
    mbox += "From a@x Tue Dec 22 06:00:00 2026\n" +
            RealMessage("Number " + std::to_string(i), "p" + std::to_string(i)) + "\n";
  }
  dir.Write("big.mbox", mbox);
  // script(1) runs the gateway on a terminal of its own and keeps what it wrote.
  const RunResult result =
      RunProgram({"/usr/bin/script", "-q", "-e", "-c",
                  std::string("'") + TARNWICK_GATEWAY_BINARY + "' import big.mbox", "typescript"},
                 dir.path());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string shown = dir.Read("typescript");
  EXPECT_NE(shown.find("importing ["), std::string::npos) << shown;
  EXPECT_NE(shown.find("] 100%"), std::string::npos) << shown;
  EXPECT_NE(shown.find("50 imported, 0 already there"), std::string::npos) << shown;
  EXPECT_EQ(ListedNewMail().size(), 50u);
}

// --- fetch ---------------------------------------------------------------------

class FetchTest : public GatewayTest {
 protected:
  std::optional<Dovecot> dovecot;

  void SetUp() override {
    if (!Dovecot::Available()) GTEST_SKIP() << "dovecot-imapd and dovecot-pop3d are not installed";
    dovecot.emplace("anna", "s3cret-Pa55");
    dovecot->AddMessage("1766383800.M1P1.mx", RealMessage("Fetched one", "f1"));
    dovecot->AddMessage("1766383801.M2P1.mx", RealMessage("Fetched two", "f2"));
    ASSERT_TRUE(dovecot->Start()) << dovecot->Log();
    dir.Write("netrc", "machine 127.0.0.1 login anna password s3cret-Pa55\n");
    chmod((dir.path() / "netrc").c_str(), 0600);
  }

  void FetchSettings(const std::string& url, bool remove) {
    Settings({"NEWMAIL=CNM\\", "FETCH_URL=" + url, "MAIL_USER=anna",
              "NETRC=" + (dir.path() / "netrc").string(),
              "TLS_CA_FILE=" + dovecot->certificate().string(),
              std::string("FETCH_DELETE=") + (remove ? "yes" : "no")});
  }
};

TEST_F(FetchTest, ImapFetchMarksSeenOnlyWhatItWrote) {
  FetchSettings("imaps://127.0.0.1:" + std::to_string(dovecot->imapsPort()) + "/INBOX", false);
  const RunResult first = Gateway({"fetch"});
  ASSERT_EQ(first.exitCode, 0) << first.err << dovecot->Log();
  EXPECT_EQ(first.out, "2 fetched\n");
  EXPECT_EQ(Subjects(ListedNewMail()), (std::vector<std::string>{"Fetched one", "Fetched two"}));
  for (const auto& [name, flags] : dovecot->Messages()) EXPECT_EQ(flags, "S") << name;

  const RunResult again = Gateway({"fetch"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "0 fetched\n");
  EXPECT_EQ(ListedNewMail().size(), 2u);
}

TEST_F(FetchTest, ImapFetchDoesNotMarkSeenWhenTheFileCannotBeWritten) {
  FetchSettings("imaps://127.0.0.1:" + std::to_string(dovecot->imapsPort()) + "/INBOX", false);
  // Every write past 200 bytes fails, as on a full disk.
  const RunResult result = Gateway({"fetch"}, "", {}, 200);
  EXPECT_EQ(result.exitCode, 75);
  EXPECT_NE(result.err.find("CNM"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "0 fetched\n");
  EXPECT_TRUE(FilesIn(dir.path() / "CNM").empty()) << "no half file is left";
  for (const auto& [name, flags] : dovecot->Messages()) EXPECT_EQ(flags, "") << name;
}

TEST_F(FetchTest, ImapFetchCanDeleteOnTheServer) {
  // The plain port with STARTTLS, and no mailbox named: INBOX.
  FetchSettings("imap://127.0.0.1:" + std::to_string(dovecot->imapPort()), true);
  const RunResult result = Gateway({"fetch"});
  ASSERT_EQ(result.exitCode, 0) << result.err << dovecot->Log();
  EXPECT_EQ(result.out, "2 fetched\n");
  EXPECT_EQ(ListedNewMail().size(), 2u);
  EXPECT_TRUE(dovecot->Messages().empty());
}

TEST_F(FetchTest, Pop3FetchRemembersWhatItFetchedOrDeletesIt) {
  FetchSettings("pop3s://127.0.0.1:" + std::to_string(dovecot->pop3sPort()), false);
  const RunResult first = Gateway({"fetch"});
  ASSERT_EQ(first.exitCode, 0) << first.err << dovecot->Log();
  EXPECT_EQ(first.out, "2 fetched\n");
  EXPECT_EQ(Subjects(ListedNewMail()), (std::vector<std::string>{"Fetched one", "Fetched two"}));
  EXPECT_EQ(dovecot->Messages().size(), 2u);
  EXPECT_EQ(Gateway({"fetch"}).out, "0 fetched\n");

  dovecot->AddMessage("1766383802.M3P1.mx", RealMessage("Fetched three", "f3"));
  dovecot->GiveBack();
  FetchSettings("pop3://127.0.0.1:" + std::to_string(dovecot->pop3Port()), true);  // STARTTLS
  const RunResult removing = Gateway({"fetch"});
  ASSERT_EQ(removing.exitCode, 0) << removing.err;
  EXPECT_EQ(removing.out, "1 fetched\n");
  EXPECT_EQ(ListedNewMail().size(), 3u);
  EXPECT_EQ(dovecot->Messages().size(), 2u) << "only the message fetched now is deleted";
}

TEST_F(FetchTest, RefusedLoginNamesTheServerAndNeverShowsThePassword) {
  dir.Write("netrc", "machine 127.0.0.1 login anna password wrong-Secret-42\n");
  FetchSettings("imaps://127.0.0.1:" + std::to_string(dovecot->imapsPort()), false);
  const RunResult result = Gateway({"fetch"});
  EXPECT_EQ(result.exitCode, 75);
  EXPECT_NE(result.err.find("imaps://127.0.0.1:"), std::string::npos) << result.err;
  EXPECT_EQ((result.out + result.err).find("wrong-Secret-42"), std::string::npos);
  EXPECT_TRUE(ListedNewMail().empty());

  // A password written into the URL is refused before anything is sent.
  Settings({"NEWMAIL=CNM\\",
            "FETCH_URL=imaps://anna:pw-in-url@127.0.0.1:" + std::to_string(dovecot->imapsPort())});
  const RunResult inUrl = Gateway({"fetch"});
  EXPECT_EQ(inUrl.exitCode, 75);
  EXPECT_NE(inUrl.err.find("netrc"), std::string::npos) << inUrl.err;
  EXPECT_EQ(inUrl.err.find("pw-in-url"), std::string::npos) << inUrl.err;
}

// --- a connection cut while fetching -------------------------------------------

// A message with an attachment, as a mail program sends one: base64 lines,
// and text lines that begin with a dot, which POP3 sends doubled.
std::string AttachmentMessage(const std::string& subject, const std::string& id) {
  std::vector<std::string> lines = {"From: Kiss Anna <kiss.anna@example.hu>",
                                    "To: bela@example.org",
                                    "Subject: " + subject,
                                    "Date: Tue, 22 Dec 2026 06:09:58 +0100",
                                    "Message-ID: <" + id + "@example.hu>",
                                    "MIME-Version: 1.0",
                                    "Content-Type: multipart/mixed; boundary=\"b1\"",
                                    "",
                                    "--b1",
                                    "Content-Type: text/plain; charset=us-ascii",
                                    "",
                                    "The photos, as promised.",
                                    ".",
                                    "..and a line that begins with two dots",
                                    ".signature follows",
                                    "--b1",
                                    "Content-Type: image/jpeg; name=\"photo.jpg\"",
                                    "Content-Transfer-Encoding: base64",
                                    ""};
  const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int line = 0; line < 400; ++line) {
    std::string text;
    for (int i = 0; i < 76; ++i) text += digits[(line * 7 + i * 13) % 64];
    lines.push_back(text);
  }
  lines.push_back("--b1--");
  return Lf(lines);
}

// Where the answer to the second message fetch is cut, whether the
// gateway deletes what it fetched, and what the run that is cut produces: its
// exit code and how many of the three messages it stores.
struct CutCase {
  const char* where;
  bool remove;
  int exitCode;
  std::size_t stored;
};

class FetchCutTest : public GatewayTest {
 protected:
  // Fetches through a proxy that cuts the second message's answer, then
  // again without it; checks what each run leaves here and on the server.
  void CutAndFetchAgain(const std::string& protocol, const CutCase& c) {
    SCOPED_TRACE(protocol + " cut " + c.where + (c.remove ? " with FETCH_DELETE" : ""));
    for (const std::string& name : FilesIn(dir.path() / "CNM")) {
      fs::remove(dir.path() / "CNM" / name);
    }
    fs::remove(dir.path() / "POP3SEEN.LST");
    fs::remove(dir.path() / "IMAPSEEN.LST");
    Dovecot dovecot("anna", "s3cret-Pa55");
    dovecot.AddMessage("1766383800.M1P1.mx", RealMessage("Cut one", "c1"));
    dovecot.AddMessage("1766383801.M2P1.mx", AttachmentMessage("Cut two", "c2"));
    dovecot.AddMessage("1766383802.M3P1.mx", RealMessage("Cut three", "c3"));
    ASSERT_TRUE(dovecot.Start()) << dovecot.Log();
    const bool pop3 = protocol == "pop3";
    fs::remove_all(dir.path() / "proxy");
    CutProxy proxy(dir.path() / "proxy");
    ASSERT_TRUE(proxy.Start(pop3 ? dovecot.pop3sPort() : dovecot.imapsPort(), dovecot.certificate(),
                            protocol, 2, c.where))
        << proxy.Log();
    const std::string scheme = pop3 ? "pop3s" : "imaps";
    const std::map<std::string, std::string> before = dovecot.Messages();
    ASSERT_EQ(before.size(), 3u);

    Settings({"NEWMAIL=CNM\\",
              "FETCH_URL=" + scheme + "://127.0.0.1:" + std::to_string(proxy.port()),
              "MAIL_USER=anna", "NETRC=" + (dir.path() / "netrc").string(),
              "TLS_CA_FILE=" + dovecot.certificate().string(),
              std::string("FETCH_DELETE=") + (c.remove ? "yes" : "no")});
    const RunResult cut = Gateway({"fetch"});
    const std::vector<std::string> all = {"Cut one", "Cut two", "Cut three"};
    std::vector<std::string> stored(all.begin(), all.begin() + static_cast<long>(c.stored));
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(cut.exitCode, c.exitCode) << cut.err << proxy.Log();
    EXPECT_EQ(cut.out, std::to_string(c.stored) + " fetched\n") << cut.err;
    if (c.exitCode != 0) {
      EXPECT_NE(cut.err.find("127.0.0.1"), std::string::npos) << cut.err;
    }
    EXPECT_EQ(Subjects(ListedNewMail()), stored) << cut.err << proxy.Log();
    if (pop3) {
      // One name a line for each message stored, and as many deletions
      // owed with FETCH_DELETE.
      std::size_t names = 0, owed = 0;
      std::istringstream seen(dir.Read("POP3SEEN.LST"));
      for (std::string line; std::getline(seen, line);) {
        ++(line.starts_with("DELE ") ? owed : names);
      }
      EXPECT_EQ(names, c.stored) << "only what was stored is recorded";
      EXPECT_EQ(owed, c.remove ? c.stored : 0);
    }
    // Nothing the gateway has not stored is gone from the server or marked.
    const char* maildirNames[] = {"1766383800.M1P1.mx", "1766383801.M2P1.mx", "1766383802.M3P1.mx"};
    const std::map<std::string, std::string> left = dovecot.Messages();
    for (std::size_t i = c.stored; i < 3; ++i) {
      ASSERT_TRUE(left.count(maildirNames[i])) << maildirNames[i];
      if (!pop3) {
        EXPECT_EQ(left.at(maildirNames[i]), "") << maildirNames[i];
      }
    }

    // The proxy passes its later connections on uncut.
    const RunResult whole = Gateway({"fetch"});
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(Subjects(ListedNewMail()),
              (std::vector<std::string>{"Cut one", "Cut three", "Cut two"}))
        << "every message once";
    for (const std::string& name : FilesIn(dir.path() / "CNM")) {
      if (dir.Read("CNM/" + name).find("Subject: Cut two") == std::string::npos) continue;
      std::string sent = AttachmentMessage("Cut two", "c2");
      for (std::size_t at = 0; (at = sent.find('\n', at)) != std::string::npos; at += 2) {
        sent.insert(at, "\r");
      }
      const std::string kept = dir.Read("CNM/" + name);
      EXPECT_TRUE(kept == sent) << "the cut message whole, byte for byte: " << kept.size()
                                << " bytes kept of " << sent.size();
    }
    if (c.remove) {
      EXPECT_TRUE(dovecot.Messages().empty()) << "every message stored is deleted";
    } else {
      EXPECT_EQ(dovecot.Messages().size(), 3u);
      if (!pop3) {
        for (const auto& [name, flags] : dovecot.Messages()) EXPECT_EQ(flags, "S") << name;
      }
    }
    const RunResult again = Gateway({"fetch"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "0 fetched\n");
    EXPECT_EQ(ListedNewMail().size(), 3u);
  }

  void SetUp() override {
    if (!Dovecot::Available()) GTEST_SKIP() << "dovecot-imapd and dovecot-pop3d are not installed";
    dir.Write("netrc", "machine 127.0.0.1 login anna password s3cret-Pa55\n");
    chmod((dir.path() / "netrc").c_str(), 0600);
  }
};

// A proxy that cut each connection after 5 MB once showed a message cut
// inside its base64 stored as complete, recorded, and its original
// deleted; deletions made before the cut were lost with the session.
TEST_F(FetchCutTest, APop3MessageCutAnywhereIsNeitherStoredNorRecordedNorDeleted) {
  const CutCase cases[] = {
      {"inside", false, 75, 1},
      {"inside", true, 75, 1},
      {"before-end", false, 75, 1},
      {"before-end", true, 75, 1},
      {"in-end", false, 75, 1},
      {"in-end", true, 75, 1},
      {"after", false, 75, 2},
      {"after", true, 75, 2},
      // libcurl connects again by itself: the session, and with it the
      // message numbers, is another one, so the fetch stops.
      {"closed-after", false, 75, 2},
      {"closed-after", true, 75, 2},
      // Nothing is cut, but the LIST size is one more than is sent.
      {"wrong-size", false, 75, 1},
      {"wrong-size", true, 75, 1},
  };
  for (const CutCase& c : cases) CutAndFetchAgain("pop3", c);
}

// IMAP stopped at the cut before; a cut between the fetch and the marking
// left the stored message unseen, to be fetched again.
TEST_F(FetchCutTest, AnImapMessageCutAnywhereIsNeitherStoredNorMarkedNorDeleted) {
  const CutCase cases[] = {
      {"inside", false, 75, 1},
      {"inside", true, 75, 1},
      {"before-end", false, 75, 1},
      {"before-end", true, 75, 1},
      {"in-end", false, 75, 1},
      {"in-end", true, 75, 1},
      {"after", false, 75, 2},
      {"after", true, 75, 2},
      // UIDs hold in any session: the fetch goes on over the new connection.
      {"closed-after", false, 0, 3},
      {"closed-after", true, 0, 3},
      // Nothing is cut, but RFC822.SIZE is one more than the literal.
      {"wrong-size", false, 75, 1},
      {"wrong-size", true, 75, 1},
  };
  for (const CutCase& c : cases) CutAndFetchAgain("imap", c);
}

// --- send ----------------------------------------------------------------------

// An outgoing message as the reader's writer lays it out.
std::string WrittenMessage(const std::string& to, const std::string& subject,
                           const std::string& extraEnd = "") {
  return Crlf({"From: Anna Kiss <anna@example.hu>", "Organization: Tarnwick Mail v3.2 beta user",
               "To: " + to, "Subject: " + subject, "Date: Tue, 22 Dec 2026 07:00:00 +0100",
               "X-Mailer: Tarnwick Mail v3.2 beta (c) the Tarnwick Mail authors",
               "Reply-To: anna@example.hu", "Message-ID: <12345678@example.hu>",
               "MIME-Version: 1.0", "Content-Type: text/plain; charset=us-ascii",
               "Content-Transfer-Encoding: 7bit", "", "", "Dear " + to + ",",
               ".a line that begins with a dot", ".", "Anna", ""}) +
         extraEnd;
}

class SendTest : public GatewayTest {
 protected:
  std::optional<SmtpRecorder> smtp;

  void StartSmtp(const std::string& mode, double delay = 0, bool sevenBit = false) {
    if (!HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    smtp.reset();
    fs::remove_all(dir.path() / "smtp");
    smtp.emplace(dir.path() / "smtp", mode, "anna", "smtp-Pa55", delay, sevenBit);
    ASSERT_TRUE(smtp->Start()) << smtp->Log();
    dir.Write("netrc", "machine 127.0.0.1 login anna password smtp-Pa55\n");
    chmod((dir.path() / "netrc").c_str(), 0600);
  }

  void SendSettings(const std::string& url, const std::vector<std::string>& more = {}) {
    std::vector<std::string> lines = {"NEWMAIL=CNM\\",
                                      "SMTPMAIL=OUT\\",
                                      "MSG_DIR=MSG\\",
                                      "OUTBOX=OUTBOX.TXT",
                                      "FROM=Anna Kiss <anna@example.hu>",
                                      "SMTP_URL=" + url,
                                      "NETRC=" + (dir.path() / "netrc").string()};
    if (smtp) lines.push_back("TLS_CA_FILE=" + smtp->certificate().string());
    lines.insert(lines.end(), more.begin(), more.end());
    Settings(lines);
    fs::create_directories(dir.path() / "OUT");
    fs::create_directories(dir.path() / "MSG");
  }

  std::string Url(const char* scheme) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(smtp->port());
  }
};

TEST_F(SendTest, EveryOutgoingFormArrivesByteForByteWithItsEnvelope) {
  StartSmtp("starttls");
  SendSettings(Url("smtp"));
  const std::string one = WrittenMessage("bela@example.org", "One");
  const std::string two = WrittenMessage("Dora <dora@example.org>", "Two", "\r\n");
  const std::string three = WrittenMessage("\"Kiss, Eva\" <eva@example.org>", "Three");
  const std::string four = WrittenMessage("feri@example.org", "Four");
  dir.Write("OUT/12345678.101", Crlf({"$$", "bela@example.org", "list@example.org", ""}) + one);
  dir.Write("MSG/23456789.msg", Crlf({"$$ anna@example.hu", "T dora@example.org", ""}) + two);
  dir.Write("OUTBOX.TXT", "From - Tue, 22 Dec 2026 07:00:00 +0100\r\n" + three +
                              "From - Tue, 22 Dec 2026 07:05:00 +0100\r\n" + four);
  // A file the writer has not finished: its name does not end in .101 yet.
  dir.Write("OUT/34567890.tmp", Crlf({"$$", "half@example.org"}));

  const RunResult result = Gateway({"send"});
  ASSERT_EQ(result.exitCode, 0) << result.err << smtp->Log();
  EXPECT_EQ(result.out, "4 sent, 0 kept for retry, 0 failed\n");
  const auto received = smtp->Messages();
  ASSERT_EQ(received.size(), 4u);
  struct Expected {
    std::string data;
    std::vector<std::string> recipients;
  } expected[] = {
      {one, {"bela@example.org", "list@example.org"}},
      {two, {"dora@example.org"}},
      {three, {"eva@example.org"}},
      {four, {"feri@example.org"}},
  };
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].data, expected[i].data) << "message " << i + 1;
    EXPECT_EQ(received[i].sender, "anna@example.hu") << "message " << i + 1;
    EXPECT_EQ(received[i].recipients, expected[i].recipients) << "message " << i + 1;
  }
  EXPECT_EQ(FilesIn(dir.path() / "OUT"), (std::set<std::string>{"34567890.tmp"}));
  EXPECT_TRUE(FilesIn(dir.path() / "MSG").empty());
  EXPECT_EQ(dir.Read("OUTBOX.TXT"), "");
  EXPECT_FALSE(dir.Exists("OUTBOX.TXT.sending"));
}

TEST_F(SendTest, RefusedMessagesMoveAsideAndDeferredOnesStay) {
  StartSmtp("smtps");
  SendSettings(Url("smtps"));
  dir.Write("OUT/11111111.101", Crlf({"$$", "reject@example.org", ""}) +
                                    WrittenMessage("reject@example.org", "Refused"));
  dir.Write("OUT/22222222.101",
            Crlf({"$$", "busy@example.org", ""}) + WrittenMessage("busy@example.org", "Later"));
  dir.Write("OUT/33333333.101", Crlf({"no envelope"}) + WrittenMessage("x@example.org", "Bad"));
  dir.Write("OUTBOX.TXT", "From - Tue, 22 Dec 2026 07:00:00 +0100\r\n" +
                              WrittenMessage("busy@example.org", "Outbox later") +
                              "From - Tue, 22 Dec 2026 07:01:00 +0100\r\n" +
                              WrittenMessage("reject@example.org", "Outbox refused") +
                              "From - Tue, 22 Dec 2026 07:02:00 +0100\r\n" +
                              WrittenMessage("ok@example.org", "Outbox sent") +
                              "From - Tue, 22 Dec 2026 07:03:00 +0100\r\n" +
                              WrittenMessage("Multiple recipients of list <anna@example.hu>",
                                             "Outbox to a list"));

  const RunResult result = Gateway({"send"});
  // Messages refused for good make the run end with 65, which cron reports.
  EXPECT_EQ(result.exitCode, 65) << result.err;
  EXPECT_EQ(result.out, "1 sent, 2 kept for retry, 4 failed\n");
  EXPECT_NE(result.err.find("OUT/11111111.101"), std::string::npos) << result.err;
  EXPECT_EQ(FilesIn(dir.path() / "OUT"), (std::set<std::string>{"22222222.101", "failed"}));
  const std::set<std::string> failed = FilesIn(dir.path() / "OUT/failed");
  EXPECT_EQ(failed, (std::set<std::string>{"11111111.101", "11111111.101.answer", "33333333.101",
                                           "33333333.101.answer"}));
  EXPECT_NE(dir.Read("OUT/failed/11111111.101.answer").find("550 5.1.1 No such user here"),
            std::string::npos);
  EXPECT_NE(dir.Read("OUT/failed/33333333.101.answer").find("$$"), std::string::npos);

  // The outbox message kept for later waits in the spool; the refused one
  // is beside the outbox in "failed".
  const std::string spool = dir.Read("OUTBOX.TXT.sending");
  EXPECT_NE(spool.find("Subject: Outbox later"), std::string::npos);
  EXPECT_EQ(spool.find("Subject: Outbox refused"), std::string::npos);
  EXPECT_EQ(spool.find("Subject: Outbox sent"), std::string::npos);
  // A message to an address book has no recipients in the OUTBOX form: it
  // is not sent to its own sender but moved aside with the reason.
  std::string asideText, answers;
  for (const std::string& name : FilesIn(dir.path() / "failed")) {
    (name.ends_with(".answer") ? answers : asideText) += dir.Read("failed/" + name);
  }
  EXPECT_NE(asideText.find("Subject: Outbox refused"), std::string::npos);
  EXPECT_NE(asideText.find("Subject: Outbox to a list"), std::string::npos);
  EXPECT_NE(answers.find("550 5.1.1"), std::string::npos) << answers;
  EXPECT_NE(answers.find("SENDMAIL=1"), std::string::npos) << answers;
  EXPECT_EQ(FilesIn(dir.path() / "failed").size(), 4u);
  ASSERT_EQ(smtp->Messages().size(), 1u);
  EXPECT_NE(smtp->Messages()[0].data.find("Subject: Outbox sent"), std::string::npos);

  // The next run tries the kept ones again, even with the emptied OUTBOX gone.
  fs::remove(dir.path() / "OUTBOX.TXT");
  const RunResult next = Gateway({"send"});
  EXPECT_EQ(next.out, "0 sent, 2 kept for retry, 0 failed\n") << next.err;
  EXPECT_EQ(dir.Read("OUTBOX.TXT.sending"), spool);
}

// One message in each outgoing form to three recipients: one who takes
// it, one refused for good (550), one deferred once (451). The first has
// it at once and only once; the refused one's copy and answer are in
// "failed"; the deferred one alone gets it on the next run.
TEST_F(SendTest, ARefusedOrDeferredRecipientHoldsBackNoOther) {
  StartSmtp("starttls");
  SendSettings(Url("smtp"));
  auto to = [](const char* local, const char* domain) {
    return std::string(local) + "@" + domain + ".example";
  };
  const std::string one = WrittenMessage(to("ok", "one"), "One");
  const std::string two = WrittenMessage(to("ok", "two"), "Two");
  const std::string three = WrittenMessage(
      to("ok", "three") + ", " + to("reject", "three") + "\r\nCc: " + to("busyonce", "three"),
      "Three");
  dir.Write("OUT/11111111.101",
            Crlf({"$$", to("ok", "one"), to("reject", "one"), to("busyonce", "one"), ""}) + one);
  dir.Write("MSG/22222222.msg",
            Crlf({"$$ anna@example.hu", "T " + to("ok", "two"), "T " + to("reject", "two"),
                  "T " + to("busyonce", "two"), ""}) +
                two);
  dir.Write("OUTBOX.TXT", "From - Tue, 22 Dec 2026 07:00:00 +0100\r\n" + three);

  const RunResult first = Gateway({"send"});
  EXPECT_EQ(first.exitCode, 65) << first.err;
  EXPECT_EQ(first.out, "3 sent, 3 kept for retry, 3 failed\n") << first.err;
  EXPECT_EQ(dir.Read("OUT/11111111.101"), Crlf({"$$", to("busyonce", "one"), ""}) + one);
  EXPECT_EQ(dir.Read("MSG/22222222.msg"),
            Crlf({"$$ anna@example.hu", "T " + to("busyonce", "two"), ""}) + two);
  EXPECT_EQ(dir.Read("OUT/failed/11111111.101"), Crlf({"$$", to("reject", "one"), ""}) + one);
  EXPECT_EQ(dir.Read("MSG/failed/22222222.msg"),
            Crlf({"$$ anna@example.hu", "T " + to("reject", "two"), ""}) + two);
  std::string outboxAnswers;
  for (const std::string& name : FilesIn(dir.path() / "failed")) {
    if (name.ends_with(".answer")) outboxAnswers += dir.Read("failed/" + name);
  }
  for (const auto& [answers, domain] :
       {std::pair{dir.Read("OUT/failed/11111111.101.answer"), "one"},
        std::pair{dir.Read("MSG/failed/22222222.msg.answer"), "two"},
        std::pair{outboxAnswers, "three"}}) {
    EXPECT_EQ(answers, to("reject", domain) + ": 550 5.1.1 No such user here\n");
  }
  EXPECT_NE(dir.Read("OUTBOX.TXT.sending").find("X-Tarnwick-Due: busyonce@three.example\r\n"),
            std::string::npos);

  const RunResult second = Gateway({"send"});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, "3 sent, 0 kept for retry, 0 failed\n") << second.err;
  EXPECT_EQ(FilesIn(dir.path() / "OUT"), (std::set<std::string>{"failed"}));
  EXPECT_FALSE(dir.Exists("MSG/22222222.msg"));
  EXPECT_FALSE(dir.Exists("OUTBOX.TXT.sending"));

  std::map<std::string, int> copies;
  for (const auto& received : smtp->Messages()) {
    ASSERT_EQ(received.recipients.size(), 1u) << received.data;
    const std::string& rcpt = received.recipients[0];
    ++copies[rcpt];
    const std::string domain = rcpt.substr(rcpt.find('@') + 1);
    EXPECT_EQ(received.data, domain == "one.example"   ? one
                             : domain == "two.example" ? two
                                                       : three)
        << rcpt;
  }
  EXPECT_EQ(copies, (std::map<std::string, int>{{to("ok", "one"), 1},
                                                {to("ok", "two"), 1},
                                                {to("ok", "three"), 1},
                                                {to("busyonce", "one"), 1},
                                                {to("busyonce", "two"), 1},
                                                {to("busyonce", "three"), 1}}));
}

// An 8-bit body goes as it is, announced with BODY=8BITMIME, to a server
// that offers 8BITMIME; to one that does not, its 8-bit texts go
// quoted-printable. Either way the message received is sound MIME and
// reads as the one written.
TEST_F(SendTest, EightBitBodiesAreAnnouncedOrEncodedAsTheServerTakesThem) {
  const std::string boundary = "----=_NextPart_12345678.1234567890";
  const std::string header =
      Crlf({"From: Anna Kiss <anna@example.hu>", "To: bela@example.org", "Subject: Nyolc bit",
            "Date: Tue, 22 Dec 2026 07:00:00 +0100", "MIME-Version: 1.0"});
  // ISO-8859-2 and UTF-8 letters, a line far longer than 76, "=" signs,
  // a blank at a line's end, a line that begins with a dot.
  const std::string latin2 = "\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p";
  const std::string utf8 =
      "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p";
  std::string longLine;
  for (int i = 0; i < 12; ++i) longLine += utf8 + " = ";
  const std::string multipart =
      header + Crlf({"Content-Type: multipart/mixed; boundary=\"" + boundary + "\"",
                     "",
                     "--" + boundary,
                     "Content-Type: text/plain; charset=iso-8859-2",
                     "Content-Transfer-Encoding: 8bit",
                     "",
                     latin2,
                     "a blank at the end ",
                     ".a dot first",
                     "--" + boundary,
                     "Content-Type: text/plain; charset=utf-8",
                     "Content-Transfer-Encoding: 8bit",
                     "",
                     longLine,
                     "--" + boundary,
                     "Content-Type: application/octet-stream; name=\"data.bin\"",
                     "Content-Transfer-Encoding: base64",
                     "Content-Disposition: attachment; filename=\"data.bin\"",
                     "",
                     "AAECAwQF/w==",
                     "--" + boundary + "--",
                     ""});
  const std::string single =
      header + Crlf({"Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit",
                     "", "", longLine, utf8, ""});
  for (const bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "8BITMIME offered" : "8BITMIME not offered");
    StartSmtp("starttls", 0, !offered);
    SendSettings(Url("smtp"));
    dir.Write("OUT/11111111.101", Crlf({"$$", "bela@example.org", ""}) + multipart);
    dir.Write("OUT/22222222.101", Crlf({"$$", "bela@example.org", ""}) + single);
    const RunResult result = Gateway({"send"});
    ASSERT_EQ(result.out, "2 sent, 0 kept for retry, 0 failed\n") << result.err << smtp->Log();
    const auto received = smtp->Messages();
    ASSERT_EQ(received.size(), 2u);
    for (std::size_t i = 0; i < received.size(); ++i) {
      const std::string& written = i == 0 ? multipart : single;
      const std::string& data = received[i].data;
      if (offered) {
        EXPECT_NE(received[i].mailOptions.find("BODY=8BITMIME"), std::string::npos);
        EXPECT_EQ(data, written);
        continue;
      }
      EXPECT_EQ(received[i].mailOptions.find("BODY="), std::string::npos);
      std::istringstream lines(data);
      for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.ends_with('\r')) << "a line ends with CR LF: " << line;
        EXPECT_LE(line.size(), 77u) << line;
        for (const char c : line) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << line;
      }
      dir.Write("written.eml", written);
      dir.Write("received.eml", data);
      const RunResult same = RunProgram(
          {"/usr/bin/python3", std::string(TARNWICK_SOURCE_DIR) + "/tests/tools/same_mime.py",
           "written.eml", "received.eml"},
          dir.path());
      EXPECT_EQ(same.exitCode, 0) << same.out << same.err << data;
    }
  }
}

TEST_F(SendTest, OutboxMessagesWaitWhileTheWriterHoldsItsLock) {
  StartSmtp("starttls");
  // One try for the lock instead of five seconds of them.
  SendSettings(Url("smtp"), {"OUTBOX_LOCK_WAIT=0"});
  const std::string message = WrittenMessage("bela@example.org", "Locked");
  dir.Write("OUTBOX.TXT", "From - Tue, 22 Dec 2026 07:00:00 +0100\r\n" + message);
  // The writer's lock: fcntl's write lock of the whole file.
  const int fd = open((dir.path() / "OUTBOX.TXT").c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
  const RunResult waiting = Gateway({"send"});
  close(fd);
  EXPECT_NE(waiting.err.find("OUTBOX.TXT: being written"), std::string::npos) << waiting.err;
  EXPECT_EQ(waiting.out, "0 sent, 0 kept for retry, 0 failed\n");
  EXPECT_EQ(dir.Read("OUTBOX.TXT"), "From - Tue, 22 Dec 2026 07:00:00 +0100\r\n" + message);

  const RunResult free = Gateway({"send"});
  EXPECT_EQ(free.out, "1 sent, 0 kept for retry, 0 failed\n") << free.err;
  ASSERT_EQ(smtp->Messages().size(), 1u);
  EXPECT_EQ(smtp->Messages()[0].data, message);
}

TEST_F(SendTest, UnreachableOrUnverifiedServersKeepEverything) {
  StartSmtp("starttls");
  dir.Write("OUT/12345678.101",
            Crlf({"$$", "bela@example.org", ""}) + WrittenMessage("bela@example.org", "Kept"));
  struct Case {
    const char* what;
    std::string url;
    std::vector<std::string> more;
    const char* errorText;
  } cases[] = {
      {"nobody listening", "smtp://127.0.0.1:" + std::to_string(FreePort()), {}, "127.0.0.1"},
      {"a certificate nobody vouches for",
       Url("smtp"),
       {"TLS_CA_FILE=/etc/ssl/certs/ca-certificates.crt"},
       "certificate"},
  };
  for (const Case& c : cases) {
    SendSettings(c.url, c.more);
    const RunResult result = Gateway({"send"});
    EXPECT_EQ(result.exitCode, 75) << c.what;
    EXPECT_EQ(result.out, "0 sent, 1 kept for retry, 0 failed\n") << c.what;
    EXPECT_NE(result.err.find(c.errorText), std::string::npos) << c.what << ": " << result.err;
    EXPECT_TRUE(dir.Exists("OUT/12345678.101")) << c.what;
  }
  EXPECT_TRUE(smtp->Messages().empty());

  SendSettings(Url("smtp"), {"TLS_CA_FILE=/etc/ssl/certs/ca-certificates.crt", "TLS_VERIFY=no"});
  EXPECT_EQ(Gateway({"send"}).out, "1 sent, 0 kept for retry, 0 failed\n");
}

// The answer to the final dot was once given up after 150 s though
// the server took the message, which then went again on the next run.
// Each answer gets SMTP_WAIT, the one to the final dot SMTP_DOT_WAIT; the
// server here answers the slow step after 6 seconds. Every other step
// has 4 seconds: a loaded machine once took more than 2 for the TLS
// handshake.
TEST_F(SendTest, TheAnswerToTheFinalDotIsAwaitedLongerThanTheOthers) {
  StartSmtp("starttls", 6);
  struct Case {
    const char* recipient;
    const char* deferred;  // a second recipient, answered 451 at once, or ""
    const char* dotWait;
    const char* summary;
    const char* errorText;
  } cases[] = {
      {"slowdot@example.org", "", "12", "1 sent, 0 kept for retry, 0 failed\n", ""},
      {"slowrcpt@example.org", "", "12", "0 sent, 1 kept for retry, 0 failed\n",
       "no answer from the server in 4 seconds"},
      {"slowdot@example.org", "", "5", "0 sent, 1 kept for retry, 0 failed\n",
       "no answer from the server in 5 seconds after the end of the message"},
      // Nobody is sure to have it: both stay on the envelope.
      {"slowdot@example.org", "busyonce@example.org", "5", "0 sent, 1 kept for retry, 0 failed\n",
       "no answer from the server in 5 seconds after the end of the message"},
  };
  std::size_t received = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.recipient) + ", SMTP_DOT_WAIT=" + c.dotWait);
    SendSettings(Url("smtp"), {"SMTP_WAIT=4", std::string("SMTP_DOT_WAIT=") + c.dotWait});
    fs::remove_all(dir.path() / "OUT");
    std::vector<std::string> envelope = {"$$", c.recipient};
    if (*c.deferred) envelope.push_back(c.deferred);
    envelope.push_back("");
    const std::string written = Crlf(envelope) + WrittenMessage(c.recipient, "Slow server");
    dir.Write("OUT/12345678.101", written);
    const RunResult result = Gateway({"send"});
    EXPECT_EQ(result.out, c.summary) << result.err << smtp->Log();
    const bool sent = *c.errorText == '\0';
    EXPECT_EQ(result.exitCode, sent ? 0 : 75);
    EXPECT_NE(result.err.find(c.errorText), std::string::npos) << result.err;
    EXPECT_EQ(dir.Exists("OUT/12345678.101"), !sent) << "a message sent is not kept";
    if (!sent) {
      EXPECT_EQ(dir.Read("OUT/12345678.101"), written);
    }
    if (std::string(c.recipient).starts_with("slowdot")) ++received;
    EXPECT_EQ(smtp->Messages().size(), received) << "the server takes each message once";
  }
}

// Passwords in a netrc file that others may read or write are warned of on
// standard error; the send goes on with them.
TEST_F(SendTest, ANetrcOpenToOthersIsWarnedOfAndUsedAllTheSame) {
  StartSmtp("plain");
  SendSettings(Url("smtp"));
  const std::string netrc = (dir.path() / "netrc").string();
  for (const mode_t mode : {0600, 0640, 0620, 0604, 0602}) {
    SCOPED_TRACE(mode);
    chmod(netrc.c_str(), mode);
    dir.Write("OUT/12345678.101",
              Crlf({"$$", "bela@example.org", ""}) + WrittenMessage("bela@example.org", "Netrc"));
    const RunResult result = Gateway({"send"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "1 sent, 0 kept for retry, 0 failed\n");
    const bool warned = result.err.find(netrc + ": the passwords in it are open to other users") !=
                        std::string::npos;
    EXPECT_EQ(warned, mode != 0600) << result.err;
  }
}

TEST_F(GatewayTest, WaitsForTheSmtpServerAreWholeSecondsUpToADay) {
  for (const char* line : {"SMTP_WAIT=0", "SMTP_WAIT=soon", "SMTP_DOT_WAIT=86401", "SMTP_DOT_WAIT=",
                           "FETCH_TIMEOUT=0", "MAX_MESSAGE_MB=-5", "MAX_MESSAGE_MB=1048577",
                           "OUTBOX_LOCK_WAIT=-1", "OUTBOX_LOCK_WAIT=3601"}) {
    Settings({line});
    GatewayConfig config;
    const Status problem = LoadGatewayConfig(config);
    ASSERT_FALSE(problem.ok()) << line;
    EXPECT_NE(problem.Message().find(line), std::string::npos) << problem.Message();
  }
  // Unless set: five minutes for each answer, ten for the one to the dot,
  // a quarter of an hour for a fetch, messages up to 100 MB.
  struct Case {
    const char* line;
    long wait;
    long dotWait;
    long fetchTimeout;
    long maxMessage;
    long lockWait = 5;
  } cases[] = {{"SMTP_WAIT=120", 120, 600, 900, 100},
               {"SMTP_DOT_WAIT=900", 300, 900, 900, 100},
               {"FETCH_TIMEOUT=60", 300, 600, 60, 100},
               {"MAX_MESSAGE_MB=2048", 300, 600, 900, 2048},
               {"OUTBOX_LOCK_WAIT=0", 300, 600, 900, 100, 0}};
  for (const Case& c : cases) {
    Settings({c.line});
    GatewayConfig config;
    ASSERT_TRUE(LoadGatewayConfig(config).ok()) << c.line;
    EXPECT_EQ(config.keys.SMTP_WAIT, c.wait) << c.line;
    EXPECT_EQ(config.keys.SMTP_DOT_WAIT, c.dotWait) << c.line;
    EXPECT_EQ(config.keys.FETCH_TIMEOUT, c.fetchTimeout) << c.line;
    EXPECT_EQ(config.keys.MAX_MESSAGE_MB, c.maxMessage) << c.line;
    EXPECT_EQ(config.keys.OUTBOX_LOCK_WAIT, c.lockWait) << c.line;
  }
}

// Plain smtp:// to this machine itself (a local relay, a tunnel) goes
// without TLS; everywhere else TLS is required.
TEST_F(SendTest, PlainSmtpGoesOnlyToThisMachine) {
  StartSmtp("plain");
  SendSettings(Url("smtp"));
  dir.Write("OUT/12345678.101",
            Crlf({"$$", "bela@example.org", ""}) + WrittenMessage("bela@example.org", "Local"));
  const RunResult result = Gateway({"send"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "1 sent, 0 kept for retry, 0 failed\n");
  EXPECT_EQ(smtp->Messages().size(), 1u);

  const struct {
    const char* url;
    bool loopback;
  } cases[] = {
      {"smtp://127.0.0.1:2525", true},
      {"smtp://127.5.6.7", true},
      {"smtp://localhost:25", true},
      {"smtp://LOCALHOST", true},
      {"smtp://[::1]:25", true},
      {"smtp://anna@127.0.0.1:25/", true},
      {"smtp://10.0.0.1", false},
      {"smtp://mail.example.org", false},
      {"smtp://127.0.0.1.evil.example", false},
      {"smtp://128.0.0.1", false},
      {"smtp://localhost.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackUrl(c.url), c.loopback) << c.url;
}

TEST_F(GatewayTest, WithoutAServerSendmailGetsTheEnvelopeAsArguments) {
  // A stand-in for the system's sendmail that records what it was given
  // and answers by the recipient, as sendmail's exit codes do.
  dir.Write("bin/sendmail",
            "#!/bin/sh\n"
            "n=$(ls \"$SENDMAIL_LOG\" | wc -l)\n"
            "printf '%s\\n' \"$@\" > \"$SENDMAIL_LOG/$n.args\"\n"
            "cat > \"$SENDMAIL_LOG/$n.data\"\n"
            "case \"$*\" in *busy@*) echo 'queue is full' >&2; exit 75;;"
            " *nouser@*) echo 'nouser@example.org... User unknown' >&2; exit 67;; esac\n");
  chmod((dir.path() / "bin/sendmail").c_str(), 0755);
  fs::create_directories(dir.path() / "log");
  Settings({"SMTPMAIL=OUT\\", "FROM=Anna Kiss <anna@example.hu>", "OUTBOX="});
  const std::string message = WrittenMessage("bela@example.org", "Via sendmail");
  dir.Write("OUT/12345678.101", Crlf({"$$", "bela@example.org", "-oQ/tmp/x", ""}) + message);
  dir.Write("OUT/22222222.101", Crlf({"$$", "busy@example.org", ""}) + message);
  dir.Write("OUT/33333333.101", Crlf({"$$", "nouser@example.org", ""}) + message);
  dir.Write("OUT/44444444.101", Crlf({"$$", "bela@example.org", ""}) + message);
  const std::map<std::string, std::string> env = {
      {"PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin"},
      {"SENDMAIL_LOG", (dir.path() / "log").string()}};

  const RunResult result = Gateway({"send"}, "", env);
  EXPECT_EQ(result.out, "1 sent, 1 kept for retry, 2 failed\n") << result.err;
  EXPECT_EQ(FilesIn(dir.path() / "OUT"), (std::set<std::string>{"22222222.101", "failed"}));
  EXPECT_NE(dir.Read("OUT/failed/33333333.101.answer").find("User unknown"), std::string::npos);
  EXPECT_NE(dir.Read("OUT/failed/12345678.101.answer").find("-oQ/tmp/x"), std::string::npos)
      << "an envelope line that would be an option is never handed on";
  std::string lfMessage = message;
  for (std::size_t at; (at = lfMessage.find("\r\n")) != std::string::npos;) lfMessage.erase(at, 1);
  bool found = false;
  for (const std::string& name : FilesIn(dir.path() / "log")) {
    if (!name.ends_with(".args") || dir.Read("log/" + name).find("bela@") == std::string::npos)
      continue;
    found = true;
    EXPECT_EQ(dir.Read("log/" + name), "-i\n-f\nanna@example.hu\n--\nbela@example.org\n");
    EXPECT_EQ(dir.Read("log/" + name.substr(0, name.size() - 5) + ".data"), lfMessage);
  }
  EXPECT_TRUE(found);
}

TEST_F(GatewayTest, SigtermFinishesTheMessageInHandAndKeepsTheRest) {
  // A sendmail that takes its time, and says when it has begun.
  dir.Write("bin/sendmail", "#!/bin/sh\ncat > /dev/null\ntouch \"$SENDMAIL_LOG/begun\"\nsleep 1\n");
  chmod((dir.path() / "bin/sendmail").c_str(), 0755);
  fs::create_directories(dir.path() / "log");
  Settings({"SMTPMAIL=OUT\\", "FROM=anna@example.hu"});
  for (const char* name : {"11111111.101", "22222222.101"}) {
    dir.Write(std::string("OUT/") + name,
              Crlf({"$$", "bela@example.org", ""}) + WrittenMessage("bela@example.org", name));
  }
  setenv("SENDMAIL_LOG", (dir.path() / "log").c_str(), 1);
  const std::string path = std::getenv("PATH");
  setenv("PATH", ((dir.path() / "bin").string() + ":" + path).c_str(), 1);
  Child send;
  send.Start({TARNWICK_GATEWAY_BINARY, "--dir", dir.path().string(), "send"},
             dir.path() / "send.log");
  setenv("PATH", path.c_str(), 1);
  unsetenv("SENDMAIL_LOG");
  for (int i = 0; i < 200 && !dir.Exists("log/begun"); ++i) usleep(20000);
  ASSERT_TRUE(dir.Exists("log/begun"));
  send.Signal(SIGTERM);
  EXPECT_EQ(send.Wait(20), 75) << dir.Read("send.log");
  EXPECT_NE(dir.Read("send.log").find("1 sent, 1 kept for retry, 0 failed"), std::string::npos)
      << dir.Read("send.log");
  EXPECT_EQ(FilesIn(dir.path() / "OUT"), (std::set<std::string>{"22222222.101"}));
}

TEST_F(GatewayTest, OneSendAtATimeWhateverTheCaseOfTheSettingsFile) {
  dir.Write("DARAZO3.INI", Crlf({"SMTPMAIL=OUT\\", "FROM=anna@example.hu"}));
  dir.Write("OUT/12345678.101",
            Crlf({"$$", "bela@example.org", ""}) + WrittenMessage("bela@example.org", "Once"));
  const int fd = open((dir.path() / "DARAZO3.INI").c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);  // as a send run in progress holds it
  const RunResult busy = Gateway({"send"});
  close(fd);
  EXPECT_EQ(busy.exitCode, 75);
  EXPECT_NE(busy.err.find("another tarnwick-gateway is sending"), std::string::npos) << busy.err;
  EXPECT_TRUE(dir.Exists("OUT/12345678.101"));
}

// --- watch ---------------------------------------------------------------------

TEST_F(SendTest, WatchSendsAtItsIntervalAndStopsOnSigterm) {
  StartSmtp("starttls");
  SendSettings(Url("smtp"));
  Child watch;
  watch.Start({TARNWICK_GATEWAY_BINARY, "--dir", dir.path().string(), "watch", "--interval", "1"},
              dir.path() / "watch.log");
  dir.Write("OUT/.writing",
            Crlf({"$$", "bela@example.org", ""}) + WrittenMessage("bela@example.org", "Watched"));
  fs::rename(dir.path() / "OUT/.writing", dir.path() / "OUT/12345678.101");
  ASSERT_TRUE(smtp->WaitForMessages(1)) << dir.Read("watch.log");
  watch.Signal(SIGTERM);
  EXPECT_EQ(watch.Wait(20), 0) << dir.Read("watch.log");
  EXPECT_NE(dir.Read("watch.log").find("1 sent, 0 kept for retry, 0 failed"), std::string::npos)
      << dir.Read("watch.log");
  EXPECT_FALSE(dir.Exists("OUT/12345678.101"));
}

// A stop asked for while watch fetches still ends the round with its
// whole summary line: the send before the fetch kept what it could not send.
TEST_F(GatewayTest, WatchStoppedWhileFetchingPrintsTheWholeSummary) {
  dir.Write("netrc", "machine 127.0.0.1 login anna password s3cret-Pa55\n");
  chmod((dir.path() / "netrc").c_str(), 0600);
  dir.Write("OUT/12345678.101",
            Crlf({"$$", "bela@example.org", ""}) + WrittenMessage("bela@example.org", "Waits"));
  for (const int stop : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(stop);
    // A server that takes the connection and says nothing.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    Settings({"NEWMAIL=CNM\\", "SMTPMAIL=OUT\\", "FROM=anna@example.hu",
              "FETCH_URL=pop3s://127.0.0.1:" + std::to_string(ntohs(address.sin_port)),
              "SMTP_URL=smtp://127.0.0.1:" + std::to_string(FreePort()),
              "NETRC=" + (dir.path() / "netrc").string()});
    fs::remove(dir.path() / "watch.log");
    Child watch;
    watch.Start({TARNWICK_GATEWAY_BINARY, "--dir", dir.path().string(), "watch"},
                dir.path() / "watch.log");
    pollfd connected{listener, POLLIN, 0};
    ASSERT_EQ(poll(&connected, 1, 20000), 1) << "the fetch has connected";
    watch.Signal(stop);
    close(accept(listener, nullptr, nullptr));  // the fetch fails now
    close(listener);
    EXPECT_EQ(watch.Wait(20), 0) << dir.Read("watch.log");
    EXPECT_NE(dir.Read("watch.log").find("0 fetched, 0 sent, 1 kept for retry, 0 failed\n"),
              std::string::npos)
        << dir.Read("watch.log");
  }
  EXPECT_TRUE(dir.Exists("OUT/12345678.101"));
}

TEST_F(GatewayTest, HelpAndMistakesOnTheCommandLine) {
  const RunResult help = Gateway({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* word : {"deliver", "import", "fetch", "send", "watch", "SMTP_URL"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(Gateway({"send", "--help"}).exitCode, 0);
  EXPECT_EQ(Gateway({"frobnicate"}).exitCode, 64);
  EXPECT_EQ(Gateway({"deliver", "extra"}).exitCode, 64);
  EXPECT_EQ(Gateway({"watch", "--interval", "0"}).exitCode, 64);
  EXPECT_EQ(Gateway({}).exitCode, 64);
}

// --- installing ------------------------------------------------------------------

TEST_F(GatewayTest, InstallPutsProgramsManualPagesAndReadmeUnderDestdirAndUninstallTakesThem) {
  const fs::path build = fs::path(TARNWICK_GATEWAY_BINARY).parent_path().parent_path();
  const std::string make = "make -s -C '" + std::string(TARNWICK_SOURCE_DIR) + "' BUILD='" +
                           build.string() + "' DESTDIR='" + dir.path().string() +
                           "/root' PREFIX=/opt/tw ";
  ASSERT_EQ(std::system((make + "install-files").c_str()), 0);
  const fs::path root = dir.path() / "root/opt/tw";
  for (const char* file : {"bin/tarnwick", "bin/tarnwick-gateway", "share/man/man1/tarnwick.1",
                           "share/man/man1/tarnwick-gateway.1", "share/doc/tarnwick/README.md"}) {
    EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
  }
  EXPECT_EQ(
      RunProgram({(root / "bin/tarnwick-gateway").string(), "--version"}, dir.path()).exitCode, 0);
  EXPECT_EQ(ReadAll(root / "share/man/man1/tarnwick-gateway.1"),
            ReadAll(std::string(TARNWICK_SOURCE_DIR) + "/docs/man/tarnwick-gateway.1"));

  ASSERT_EQ(std::system((make + "uninstall").c_str()), 0);
  for (const char* gone : {"bin/tarnwick", "bin/tarnwick-gateway", "share/man/man1/tarnwick.1",
                           "share/man/man1/tarnwick-gateway.1", "share/doc/tarnwick"}) {
    EXPECT_FALSE(fs::exists(root / gone)) << gone;
  }
}

}  // namespace
}  // namespace tarnwick
