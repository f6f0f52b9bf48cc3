// A disk that fills up in the middle of a write, while copying messages
// (F5) and while sending: nothing half written is left where it would later
// be read as a whole message or sent as one, the message itself is not
// lost, and what happened is reported to the user (or in the gateway's report).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "gateway/send.h"
#include "platform/runtime_error.h"
#include "screen/scripted_terminal.h"
#include "sending/composer.h"
#include "sending/outgoing_fixture.h"
#include "shell/list_kinds.h"
#include "shell/main_loop.h"
#include "shell/program.h"
#include "store/records.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Writes past this size fail: far above every small file of a run (the
// list, the indexes), far below the large message.
constexpr rlim_t kSpaceOnDisk = 16 * 1024;

std::string Mail(std::string_view subject, std::string_view lineEnd, int bodyLines) {
  std::string text;
  for (const std::string& line :
       {std::string("From: Anna <anna@example.org>"), std::string("To: me@example.org"),
        "Subject: " + std::string(subject), std::string("Date: Mon, 12 Jan 2026 10:20:30 +0100"),
        std::string("")}) {
    text += line + std::string(lineEnd);
  }
  for (int i = 0; i < bodyLines; ++i) {
    text += "Line " + std::to_string(i) + " of " + std::string(subject) + std::string(60, '.') +
            std::string(lineEnd);
  }
  return text;
}

std::string FolderBytes(const std::vector<std::string>& messages) {
  std::string bytes("Archive");
  bytes.resize(kFolderHeaderSize, '\0');
  for (const std::string& message : messages) bytes += message + "\x1A";
  return bytes;
}

std::vector<std::string> NamesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Two messages to copy, in list order: a short one that fits on the disk
// and a long one (about 150 KB) that does not.
struct CopyFixture {
  WorkDir dir;
  ScriptedPlatform scripted;
  Program program{scripted.platform};
  std::vector<std::string> screens;  // the screen at every key asked for

  CopyFixture() {
    dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\n");
    dir.Write("CNM/1001.CNM", Mail("Short", "\r\n", 3));
    dir.Write("CNM/1002.CNM", Mail("Long", "\r\n", 2000));
    dir.Write("VUD/SOURCE.VUD", FolderBytes({Mail("Short", "\n", 3), Mail("Long", "\n", 2000)}));
    dir.Write("VUD/ARCHIVE.VUD", FolderBytes({}));
    dir.Write("VUD/ARCHIVE.IDX", "");
    dir.Write("MBOX/INBOX.MBX", "");
    dir.Write("folders.ini",
              "2 VUD\\ARCHIVE.VUD Archive\r\n3 MBOX\\INBOX.MBX Inbox\r\n0 CNM\\ New mail\r\n");
    scripted.terminal.onReadKey = [this](const Console& console) {
      screens.push_back(ScreenText(console));
    };
    StartUp(program);
  }
  // Shows the list and presses the keys; the run ends when they run out.
  void Run(FolderKind kind, const char* path, const std::vector<KeyState>& keys) {
    program.TargetPath = path;
    SelectFolderKind(program, kind);
    for (const KeyState& key : keys) scripted.terminal.keys.push_back(key);
    EXPECT_THROW(RunMainLoop(program), std::runtime_error);  // the keys ran out
    EXPECT_TRUE(scripted.terminal.keys.empty());
  }
  // The subjects of a list as the program shows it when it is opened anew.
  std::vector<std::string> SubjectsOf(FolderKind kind, const char* path) {
    screens.clear();
    Run(kind, path, {});
    std::vector<std::string> subjects;
    MessageList& list = program.store.list;
    for (std::int32_t n = 0; n < list.ListCount; ++n) {
      subjects.push_back(ReadRecord(list, n).subject.str());
    }
    return subjects;
  }
};

