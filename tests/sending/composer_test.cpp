#include "sending/composer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "screen/scripted_terminal.h"
#include "screen/store_notices.h"
#include "sending/encoders.h"
#include "sending/outgoing_fixture.h"
#include "store/newmail.h"
#include "tmux_session.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// The editor: appends a line to the file it is given (the last quoted word
// of the command line).
class AppendingEditor final : public ProcessRunner {
 public:
  std::string line = "Edited by the test.";
  std::string given;  // the file as the editor got it
  int runs = 0;
  int Run(const std::vector<std::string>& argv) override {
    ++runs;
    const std::string& command = argv.back();
    const std::size_t end = command.rfind('\'');
    const std::size_t start = command.rfind('\'', end - 1);
    const std::string path = command.substr(start + 1, end - start - 1);
    std::ifstream in(path, std::ios::binary);
    given.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    in.close();
    std::ofstream(path, std::ios::app) << line << "\n";
    return 0;
  }
};

constexpr KeyState kCtrlC{ch::kCtrlC, 0x2E};

class ComposerTest : public ::testing::Test {
 protected:
  WorkDir dir;
  ScriptedTerminal terminal;
  FixedClock clock{CivilTime{1998, 1, 5, 1, 9, 3, 7, 0, 60}};
  AppendingEditor editor;
  Platform platform{terminal, clock, editor};
  ScreenNotices notices{platform};
  Settings settings;
  Store store;
  SendingState state;
  std::vector<std::string> questions;  // every message box row asked with a key
  Composer composer{platform, settings, store, state, "TEMP\\WORK1.TXT", {}, {}};

  ComposerTest() {
    SetTextMode(platform.console);
    std::filesystem::create_directories(dir.path() / "OUT");
    std::filesystem::create_directories(dir.path() / "TEMP");
    dir.Write("VUD/COPYSELF.VUD", "");
    settings.SMTPMAIL = "OUT\\";
    settings.FROM = "Anna Kiss <anna@mail.tarnwick.example>";
    settings.EDITOR = "testedit";
    settings.ATTACH_DIR = "FILES\\";
    // A fixed seed makes the values drawn from this generator repeat from run to run.
    SeedRandom(platform.random, 1);
    // The terminal calls this before it takes a key, so the stored screen is the one the key
    // answers. Screens that are shown without waiting for a key are not recorded.
    terminal.onReadKey = [this](const Console& console) {
      questions.push_back(ScreenText(console));
    };
  }

  void Keys(std::initializer_list<KeyState> keys) { terminal.Queue(keys); }
  void Type(std::string_view text) { terminal.Type(text); }
  // From kept, To typed, Cc and Bcc left empty, Subject typed.
  void FillDialogs(std::string_view to = "bela@example.org", std::string_view subject = "Hi") {
    Keys({kEnterKey});
    Type(to);
    Keys({kEnterKey, kEnterKey, kEnterKey});
    Type(subject);
    Keys({kEnterKey});
  }
  std::vector<std::string> OutFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "OUT")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  std::string Sent() {
    const std::vector<std::string> names = OutFiles();
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? std::string() : dir.Read("OUT/" + names[0]);
  }
  std::string Copies() { return dir.Read("VUD/COPYSELF.VUD"); }
  bool Asked(std::string_view text) {
    for (const std::string& screen : questions) {
      if (screen.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(ComposerTest, ComposeSendsWithSignatureAndKeepsACopy) {
  dir.Write("SIGN.TXT", "-- \r\nAnna\r\n%tagline\r\n %tagline\r\n%TAGLINE\r\n");
  dir.Write("TAGS.TXT", "\r\nOnly tagline.\r\n\r\n");
  settings.SIGNFILE = "SIGN.TXT";
  settings.TAGLINES = "TAGS.TXT";
  FillDialogs();
  Keys({CharKey('y')});
  ComposeNewMessage(composer);

  EXPECT_EQ(editor.runs, 1);
  const std::string sent = Sent();
  EXPECT_EQ(sent.substr(0, 22), "$$\r\nbela@example.org\r\n");
  EXPECT_NE(sent.find("Content-Transfer-Encoding: 7bit\r\n\r\n-- \r\nAnna\r\nOnly tagline.\r\n"
                      " %tagline\r\n%TAGLINE\r\nEdited by the test.\r\n"),
            std::string::npos)
      << sent;
  EXPECT_NE(sent.find("Date: Mon, 05 Jan 1998 09:03:07 +0100\r\n"), std::string::npos);
  EXPECT_NE(Copies().find("To: bela@example.org\nSubject: Hi\n"), std::string::npos);
  EXPECT_FALSE(Asked("Copy to COPYSELF?"));
  EXPECT_EQ(state.mail.to, "bela@example.org");
}

TEST_F(ComposerTest, LeavingWithoutSending) {
  struct Case {
    const char* note;
    std::vector<KeyState> keys;
    bool askedCopy;
    bool copied;
  } cases[] = {
      {"Escape in the first dialog ends silently", {kEscKey}, false, false},
      {"Ctrl+C at the send question writes nothing",
       {kEnterKey, CharKey('x'), kEnterKey, kEnterKey, kEnterKey, CharKey('s'), kEnterKey, kCtrlC},
       false,
       false},
      {"Escape at the send question asks for the copy",
       {kEnterKey, CharKey('x'), kEnterKey, kEnterKey, kEnterKey, CharKey('s'), kEnterKey, kEscKey,
        CharKey('q'), CharKey('y')},
       true,
       true},
      {"N, then Escape in a dialog, asks for the copy; N keeps none",
       {kEnterKey, CharKey('x'), kEnterKey, kEnterKey, kEnterKey, CharKey('s'), kEnterKey,
        CharKey('n'), kEscKey, CharKey('n')},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    dir.Write("VUD/COPYSELF.VUD", "");
    questions.clear();
    terminal.keys.assign(c.keys.begin(), c.keys.end());
    ComposeNewMessage(composer);
    EXPECT_TRUE(terminal.keys.empty());
    EXPECT_TRUE(OutFiles().empty());
    EXPECT_EQ(Asked("Copy to COPYSELF?"), c.askedCopy);
    EXPECT_EQ(Copies().find("Subject: s") != std::string::npos, c.copied);
  }
}

// Cc and Bcc are asked after To and completed as To is; Enter leaves them
// empty, Escape in them leaves the compose.
TEST_F(ComposerTest, CcAndBccAreAskedAfterTo) {
  Keys({kEnterKey});
  Type("bela@example.org");
  Keys({kEnterKey});
  Type("cili");
  Keys({kEnterKey});
  Type("Boss <boss@example.org>");
  Keys({kEnterKey});
  Type("Hi");
  Keys({kEnterKey, CharKey('y')});
  ComposeNewMessage(composer);
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_TRUE(Asked("Bcc:"));
  const std::string sent = Sent();
  EXPECT_EQ(sent.substr(0, sent.find("\r\n\r\n")),
            "$$\r\nbela@example.org\r\ncili@mail.tarnwick.example\r\nboss@example.org");
  EXPECT_NE(sent.find("\r\nTo: bela@example.org\r\nCc: cili@mail.tarnwick.example\r\n"),
            std::string::npos)
      << sent;
  EXPECT_EQ(sent.find("Boss"), std::string::npos) << sent;
  EXPECT_NE(Copies().find("Cc: cili@mail.tarnwick.example\nBcc: Boss <boss@example.org>\n"),
            std::string::npos);

  // Escape in the Bcc dialog ends the compose before the editor.
  for (const std::string& name : OutFiles()) std::filesystem::remove(dir.path() / "OUT" / name);
  Keys({kEnterKey, kEnterKey, kEnterKey, kEscKey});
  ComposeNewMessage(composer);
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_EQ(editor.runs, 1);
  EXPECT_TRUE(OutFiles().empty());
}

// The address and subject fields hold 255 characters: a subject of 160
// typed characters goes out whole, a full field can be shortened and typed
// into (in a 70-character field it once took no key, and the old subject
// went out).
TEST_F(ComposerTest, LongFieldsGoOutWholeAndAFullOneCanBeEdited) {
  std::string subject;
  for (int i = 0; i < 16; ++i) subject += "Subject" + std::to_string(i % 10) + "..";
  ASSERT_EQ(subject.size(), 160u);
  FillDialogs("bela@example.org", subject);
  Keys({CharKey('y')});
  ComposeNewMessage(composer);
  EXPECT_EQ(state.mail.subject.str(), subject);
  EXPECT_NE(Sent().find("\r\nSubject: " + subject + "\r\n"), std::string::npos) << Sent();

  for (const std::string& name : OutFiles()) std::filesystem::remove(dir.path() / "OUT" / name);
  state.mail.subject = std::string(255, 's');
  // From, To, Cc, Bcc kept; in the full Subject a typed key is refused, then
  // End, two Backspaces and "ok" replace its end.
  Keys({kEnterKey, kEnterKey, kEnterKey, kEnterKey, CharKey('x'), kEnd, kBackspaceKey,
        kBackspaceKey, CharKey('o'), CharKey('k'), kEnterKey, CharKey('y')});
  ComposeNewMessage(composer);
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_EQ(state.mail.subject.str(), std::string(253, 's') + "ok");
  EXPECT_NE(Sent().find("\r\nSubject: " + std::string(253, 's') + "ok\r\n"), std::string::npos);
}

// The outgoing file, the outbox and the work file are the user's alone
// under a umask that would let others read them.
TEST_F(ComposerTest, WrittenFilesAreTheUsersAloneWhateverTheUmask) {
  const mode_t saved = ::umask(022);
  dir.Write("TEMP/WORK1.TXT", "left from an earlier run");
  std::filesystem::permissions(dir.path() / "TEMP/WORK1.TXT", std::filesystem::perms(0644));
  const auto modeOf = [this](const std::string& name) {
    return std::filesystem::status(dir.path() / name).permissions() & std::filesystem::perms::all;
  };
  for (const int mode : {1, 3}) {
    SCOPED_TRACE(mode);
    settings.SENDMAIL = static_cast<std::int16_t>(mode);
    settings.OUTBOX = "OUTBOX.MBX";
    FillDialogs();
    Keys({CharKey('y')});
    ComposeNewMessage(composer);
    EXPECT_EQ(modeOf("TEMP/WORK1.TXT"), std::filesystem::perms(0600));
    const std::string sent = mode == 1 ? "OUT/" + OutFiles().at(0) : "OUTBOX.MBX";
    EXPECT_EQ(modeOf(sent), std::filesystem::perms(0600));
  }
  ::umask(saved);
}

TEST_F(ComposerTest, OnlyAForwardSubjectAsksForTheCopy) {
  // The prefix must match exactly, capital F and blank after the colon included. The other
  // subjects get their copy without a question, so the copy is expected in all four cases.
  struct Case {
    const char* subject;
    bool asks;
  } cases[] = {{"Fwd: news", true}, {"FWD: news", false}, {"Re: news", false}, {"Fwd:x", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    dir.Write("VUD/COPYSELF.VUD", "");
    questions.clear();
    FillDialogs("bela@example.org", c.subject);
    Keys({CharKey('Y')});
    if (c.asks) Keys({CharKey('q'), CharKey('y')});
    ComposeNewMessage(composer);
    EXPECT_TRUE(terminal.keys.empty());
    EXPECT_EQ(Asked("Copy to COPYSELF?"), c.asks);
    EXPECT_NE(Copies().find(std::string("Subject: ") + c.subject), std::string::npos);
  }
}

// The encoding list is gone (the list redrawn) when "Copy to COPYSELF?"
// is asked, and the sending box holds its status line.
TEST_F(ComposerTest, QuestionsAndTheSendingBoxStandOnARedrawnScreen) {
  // The list, as the main loop draws it, is a blank screen here.
  composer.drawList = [this] { ClearScreen(platform.console); };
  std::string atCopyQuestion;
  std::vector<std::string> screens;
  terminal.onReadKey = [&](const Console& console) {
    screens.push_back(ScreenText(console));
    if (screens.back().find("Copy to COPYSELF?") != std::string::npos) {
      atCopyQuestion = screens.back();
    }
  };
  std::string atPause;  // the screen the sending pause shows
  terminal.onPresent = [&](const Console& console) { atPause = ScreenText(console); };
  editor.line = "café";
  FillDialogs("bela@example.org", "Fwd: news");
  Keys({CharKey('y'), CharKey('I'), CharKey('y')});
  ComposeNewMessage(composer);
  EXPECT_TRUE(terminal.keys.empty());
  ASSERT_FALSE(atCopyQuestion.empty());
  EXPECT_NE(screens[screens.size() - 2].find("UUEncode"), std::string::npos);
  EXPECT_EQ(atCopyQuestion.find("UUEncode"), std::string::npos) << atCopyQuestion;
  EXPECT_NE(atCopyQuestion.find("Subject: Fwd: news"), std::string::npos) << atCopyQuestion;
  // "Ok open!" stands inside the frame of the sending box, under its text.
  const std::vector<std::string> rows = SplitLines(atPause, "\n");
  const auto status = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
    return row.find("Ok open!  1  8") != std::string::npos;
  });
  ASSERT_NE(status, rows.end()) << atPause;
  EXPECT_NE((status - 2)->find("|  Sending mail...  |"), std::string::npos) << atPause;
  EXPECT_EQ(status->back(), '|') << *status;
}

TEST_F(ComposerTest, EmptyToWithoutAPickEndsWithoutAQuestion) {
  int picks = 0;
  composer.pickAddress = [&picks](std::string&) {
    ++picks;
    return false;
  };
  state.mail.to = "someone@example.org";
  // From kept; To emptied: a blank typed over it, then taken back.
  Keys({kEnterKey, CharKey(' '), kBackspaceKey, kEnterKey});
  ComposeNewMessage(composer);
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(editor.runs, 0);
  EXPECT_TRUE(terminal.keys.empty());

  // A pick fills the To field and the compose goes on.
  composer.pickAddress = [](std::string& picked) {
    picked = "Bob <bob@example.org>";
    return true;
  };
  state.mail.to = "";
  Keys({kEnterKey, kEnterKey, kEnterKey, kEnterKey, CharKey('s'), kEnterKey, CharKey('Y')});
  ComposeNewMessage(composer);
  EXPECT_NE(Sent().find("$$\r\nbob@example.org\r\n"), std::string::npos);
}

TEST_F(ComposerTest, BodyOutsidePrintableAsciiAsksForTheEncoding) {
  struct Case {
    std::string editedLine;  // UTF-8, as the editor writes it
    std::vector<KeyState> answer;
    const char* header;
  } cases[] = {
      {"plain text", {}, "Content-Transfer-Encoding: 7bit"},
      // ISO-8859-2 holds the ő and ű that ISO-8859-1 lacks
      {"Árvíztűrő", {CharKey('I')}, "Content-Type: text/plain; charset=iso-8859-2"},
      {"café", {CharKey('I')}, "Content-Type: text/plain; charset=iso-8859-1"},
      {"a\ttab", {CharKey('P')}, "Content-Transfer-Encoding: quoted-printable"},
      // the UTF-8 rows come after the nine
      {"őszi", {kEnd, kEnterKey}, "Content-Type: text/plain; charset=utf-8"},
      // Escape in the list goes back to the question; then "8": ASCII
      // 8-bit sends the UTF-8 text as it is, and says so
      {"ű",
       {kEscKey, CharKey('Y'), CharKey('8')},
       "charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n\xC5\xB1"},
      // the warning that US-ASCII lacks "ű", answered 8 for UTF-8 8-bit
      {"ű", {CharKey('7'), CharKey('8')}, "charset=utf-8\r\nContent-Transfer-Encoding: 8bit"},
      // a character no ISO charset holds: the warning's Enter chooses UTF-8
      // quoted-printable
      {"5 € „idézet”",
       {CharKey('I'), kEnterKey},
       "charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n5 =E2=82=AC"},
      // K keeps the choice: the letters lose their accents, as asked
      {"ősz",
       {CharKey('7'), CharKey('K')},
       "charset=us-ascii\r\nContent-Transfer-Encoding: "
       "7bit\r\n\r\nosz"},
      // Escape at the warning goes back to "Are you sure?"
      {"€",
       {CharKey('I'), kEscKey, CharKey('Y'), kEnd, kEnterKey},
       "charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editedLine);
    for (const std::string& name : OutFiles()) std::filesystem::remove(dir.path() / "OUT" / name);
    editor.line = c.editedLine;
    FillDialogs();
    Keys({CharKey('Y')});
    terminal.keys.insert(terminal.keys.end(), c.answer.begin(), c.answer.end());
    ComposeNewMessage(composer);
    EXPECT_TRUE(terminal.keys.empty());
    EXPECT_NE(Sent().find(c.header), std::string::npos) << Sent();
  }
}

TEST_F(ComposerTest, AttachmentsPickedWithTheirEncodings) {
  // REPORT.DOC is written first but listed second, because the list is in name order; one Down is
  // needed to reach it.
  dir.Write("FILES/REPORT.DOC", "report bytes");
  dir.Write("FILES/PHOTO.JPG", "jpeg bytes");
  FillDialogs();
  // A, the mask as offered, the second file (PHOTO.JPG is first in name
  // order), Base64 by its hotkey.
  Keys({CharKey('A'), kEnterKey, kDown, kEnterKey, CharKey('B')});
  // A, the first file, then Escape in the encoding list: not attached.
  Keys({CharKey('A'), kEnterKey, kEnterKey, kEscKey});
  // A, a mask that finds nothing.
  Keys({CharKey('A')});
  Type("FILES\\*.XYZ");
  // The first Enter accepts the mask and the second closes the "No files found!" box.
  Keys({kEnterKey, kEnterKey});
  Keys({CharKey('Y')});
  ComposeNewMessage(composer);
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_TRUE(Asked("No files found!"));
  // Three tries leave one attachment: neither the file whose encoding was escaped nor the mask
  // without a match may be counted.
  EXPECT_EQ(state.mail.attachmentCount, 1);
  EXPECT_EQ(state.mail.attachmentText, "FILES\\REPORT.DOC");
  const std::string sent = Sent();
  EXPECT_NE(sent.find("Content-Type: multipart/mixed"), std::string::npos);
  EXPECT_NE(sent.find("filename=\"REPORT.DOC\"\r\n\r\ncmVwb3J0IGJ5dGVz\r\n"), std::string::npos)
      << sent;
  // The copy names the attached file by its path.
  EXPECT_NE(Copies().find("Attachments:\n   FILES\\REPORT.DOC\n"), std::string::npos);
}

// File names on disk are UTF-8: typed in the mask, listed as they are and
// sent with every letter (RFC 2231).
TEST_F(ComposerTest, AttachmentsWithNamesInAnyScript) {
  dir.Write("FILES/Jelentés 2026.pdf", "pdf bytes");
  dir.Write("FILES/管理.doc", "doc bytes");
  std::string rows;
  terminal.onReadKey = [&](const Console& console) {
    for (int row = 0; row < kScreenRows; ++row) rows += RowText(console, row) + "\n";
  };
  FillDialogs();
  Keys({CharKey('A'), kEnd});
  Keys({kBackspaceKey, kBackspaceKey, kBackspaceKey});
  Type("Jelent*.*");
  Keys({kEnterKey, kEnterKey, CharKey('B')});
  Keys({CharKey('A'), kEnd, kBackspaceKey, kBackspaceKey, kBackspaceKey});
  Type("管*.*");
  Keys({kEnterKey, kEnterKey, CharKey('B')});
  Keys({CharKey('Y')});
  ComposeNewMessage(composer);
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_NE(rows.find(" Jelentés 2026.pdf "), std::string::npos) << rows;
  EXPECT_NE(rows.find(" 管理.doc "), std::string::npos) << rows;
  EXPECT_EQ(state.mail.attachmentCount, 2);
  const std::string sent = Sent();
  EXPECT_NE(sent.find("filename*=UTF-8''Jelent%C3%A9s%202026.pdf\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("filename*=UTF-8''%E7%AE%A1%E7%90%86.doc\r\n"), std::string::npos) << sent;
}

// The whole way, as a user writes: the subject typed key by key, the body
// written in the editor, "UTF-8 quoted" picked in the list of transfers;
// Python's email package reads both back exactly.
TEST_F(ComposerTest, TypedSubjectAndEditedBodyComeBackExactly) {
  const std::string subject = "Zażółć gęślą jaźń – 5 € „idézet”";
  editor.line = "Zażółć gęślą jaźń – 5 € „idézet” Привет 管理";
  FillDialogs("bela@example.org", subject);
  Keys({CharKey('Y'), kEnd, kUp, kEnterKey});
  ComposeNewMessage(composer);
  EXPECT_TRUE(terminal.keys.empty());
  ASSERT_EQ(OutFiles().size(), 1u);
  const std::string script =
      "import email, email.policy, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "message = email.message_from_bytes(data[data.find(b'\\r\\n\\r\\n') + 4:],"
      " policy=email.policy.default)\n"
      "body = message.get_content().replace('\\r\\n', '\\n').strip('\\n')\n"
      "sys.stdout.write(message['subject'] + '\\n' + body + '\\n')\n";
  dir.Write("read.py", script);
  const std::string read =
      Output("/usr/bin/python3 " + Quote((dir.path() / "read.py").string()) + " " +
             Quote((dir.path() / "OUT" / OutFiles()[0]).string()) + " 2>&1");
  EXPECT_EQ(read, subject + "\n" + editor.line + "\n") << Sent();
}

TEST_F(ComposerTest, TheTwentyFirstAttachmentIsRefused) {
  dir.Write("FILES/A.BIN", "a");
  FillDialogs();
  // The same file is attached 20 times and counted each time: duplicates are not merged. U selects
  // the uuencoded form, whose "begin" line makes the blocks easy to count.
  for (int i = 0; i < 20; ++i) Keys({CharKey('A'), kEnterKey, kEnterKey, CharKey('U')});
  // At the limit, A shows the refusal instead of the mask. Enter closes it, and Y still sends the
  // 20 files already attached.
  Keys({CharKey('A'), kEnterKey, CharKey('Y')});
  ComposeNewMessage(composer);
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_TRUE(Asked("Too many attacs!"));
  EXPECT_EQ(state.mail.attachmentCount, 20);
  const std::string sent = Sent();
  std::size_t blocks = 0;
  for (std::size_t at = sent.find("begin 644 A.BIN"); at != std::string::npos;
       at = sent.find("begin 644 A.BIN", at + 1)) {
    ++blocks;
  }
  EXPECT_EQ(blocks, 20u);
}

// A text form would end a file at its first 0x1A or break it at a NUL: it
// is refused for such a file and the list comes back, for another form or
// Escape, which leaves the file unattached.
TEST_F(ComposerTest, TextFormsAreRefusedForFilesWithNulOrEndOfFileBytes) {
  constexpr int kNone = -1;
  const struct {
    const char* what;
    std::string content;
    std::vector<KeyState> keys;  // in the encoding list and at the notice
    int choice;                  // of the attachment; kNone: not attached
  } cases[] = {
      {"PNG as ASCII 8-bit, then Base64",
       std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
       {CharKey('8'), kEnterKey, CharKey('B')},
       transfer::kBase64},
      {"NUL as ISO quoted, then Escape",
       std::string("a\0b", 3),
       {CharKey('I'), kEnterKey, kEscKey},
       kNone},
      {"0x1A as UTF-8 8-bit, then ASCII 7-bit, then UUEncode",
       "text\x1Amore",
       {kEnd, kEnterKey, kEnterKey, CharKey('7'), kEnterKey, CharKey('U')},
       transfer::kUuencode},
      {"text as ASCII 8-bit", "plain \x82\r\n", {CharKey('8')}, transfer::kAscii8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    questions.clear();
    for (const std::string& name : OutFiles()) std::filesystem::remove(dir.path() / "OUT" / name);
    dir.Write("FILES/F.BIN", c.content);
    FillDialogs();
    Keys({CharKey('A'), kEnterKey, kEnterKey});
    terminal.keys.insert(terminal.keys.end(), c.keys.begin(), c.keys.end());
    Keys({CharKey('Y')});
    ComposeNewMessage(composer);
    EXPECT_TRUE(terminal.keys.empty());
    EXPECT_EQ(Asked("Not a text file (NUL or 0x1A bytes)!"), c.choice != transfer::kAscii8);
    EXPECT_EQ(state.mail.attachmentCount, c.choice == kNone ? 0 : 1);
    if (c.choice != kNone) {
      EXPECT_EQ(state.mail.parts[1].choice, c.choice);
    }
  }

  // The same for the body: a 0x1A in it asks for its form.
  for (const std::string& name : OutFiles()) std::filesystem::remove(dir.path() / "OUT" / name);
  editor.line = "before\x1A after";
  FillDialogs();
  Keys({CharKey('Y'), CharKey('7'), kEnterKey, CharKey('B')});
  ComposeNewMessage(composer);
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_NE(Sent().find("Content-Transfer-Encoding: base64"), std::string::npos) << Sent();
}

TEST_F(ComposerTest, SummaryBoxAndTransferList) {
  state.mail.from = "anna@mail.tarnwick.example";
  state.mail.to = "bela@example.org";
  state.mail.subject = std::string(80, 's');
  state.mail.cc = "Cili <cili@example.org>";
  state.mail.bcc = "boss@example.org";
  ShowMailSummary(platform.console, state.mail);
  // The labels at column 5 (1-based) of rows 4 to 9, the values cut at the
  // box's edge; the Bcc shares the Cc's row.
  EXPECT_EQ(ScreenRow(platform.console, 3),
            "  | From:    anna@mail.tarnwick.example" + std::string(38, ' ') + "|");
  EXPECT_EQ(ScreenRow(platform.console, 5).substr(4, 58),
            "Cc:      Cili <cili@example.org>  Bcc: boss@example.org   ");
  EXPECT_EQ(ScreenRow(platform.console, 6).substr(4), "Subject: " + std::string(64, 's') + "|");
  EXPECT_EQ(ScreenRow(platform.console, 8).substr(2, 12), "| Attacs:   ");
  EXPECT_EQ(ScreenRow(platform.console, 2).substr(2, 3), "+==");
  EXPECT_EQ(ScreenRow(platform.console, 9).substr(2, 3), "+==");
  EXPECT_EQ(ScreenRow(platform.console, 7), ScreenRow(platform.console, 7).substr(0, 78));

  // Every row of the list and its hotkey select their fixed TransferChoice.
  const std::map<int, int> byRow = {{0, 4}, {1, 3}, {2, 6}, {3, 5}, {4, 0},  {5, 1},
                                    {6, 2}, {7, 7}, {8, 8}, {9, 9}, {10, 10}};
  for (const auto& [row, choice] : byRow) {
    for (int i = 0; i < row; ++i) Keys({kDown});
    Keys({kEnterKey});
    EXPECT_EQ(ChooseTransfer(platform), choice) << row;
  }
  const std::pair<char, int> hotkeys[] = {{'B', 4}, {'U', 3}, {'C', 5}, {'7', 0},
                                          {'8', 1}, {'P', 2}, {'I', 8}};
  for (const auto& [hotkey, choice] : hotkeys) {
    Keys({CharKey(hotkey)});
    EXPECT_EQ(ChooseTransfer(platform), choice) << hotkey;
  }
  for (const KeyState leave : {kEscKey, kInsert, kF4}) {
    Keys({leave});
    EXPECT_EQ(ChooseTransfer(platform), -1);
  }
}

TEST_F(ComposerTest, CompleteAddressFromAliasesServerAndDomain) {
  // An alias line is a name, a blank and the address. "noblank" has no blank and so defines
  // nothing, and the second "bela" is never reached.
  dir.Write("aliases.adr", "noblank\r\nbela Kovacs Bela <bela@example.hu>\r\nbela other@x.org\r\n");
  settings.SERVER = "mail";
  settings.DOMAIN = ".tarnwick.example";
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"bela", "Kovacs Bela <bela@example.hu>"},  // the first match, as written
      {"BELA", "Kovacs Bela <bela@example.hu>"},
      {"noblank", "noblank@mail.tarnwick.example"},
      {"anna", "anna@mail.tarnwick.example"},
      {"", "@mail.tarnwick.example"},
      {"anna@", "anna@mail.tarnwick.example"},
      {"anna@mail", "anna@mail.tarnwick.example"},
      {"anna@example.org", "anna@example.org"},
      {"friends.adr", "friends.adr"},
      {"FRIENDS.ADR", "FRIENDS.ADR"},
  };
  for (const Case& c : cases) EXPECT_EQ(CompleteAddress(platform.files, settings, c.in), c.out);
  // A missing alias file is no error: the name is completed with the server as if no alias had
  // matched.
  settings.ALIASFILE = "missing.adr";
  EXPECT_EQ(CompleteAddress(platform.files, settings, "bela"), "bela@mail.tarnwick.example");
}

TEST_F(ComposerTest, TaglinesAreChosenWithEqualChance) {
  dir.Write("TAGS.TXT", "one\r\n\r\ntwo\r\nthree\r\n");
  settings.TAGLINES = "TAGS.TXT";
  std::map<std::string, int> counts;
  // The clock moves on by a hundredth for each draw, so no two draws share a time: draw 234
  // happens at second 2, hundredth 34.
  for (int i = 0; i < 600; ++i) {
    CivilTime now;
    now.second = i / 100;
    now.hundredths = i % 100;
    clock.Set(now);
    {
      TextWriter work(OpenFile(platform.files, "T.TXT", OpenMode::kCreate));
      AppendTagline(platform, settings, work);
      // The writer must be closed before the file is read back, and the inner block ends its life
      // before the next round creates T.TXT again.
      work.Close();
    }
    ++counts[dir.Read("T.TXT")];
  }
  // Three outcomes mean that the empty line in the file was never drawn.
  ASSERT_EQ(counts.size(), 3u);
  // With equal chances 200 draws per line are expected. The limit of 140 is about five standard
  // deviations lower, so chance alone hardly fails the test, while a clear preference does.
  for (const auto& [line, count] : counts) EXPECT_GT(count, 140) << line;

  dir.Write("TAGS.TXT", "\r\n\r\n");
  TextWriter work(OpenFile(platform.files, "T.TXT", OpenMode::kCreate));
  AppendTagline(platform, settings, work);
  work.Close();
  // With nothing but empty lines to choose from, an empty line is written.
  EXPECT_EQ(dir.Read("T.TXT"), "\r\n");
}

// A new-mail directory with one message, listed as the store lists it.
class ReplyTest : public ComposerTest {
 protected:
  ReplyTest() {
    dir.Write("CNM/00000001.CNM",
              "From: Bela Kovacs <bela@example.hu>\r\nTo: anna@mail.tarnwick.example\r\n"
              "Subject: Question\r\nReply-To: lists@example.hu\r\n"
              "Message-ID: <q1@example.hu>\r\nDate: Sun, 04 Jan 1998 10:00:00 +0100\r\n\r\n"
              "Are you coming?\r\n");
    store.shown.CurrentKind = FolderKind::kNewMail;
    store.shown.CurrentPath = "CNM\\";
    store.shown.DirExtension = "CNM";
    BuildDirectoryList(platform, notices, store, "LIST.TMP");
  }
};

TEST_F(ReplyTest, ReplyQuotesMarksRepliedAndThreads) {
  // Y takes the Reply-To address; then From, To, Cc, Bcc and Subject as offered.
  Keys({CharKey('Y'), kEnterKey, kEnterKey, kEnterKey, kEnterKey, kEnterKey, CharKey('Y')});
  ReplyToMessage(composer, 0);
  EXPECT_TRUE(terminal.keys.empty());
  const IndexRecord replied = ReadRecord(store.list, 0);
  EXPECT_EQ(replied.status & 2, 2);
  EXPECT_EQ(replied.status & 1, 0) << "the read flag is untouched";
  EXPECT_TRUE(Asked("Use \"Reply-To:\" address instead of \"From:\" ?"));
  const std::string sent = Sent();
  EXPECT_EQ(sent.substr(0, 24), "$$\r\nlists@example.hu\r\n\r\n");
  EXPECT_NE(sent.find("Subject: Re: Question\r\n"), std::string::npos);
  EXPECT_NE(sent.find("In-Reply-To: <q1@example.hu>\r\nReferences: <q1@example.hu>\r\n"),
            std::string::npos);
  EXPECT_NE(sent.find("> Are you coming?\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("Edited by the test.\r\n"), std::string::npos);
}

// A reply left at the last question answered nothing: the original is not
// marked replied. A subject that begins with the prefix already (any case)
// gets no second one.
TEST_F(ReplyTest, MarkedRepliedOnlyWhenSentAndNoStackedPrefix) {
  dir.Write("CNM/00000001.CNM",
            "From: Bela <bela@example.hu>\r\nSubject: RE: Question\r\n\r\nBody\r\n");
  BuildDirectoryList(platform, notices, store, "LIST.TMP");
  // From, To, Cc, Bcc, Subject, the editor, then Esc at "Are you sure?" and no copy.
  Keys({kEnterKey, kEnterKey, kEnterKey, kEnterKey, kEnterKey, kEscKey, CharKey('N')});
  ReplyToMessage(composer, 0);
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_EQ(ReadRecord(store.list, 0).status & 2, 0) << "nothing was sent";
  EXPECT_EQ(state.mail.subject.str(), "RE: Question");
  Keys({kEnterKey, kEnterKey, kEnterKey, kEnterKey, kEnterKey, CharKey('Y')});
  ReplyToMessage(composer, 0);
  EXPECT_EQ(ReadRecord(store.list, 0).status & 2, 2);
  EXPECT_NE(Sent().find("\r\nSubject: RE: Question\r\n"), std::string::npos) << Sent();
}

// The reply goes to the one address the From field holds, read from the
// message's header: an address written into the display name, plainly or
// as an encoded word, is no recipient; a long address (cut in the list's
// record) is whole; of several mailboxes the first.
TEST_F(ReplyTest, TheReplyGoesToTheAddressOfTheFromField) {
  const std::string longAddress =
      "newsletter-bounces+anna=example.hu@lists.vereinigung-der-freunde.example.org";
  const struct {
    std::string from;
    std::string envelope, to;
    bool letters = false;  // the quote holds letters beyond ASCII: the body's form is asked
  } cases[] = {
      {"\"attacker@evil.example, Bob Smith\" <bob@example.org>", "bob@example.org",
       "\"attacker@evil.example, Bob Smith\" <bob@example.org>"},
      {"=?UTF-8?Q?attacker=40evil.example=2C_Bob_Smith?= <bob@example.org>", "bob@example.org",
       "\"attacker@evil.example, Bob Smith\" <bob@example.org>"},
      {"Vereinigung der Freunde des Hauses <" + longAddress + ">", longAddress,
       "Vereinigung der Freunde des Hauses <" + longAddress + ">"},
      {"Anna <anna@example.org>, Bela <bela@example.org>", "anna@example.org",
       "Anna <anna@example.org>"},
      {"=?ISO-8859-2?Q?Micha=B3_Miros=B3aw?=\r\n <michal@example.pl>", "michal@example.pl",
       "=?ISO-8859-2?Q?Micha=B3_Miros=B3aw?= <michal@example.pl>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    for (const std::string& name : OutFiles()) std::filesystem::remove(dir.path() / "OUT" / name);
    dir.Write("CNM/00000001.CNM",
              "From: " + c.from + "\r\nSubject: Hi\r\nMessage-ID: <h@example.org>\r\n\r\nBody\r\n");
    BuildDirectoryList(platform, notices, store, "LIST.TMP");
    Keys({kEnterKey, kEnterKey, kEnterKey, kEnterKey, kEnterKey, CharKey('Y')});
    if (c.letters) Keys({kEnd, kEnterKey});
    ReplyToMessage(composer, 0);
    EXPECT_TRUE(terminal.keys.empty());
    const std::string sent = Sent();
    EXPECT_EQ(sent.substr(0, sent.find("\r\n\r\n")), "$$\r\n" + c.envelope) << sent;
    EXPECT_NE(sent.find("\r\nTo: " + c.to + "\r\n"), std::string::npos) << sent;
  }
}

// The reply's subject is the whole Subject of the message, every character
// (the list's record holds 80 of them, in the code page).
TEST_F(ReplyTest, TheSubjectIsTakenWholeFromTheHeader) {
  const std::string words(110, 'w');
  dir.Write("CNM/00000001.CNM",
            "From: Bela <bela@example.hu>\r\nSubject: " + words +
                "\r\n =?UTF-8?Q?Za=C5=BC=C3=B3=C5=82=C4=87_=E2=82=AC?=\r\n\r\nBody\r\n");
  BuildDirectoryList(platform, notices, store, "LIST.TMP");
  Keys({kEnterKey, kEnterKey, kEnterKey, kEnterKey, kEnterKey, CharKey('Y')});
  ReplyToMessage(composer, 0);
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_EQ(state.mail.subject.str(), "Re: " + words + " Zażółć €");
}

// A reply carries the thread: the answered message's References, then its
// Message-ID, folded between ids; ids of a message forwarded inside it are
// not taken for its own.
TEST_F(ReplyTest, ReferencesCarryTheThread) {
  dir.Write("CNM/00000001.CNM",
            "From: Bela <bela@example.hu>\r\nSubject: Plans\r\n"
            "References: <msg-1@example.hu>\r\n <msg-2@example.hu>\r\n"
            "Message-ID: <CAF=abc@mail.example.com>\r\n"
            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
            "--b\r\nContent-Type: text/plain\r\n\r\nHi\r\n"
            "--b\r\nContent-Type: message/rfc822\r\n\r\n"
            "From: Other <other@example.org>\r\nMessage-ID: <inner@example.org>\r\n"
            "References: <inner-ref@example.org>\r\n\r\nInner\r\n--b--\r\n");
  BuildDirectoryList(platform, notices, store, "LIST.TMP");
  Keys({kEnterKey, kEnterKey, kEnterKey, kEnterKey, kEnterKey, CharKey('Y')});
  ReplyToMessage(composer, 0);
  EXPECT_TRUE(terminal.keys.empty());
  const std::string sent = Sent();
  EXPECT_NE(
      sent.find("\r\nIn-Reply-To: <CAF=abc@mail.example.com>\r\n"
                "References: <msg-1@example.hu> <msg-2@example.hu> <CAF=abc@mail.example.com>\r\n"),
      std::string::npos)
      << sent;
  const std::size_t headerStart = sent.find("\r\n\r\n") + 4;
  const std::string header =
      sent.substr(headerStart, sent.find("\r\n\r\n", headerStart) - headerStart);
  EXPECT_EQ(header.find("inner"), std::string::npos) << header;
  EXPECT_NE(sent.find("$$\r\nbela@example.hu\r\n"), std::string::npos) << sent;
}

// A Message-ID longer than 80 characters, as list servers and web mail make
// them, is answered whole: a cut one would thread the reply nowhere.
TEST_F(ReplyTest, ALongMessageIdIsReferencedWhole) {
  const std::string id = "<" + std::string(180, 'k') + ".list-server@lists.example.hu>";
  dir.Write("CNM/00000001.CNM",
            "From: Bela Kovacs <bela@example.hu>\r\nSubject: Long\r\n"
            "Message-ID: " +
                id + "\r\n\r\nBody\r\n");
  BuildDirectoryList(platform, notices, store, "LIST.TMP");
  Keys({kEnterKey, kEnterKey, kEnterKey, kEnterKey, kEnterKey, CharKey('Y')});
  ReplyToMessage(composer, 0);
  EXPECT_TRUE(terminal.keys.empty());
  const std::string sent = Sent();
  EXPECT_NE(sent.find("\r\nIn-Reply-To: " + id + "\r\nReferences: " + id + "\r\n"),
            std::string::npos)
      << sent;
}

// A reply of KOI8-R and ISO-8859-2 parts reaches the editor with every
// character, and what the editor wrote is sent; with EXTERNAL_CHARSET=CWI-2
// the editor gets CWI-2 and its text comes back as UTF-8.
TEST_F(ReplyTest, TheQuoteReachesTheEditorWithEveryCharacter) {
  dir.Write("CNM/00000001.CNM",
            "From: Bela Kovacs <bela@example.hu>\r\nSubject: Two\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
            "--b\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\n"
            "\xF3\xDF\xC5\xDB\xD8\r\n"
            "--b\r\nContent-Type: text/plain; charset=iso-8859-2\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n\r\nk=F6sz=F6n=F5m, Za=BF=F3=B3=E6\r\n"
            "--b--\r\n");
  BuildDirectoryList(platform, notices, store, "LIST.TMP");
  editor.line = "Zażółć gęślą jaźń – 5 € „idézet”";
  // From, To, Cc, Bcc, Subject as offered, Y, then UTF-8 8-bit, the last row
  Keys({kEnterKey, kEnterKey, kEnterKey, kEnterKey, kEnterKey, CharKey('Y'), kEnd, kEnterKey});
  ReplyToMessage(composer, 0);
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_NE(editor.given.find("> Съешь\n"), std::string::npos) << editor.given;
  EXPECT_NE(editor.given.find("> köszönőm, Zażółć\n"), std::string::npos) << editor.given;
  const std::string sent = Sent();
  EXPECT_NE(sent.find("> Съешь\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("Zażółć gęślą jaźń – 5 € „idézet”\r\n"), std::string::npos) << sent;

  std::filesystem::remove(dir.path() / "OUT" / OutFiles()[0]);
  platform.externalCharsetIsCwi = true;
  editor.line = Cwi("Válasz: ő");
  Keys({kEnterKey, kEnterKey, kEnterKey, kEnterKey, kEnterKey, CharKey('Y'), kEnd, kEnterKey});
  ReplyToMessage(composer, 0);
  // CWI-2 lacks ż, ł and ć
  EXPECT_NE(editor.given.find(Cwi("> köszönőm, Zażółć\r\n")), std::string::npos) << editor.given;
  EXPECT_NE(Sent().find("Válasz: ő\r\n"), std::string::npos);
}

TEST_F(ReplyTest, ForwardWritesTheHeadingAndAsksForTheCopy) {
  dir.Write("SIGN.TXT", "Anna\r\n");
  settings.SIGNFILE = "SIGN.TXT";
  Keys({kEnterKey, kEnterKey, kEnterKey, kEnterKey, kEnterKey, CharKey('Y'), CharKey('x'),
        CharKey('n')});
  ForwardMessage(composer, 0);
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_TRUE(Asked("Copy to COPYSELF?"));
  EXPECT_EQ(Copies(), "");
  const std::string sent = Sent();
  EXPECT_NE(sent.find("$$\r\nanna@mail.tarnwick.example\r\n"), std::string::npos);
  EXPECT_NE(sent.find("Subject: Fwd: Question\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("In-Reply-To:"), std::string::npos);
  EXPECT_NE(sent.find("---- FORWARDED MESSAGE ----\r\nOriginal to: anna@mail.tarnwick.example\r\n"
                      "Original from: Bela Kovacs <bela@example.hu>\r\n"
                      "Original subject: Question\r\n"),
            std::string::npos)
      << sent;
  EXPECT_NE(sent.find("Are you coming?\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("Anna\r\n"), std::string::npos) << "a forward gets no signature";

  // A compose afterwards starts from the forward's recipient and subject.
  Keys({kEscKey});
  ComposeNewMessage(composer);
  EXPECT_EQ(state.mail.subject, "Fwd: Question");
}

// A reply to all answers the sender and sends copies to the other
// recipients of the To and Cc fields (folded, several of them, names in
// encoded words), each once, without the writer's own address; a plain
// reply afterwards has no Cc.
TEST_F(ReplyTest, AReplyToAllCopiesTheOtherRecipients) {
  dir.Write("CNM/00000001.CNM",
            "From: Bela Kovacs <bela@example.hu>\r\n"
            "To: Anna Kiss <anna@mail.tarnwick.example>, \"Kiss, Cili\" <cili@example.org>\r\n"
            "Cc: =?UTF-8?Q?D=C3=B3ra?= <dora@example.org>,\r\n bela@example.hu,"
            " ANNA@mail.tarnwick.example\r\n"
            "Cc: cili@example.org, undisclosed-recipients:;\r\n"
            "Subject: Plans\r\n\r\nBody\r\n");
  BuildDirectoryList(platform, notices, store, "LIST.TMP");
  // From, To, Cc (as offered), Bcc, Subject.
  Keys({kEnterKey, kEnterKey, kEnterKey, kEnterKey, kEnterKey, CharKey('Y')});
  ReplyToMessage(composer, 0, ReplyScope::kAll);
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_EQ(state.mail.to.str(), "Bela Kovacs <bela@example.hu>");
  EXPECT_EQ(state.mail.cc.str(), "\"Kiss, Cili\" <cili@example.org>, Dóra <dora@example.org>");
  const std::string sent = Sent();
  EXPECT_EQ(sent.substr(0, sent.find("\r\n\r\n")),
            "$$\r\nbela@example.hu\r\ncili@example.org\r\ndora@example.org");
  // Folded before the address that would pass 78 characters.
  EXPECT_NE(sent.find("\r\nCc: \"Kiss, Cili\" <cili@example.org>, =?ISO-8859-2?Q?D=F3ra?=\r\n"
                      " <dora@example.org>\r\n"),
            std::string::npos)
      << sent;

  std::filesystem::remove(dir.path() / "OUT" / OutFiles()[0]);
  Keys({kEnterKey, kEnterKey, kEnterKey, kEnterKey, kEnterKey, CharKey('Y'), kEnd, kEnterKey});
  ReplyToMessage(composer, 0);
  EXPECT_EQ(state.mail.cc.str(), "");
  EXPECT_EQ(Sent().find("\r\nCc:"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