// F5 with both messages selected: the short one is filed, the long one
// meets the full disk half-way. The target keeps the short one whole and
// nothing of the long one, its index ends where the folder ends, the user
// sees one report, the source is as it was and its selection stays.
TEST(FullDisk, CopyingKeepsWhatWasWholeAndTakesBackTheCutMessage) {
  struct Case {
    const char* comment;
    FolderKind sourceKind;
    const char* sourcePath;
    int pickerRow;  // the row of the folder picker: archive, inbox, new mail
  } cases[] = {
      {"new mail into a folder, line by line", FolderKind::kNewMail, "CNM\\", 0},
      {"folder into a folder, the stored bytes", FolderKind::kFolder, "VUD\\SOURCE.VUD", 0},
      {"new mail into a mailbox", FolderKind::kNewMail, "CNM\\", 1},
      // From the new-mail list, as a folder message would need a work copy
      // in TEMP first, which the full disk stops as a run-time error.
      {"new mail into the new-mail directory", FolderKind::kNewMail, "CNM\\", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    CopyFixture f;
    const std::string sourceBefore = f.dir.Read("VUD/SOURCE.VUD");
    std::vector<KeyState> keys = {kInsert, kInsert, ScanKey(scan::kF5)};
    for (int i = 0; i < c.pickerRow; ++i) keys.push_back(kDown);
    keys.push_back(kEnterKey);
    keys.push_back(CharKey('x'));  // the key the error box waits for
    {
      const FileSizeLimit full(kSpaceOnDisk);
      f.Run(c.sourceKind, c.sourcePath, keys);
    }
    // Reported once, by name, and the list is shown again without a box.
    int reported = 0;
    for (const std::string& screen : f.screens) {
      if (screen.find("Write error, the message was not filed:") != std::string::npos) ++reported;
    }
    EXPECT_EQ(reported, 1);
    ASSERT_FALSE(f.screens.empty());
    EXPECT_EQ(f.screens.back().find("not filed"), std::string::npos) << f.screens.back();

    // The source: its files as they were, nothing marked deleted, both
    // messages still selected.
    EXPECT_EQ(f.dir.Read("VUD/SOURCE.VUD"), sourceBefore);
    EXPECT_EQ(f.dir.Read("CNM/1002.CNM"), Mail("Long", "\r\n", 2000));
    EXPECT_EQ(f.program.store.counters.SelectedCount, 2);
    EXPECT_EQ(f.program.store.counters.DeletedCount, 0);

    switch (c.pickerRow) {
      case 0: {
        const std::string folder = f.dir.Read("VUD/ARCHIVE.VUD");
        EXPECT_EQ(folder, FolderBytes({Mail("Short", "\n", 3)}));
        const std::string index = f.dir.Read("VUD/ARCHIVE.IDX");
        ASSERT_EQ(index.size(), kIndexRecordSize);
        RecordBytes bytes{};
        std::copy(index.begin(), index.end(), bytes.begin());
        const IndexRecord record = DecodeIndexRecord(bytes);
        EXPECT_EQ(record.offset + record.size, static_cast<std::int32_t>(folder.size()));
        EXPECT_EQ(f.SubjectsOf(FolderKind::kFolder, "VUD\\ARCHIVE.VUD"),
                  std::vector<std::string>{"Short"});
        break;
      }
      case 1: {
        const std::string mailbox = f.dir.Read("MBOX/INBOX.MBX");
        EXPECT_TRUE(mailbox.starts_with("From anna@example.org ")) << mailbox;
        EXPECT_EQ(mailbox.find("Subject: Long"), std::string::npos);
        EXPECT_EQ(f.SubjectsOf(FolderKind::kMailbox, "MBOX\\INBOX.MBX"),
                  std::vector<std::string>{"Short"});
        break;
      }
      default: {
        std::vector<std::string> made;
        for (const std::string& name : NamesIn(f.dir.path() / "CNM")) {
          if (name.starts_with("y")) made.push_back(name);
        }
        ASSERT_EQ(made.size(), 1u) << "no half message file is left";
        EXPECT_TRUE(f.dir.Read("CNM/" + made[0]).starts_with(Mail("Short", "\r\n", 3)));
        break;
      }
    }
  }
}

// Sending a message of about 150 KB onto a full disk, in each send mode:
// the write error ends the program as a run-time error (101) naming the
// outgoing file, and the gateway finds nothing it could take for a whole
// message: no outgoing file in its directory, not even under the working
// name, and the OUTBOX as it was before.
TEST(FullDisk, SendingLeavesNoHalfMessageForTheGateway) {
  const std::string earlier = "From - Sun, 04 Jan 1998 10:00:00 +0100\r\nFrom: a@b\r\n\r\nbody\r\n";
  struct Case {
    int mode;
    const char* namedFile;  // how the run-time error ends
  } cases[] = {{1, ".101"}, {8, ".msg"}, {3, "OUTBOX.TXT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    OutgoingFixture f;
    f.settings.SENDMAIL = c.mode;
    f.settings.OUTBOX = "OUTBOX.TXT";
    f.dir.Write("OUTBOX.TXT", earlier);
    f.dir.Write("OUT/keep.txt", "");
    f.SetBody(Mail("Long", "\r\n", 2000));
    RuntimeError error;
    {
      const FileSizeLimit full(kSpaceOnDisk);
      try {
        WriteOutgoingMessage(f.platform, f.settings, f.state, true, true);
        ADD_FAILURE() << "the write error was ignored";
      } catch (const RuntimeError& raised) {
        error = raised;
      }
    }
    EXPECT_EQ(error.code, dos_error::kDiskWrite);
    EXPECT_TRUE(error.file.ends_with(c.namedFile)) << error.file;
    EXPECT_EQ(f.OutFiles(), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(f.dir.Read("OUTBOX.TXT"), earlier);
    // The program ends before the copy is kept.
    EXPECT_EQ(f.dir.Read("VUD/COPYSELF.VUD"), "");
  }
}

// The copy kept in the copy-to-self folder on a full disk: the run-time
// error, and the folder as it was, without half a message that the next
// opening would list.
TEST(FullDisk, TheCopyToSelfIsTakenBackWhole) {
  OutgoingFixture f;
  const std::string before = FolderBytes({Mail("Earlier", "\n", 3)});
  f.dir.Write("VUD/COPYSELF.VUD", before);
  f.SetBody(Mail("Long", "\r\n", 2000));
  int code = 0;
  {
    const FileSizeLimit full(kSpaceOnDisk);
    try {
      WriteOutgoingMessage(f.platform, f.settings, f.state, false, true);
    } catch (const RuntimeError& raised) {
      code = raised.code;
    }
  }
  EXPECT_EQ(code, dos_error::kDiskWrite);
  EXPECT_EQ(f.dir.Read("VUD/COPYSELF.VUD"), before);
}

// --- Composing on a full disk -------------------------------------------------

// The editor: writes the body into the file it is given, then the disk
// fills up (until the test lifts the limit).
class FillingEditor final : public ProcessRunner {
 public:
  std::string body;
  std::optional<FileSizeLimit> full;
  int Run(const std::vector<std::string>& argv) override {
    const std::string& command = argv.back();
    const std::size_t end = command.rfind('\'');
    const std::size_t start = command.rfind('\'', end - 1);
    std::ofstream(command.substr(start + 1, end - start - 1), std::ios::binary) << body;
    full.emplace(kSpaceOnDisk);
    return 0;
  }
};

// A message the disk has no space for: a box says it was not sent and where
// its text is kept, under a name no later compose writes to, and the
// program goes on. A body that fits the work file but not the outgoing
// file is kept as a dead letter in the mail directory with its fields (or,
// when the fields do not fit either, the work file is renamed into it);
// one that does not even fit the work file stays in the editor's own copy.
TEST(FullDisk, AMessageThatDoesNotFitIsKeptAndTheProgramGoesOn) {
  WorkDir dir;
  fs::create_directories(dir.path() / "OUT");
  fs::create_directories(dir.path() / "TEMP");
  dir.Write("VUD/COPYSELF.VUD", "");
  ScriptedTerminal terminal;
  FixedClock clock{CivilTime{1998, 1, 5, 1, 9, 3, 7, 0, 60}};
  FillingEditor editor;
  Platform platform{terminal, clock, editor};
  SetTextMode(platform.console);
  Settings settings;
  settings.SMTPMAIL = "OUT\\";
  settings.FROM = "anna@mail.tarnwick.example";
  settings.EDITOR = "testedit";
  Store store;
  SendingState state;
  state.mail.from = "anna@mail.tarnwick.example";
  Composer composer{platform, settings, store, state, "TEMP\\WORK1.TXT", {}, {}};
  std::vector<std::string> boxes;
  terminal.onReadKey = [&boxes](const Console& console) { boxes.push_back(ScreenText(console)); };

  // About 16 000 bytes: the work file takes it, the outgoing file (its
  // header on top) does not. Then about 150 KB.
  const std::string fits = Mail("Fits", "\r\n", 300).substr(0, 16000);
  const std::string large = Mail("Large", "\r\n", 2000);
  // The work file takes it, not with the fields in front: the work file
  // itself becomes the dead letter.
  const std::string nearlyFull = Mail("Nearly", "\r\n", 300).substr(0, 16350);
  struct Case {
    const std::string& body;
    std::string keptIn;  // the box's second line
  } cases[] = {{fits, "The text is kept in VUD\\DEAD0001.TXT"},
               {nearlyFull, "The text is kept in VUD\\DEAD0002.TXT"},
               {large, "The text is kept in /"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.size());
    editor.body = c.body;
    editor.full.reset();
    boxes.clear();
    terminal.Queue({kEnterKey});
    terminal.Type("bela@example.org");
    terminal.Queue({kEnterKey, kEnterKey, kEnterKey});
    terminal.Type("Long");
    // Enter after Subject; Y at "Are you sure?" when the editor's text was
    // taken; Enter for the box.
    terminal.Queue({kEnterKey});
    if (&c.body != &large) terminal.Queue({CharKey('y')});
    terminal.Queue({kEnterKey});
    EXPECT_FALSE(ComposeMessage(composer));
    editor.full.reset();
    EXPECT_TRUE(terminal.keys.empty());
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find("The message was not sent: the disk is full."), std::string::npos)
        << boxes.back();
    EXPECT_NE(boxes.back().find(c.keptIn), std::string::npos) << boxes.back();
    EXPECT_TRUE(NamesIn(dir.path() / "OUT").empty());
    EXPECT_TRUE(dir.Read("VUD/COPYSELF.VUD").empty()) << "no copy of what was not sent";
  }
  const std::string dead = dir.Read("VUD/DEAD0001.TXT");
  EXPECT_TRUE(dead ==
              "From: anna@mail.tarnwick.example\r\nTo: bela@example.org\r\n"
              "Subject: Long\r\n\r\n" +
                  fits)
      << dead.substr(0, 200);
  EXPECT_EQ(fs::status(dir.path() / "VUD/DEAD0001.TXT").permissions() & fs::perms::all,
            fs::perms(0600));
  EXPECT_TRUE(dir.Read("VUD/DEAD0002.TXT") == nearlyFull);
  // The editor's copy of the large body, named in the box.
  const std::string& box = boxes.back();
  const std::size_t at = box.find("The text is kept in /") + 20;
  const std::string copyPath = box.substr(at, box.find(' ', at) - at);
  std::ifstream copy(copyPath, std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(kept == large) << copyPath;
  fs::remove(copyPath);

  // The next compose sends, and leaves the dead letter alone.
  editor.body = "Short\r\n";
  terminal.Queue({kEnterKey, kEnterKey, kEnterKey, kEnterKey, kEnterKey, CharKey('y')});
  editor.full.reset();
  ComposeNewMessage(composer);
  editor.full.reset();
  EXPECT_EQ(NamesIn(dir.path() / "OUT").size(), 1u);
  EXPECT_EQ(dir.Read("VUD/DEAD0001.TXT"), dead);
}

// --- The gateway's send run ---------------------------------------------------

// Accepts every message but those to "refused@...", which it refuses for
// good; keeps the subjects of what it was given, in order.
class RecordingSubmitter final : public gateway::Submitter {
 public:
  std::vector<std::string> subjects;
  gateway::SubmitResult Submit(const std::string&,
                               const gateway::OutgoingMessage& message) override {
    const std::size_t at = message.message.find("Subject: ");
    subjects.push_back(message.message.substr(at + 9, message.message.find('\r', at) - at - 9));
    for (const std::string& recipient : message.envelope.recipients) {
      if (recipient.starts_with("refused@")) {
        return {gateway::SubmitStatus::kPermanent, "550 5.1.1 no such user"};
      }
    }
    return {};
  }
  std::string Where() const override { return "the test's server"; }
};

// An OUTBOX message of about 3 KB.
std::string OutboxMessage(const std::string& to, const std::string& subject) {
  std::string text =
      "From - Tue, 22 Dec 2026 07:00:00 +0100\r\nFrom: anna@example.hu\r\nTo: " + to +
      "\r\nSubject: " + subject + "\r\n\r\n";
  for (int i = 0; i < 40; ++i)
    text += subject + ": line " + std::to_string(i) + std::string(60, '.') + "\r\n";
  return text;
}

struct SendRunFixture {
  WorkDir dir;
  gateway::GatewayConfig config;
  RecordingSubmitter submitter;
  std::string report;

  SendRunFixture() {
    fs::create_directories(dir.path() / "OUT");
    config.settings.SMTPMAIL = "OUT\\";
    config.settings.OUTBOX = "OUTBOX.TXT";
    config.settings.FROM = "anna@example.hu";
  }
  gateway::SendCounts Send(rlim_t space = RLIM_INFINITY) {
    gateway::SendCounts counts;
    report.clear();
    const auto note = [this](const std::string& line) { report += line + "\n"; };
    const auto never = [] { return false; };
    if (space == RLIM_INFINITY) {
      gateway::SendOutgoingMail(config, submitter, counts, note, never);
    } else {
      const FileSizeLimit full(space);
      gateway::SendOutgoingMail(config, submitter, counts, note, never);
    }
    return counts;
  }
  std::vector<std::string> Files() const { return NamesIn(dir.path()); }
};

using Counts = std::array<int, 3>;  // sent, kept, failed
Counts Of(const gateway::SendCounts& counts) {
  return {counts.sent, counts.kept, counts.failed};
}

// OUTBOX messages on a full disk: neither taking them into the spool, nor
// writing a refused one into "failed", nor the spool's record of a sent one
// may leave a half message or lose one, and the counts say what was done.
TEST(FullDisk, TheGatewaysSendRunLosesNothingAndSendsNothingTwiceButTheOneInHand) {
  const std::string a = OutboxMessage("refused@example.org", "A");
  const std::string b = OutboxMessage("bela@example.org", "B");
  const std::string c = OutboxMessage("dora@example.org", "C");
  constexpr rlim_t kSpace = 2048;  // less than one message

  // Taking OUTBOX into the spool fails half-way: the spool goes, OUTBOX
  // stays as it is and nothing is sent.
  {
    SendRunFixture f;
    f.dir.Write("OUTBOX.TXT", a + b + c);
    EXPECT_EQ(Of(f.Send(kSpace)), (Counts{0, 0, 0}));
    EXPECT_NE(f.report.find("OUTBOX.TXT.sending: cannot write"), std::string::npos) << f.report;
    EXPECT_EQ(f.dir.Read("OUTBOX.TXT"), a + b + c);
    EXPECT_EQ(f.Files(), (std::vector<std::string>{"OUT", "OUTBOX.TXT"}));
    EXPECT_TRUE(f.submitter.subjects.empty());
    // With space again, each message is sent or refused once, whole.
    EXPECT_EQ(Of(f.Send()), (Counts{2, 0, 1}));
    EXPECT_EQ(f.submitter.subjects, (std::vector<std::string>{"A", "B", "C"}));
  }
  // The spool of an earlier run: A is refused but cannot be written into
  // "failed", so it stays; B is sent, but the spool cannot be rewritten
  // without it. The run stops there: B goes again next time, C waits.
  {
    SendRunFixture f;
    f.dir.Write("OUTBOX.TXT.sending", a + b + c);
    EXPECT_EQ(Of(f.Send(kSpace)), (Counts{1, 2, 0}));
    EXPECT_NE(f.report.find("refused (550 5.1.1 no such user), and cannot be written into"),
              std::string::npos)
        << f.report;
    EXPECT_NE(f.report.find("(message 2): sent, but the spool cannot record it"), std::string::npos)
        << f.report;
    EXPECT_EQ(f.submitter.subjects, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(f.dir.Read("OUTBOX.TXT.sending"), a + b + c);
    // No half copy in "failed", no temporary file anywhere.
    EXPECT_EQ(f.Files(), (std::vector<std::string>{"OUT", "OUTBOX.TXT.sending", "failed"}));
    EXPECT_TRUE(NamesIn(f.dir.path() / "failed").empty());

    EXPECT_EQ(Of(f.Send()), (Counts{2, 0, 1}));
    EXPECT_EQ(f.submitter.subjects, (std::vector<std::string>{"A", "B", "A", "B", "C"}));
    EXPECT_FALSE(f.dir.Exists("OUTBOX.TXT.sending"));
    const std::vector<std::string> failed = NamesIn(f.dir.path() / "failed");
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(f.dir.Read("failed/" + failed[0]), a);
    EXPECT_EQ(f.dir.Read("failed/" + failed[1]), "550 5.1.1 no such user\n");
  }
  // A refused ".101" file is moved whole into "failed" even when its answer
  // cannot be written beside it; the report keeps the answer.
  {
    SendRunFixture f;
    const std::string refused = "$$\r\nrefused@example.org\r\n\r\n" + a.substr(a.find("\r\n") + 2);
    f.dir.Write("OUT/11111111.101", refused);
    EXPECT_EQ(Of(f.Send(8)), (Counts{0, 0, 1}));
    EXPECT_EQ(f.dir.Read("OUT/failed/11111111.101"), refused);
    EXPECT_NE(f.report.find("11111111.101.answer: cannot write"), std::string::npos) << f.report;
    EXPECT_NE(f.report.find("550 5.1.1 no such user"), std::string::npos) << f.report;
  }
}

}  // namespace
}  // namespace tarnwick
