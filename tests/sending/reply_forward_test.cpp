// What a reply quotes and what a forward carries: the quote's attribution
// and decoded text (REPLY_QUOTE), the recipient of a digest article and of
// an encoded Reply-To, and a forward's text and attachments, read back by
// Python's email package.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "screen/scripted_terminal.h"
#include "screen/store_notices.h"
#include "sending/composer.h"
#include "sending/encoders.h"
#include "store/index_builder.h"
#include "store/mime_codecs.h"
#include "store/newmail.h"
#include "tmux_session.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// CheckWithPython runs this script from the source tree on a sent message, so the messages are
// judged by a parser that shares no code with the program.
const std::string kChecker = std::string(TARNWICK_SOURCE_DIR) + "/tests/sending/peer_check.py";

// The editor: keeps the file as it got it and the modes of the forwarded
// files then in the work area, and appends a line.
class RecordingEditor final : public ProcessRunner {
 public:
  // Set by the fixture's constructor. It must exist when Run is called, since directory_iterator
  // throws on a missing directory.
  std::filesystem::path workArea;
  // The bytes before Run appends its line, and of the last run only, as each run overwrites them.
  std::string given;
  // Grows over the runs and is not cleared, so a test that compares it must do so before a second
  // forward can add to it.
  std::vector<unsigned> forwardedModes;
  int Run(const std::vector<std::string>& argv) override {
    const std::string& command = argv.back();
    // The path is the last word in single quotes of the last argument: the last quote closes it
    // and the one before opens it. From testedit '/tmp/w/a.txt' this takes /tmp/w/a.txt. A path
    // that holds a quote itself would be cut short.
    const std::size_t end = command.rfind('\'');
    const std::size_t start = command.rfind('\'', end - 1);
    const std::string path = command.substr(start + 1, end - start - 1);
    std::ifstream in(path, std::ios::binary);
    given.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    in.close();
    // The modes are read while the editor runs because the files are deleted once the forward is
    // over. Afterwards there would be nothing left to measure.
    for (const auto& entry : std::filesystem::directory_iterator(workArea)) {
      if (entry.path().filename().string().rfind("$fwd-", 0) != 0) continue;
      struct stat info {};
      // Only the permission bits are kept. A file that cannot be read by stat adds no entry, so
      // the comparison in the test then fails on the count.
      if (stat(entry.path().c_str(), &info) == 0) forwardedModes.push_back(info.st_mode & 0777);
    }
    // The stream is a temporary, so the line is flushed and the file closed at the end of this
    // statement, before the caller reads the file again.
    std::ofstream(path, std::ios::app) << "Edited by the test.\n";
    return 0;
  }
};

// Runs replies and forwards from a stored message to the file in OUT, with scripted keys, a fixed
// clock and RecordingEditor in place of the user. A test stores a message, queues the keys for
// every question, calls ReplyToMessage or ForwardMessage, then reads the result with Sent or
// CheckWithPython. Members are built in the order they are declared, and platform, notices and
// composer take the ones above them, so that order must stay.
class ReplyForwardTest : public ::testing::Test {
 protected:
  WorkDir dir;
  ScriptedTerminal terminal;
  FixedClock clock{CivilTime{1998, 1, 5, 1, 9, 3, 7, 0, 60}};
  RecordingEditor editor;
  Platform platform{terminal, clock, editor};
  ScreenNotices notices{platform};
  Settings settings;
  Store store;
  SendingState state;
  // The text to edit lies in TEMP, the directory that the editor also searches for forwarded
  // files.
  Composer composer{platform, settings, store, state, "TEMP\\WORK1.TXT", {}, {}};

  ReplyForwardTest() {
    SetTextMode(platform.console);
    // SentPath and ClearOut walk through OUT, and ForwardedFilesLeft and the editor through TEMP.
    // All of them would throw if the directory were missing.
    std::filesystem::create_directories(dir.path() / "OUT");
    std::filesystem::create_directories(dir.path() / "TEMP");
    editor.workArea = dir.path() / "TEMP";
    dir.Write("VUD/COPYSELF.VUD", "");
    settings.SMTPMAIL = "OUT\\";
    settings.FROM = "Anna Kiss <anna@mail.tarnwick.example>";
    settings.EDITOR = "testedit";
    // A fixed seed gives the same random values in each run.
    SeedRandom(platform.random, 1);
  }

  // Each call writes the same file name, so the list holds the new message at index 0, which the
  // tests pass on. The folder's kind, path and extension are set before the list is built from the
  // store.
  void NewMail(const std::string& message) {
    dir.Write("CNM/00000001.CNM", message);
    store.shown.CurrentKind = FolderKind::kNewMail;
    store.shown.CurrentPath = "CNM\\";
    store.shown.DirExtension = "CNM";
    BuildDirectoryList(platform, notices, store, "LIST.TMP");
  }
  // Keys must be queued before the call that reads them, in the order of the questions. Tests then
  // expect an empty queue: a key left over means that a question was not asked.
  void Keys(std::initializer_list<KeyState> keys) { terminal.Queue(keys); }
  // From, To and Subject as offered, then send.
  // From, To, Cc, Bcc, Subject, then Y.
  void Send() { Keys({kEnterKey, kEnterKey, kEnterKey, kEnterKey, kEnterKey, CharKey('Y')}); }
  // The body holds letters beyond ASCII: it goes as UTF-8 8-bit, the last row.
  void SendWithLetters() {
    Send();
    // These two keys answer a question that comes after the Y. When the text is plain ASCII the
    // tests queue Send alone.
    Keys({kEnd, kEnterKey});
  }
  // Expects exactly one file, so a test that sends twice calls ClearOut in between. The check does
  // not stop the test, hence the empty string when there is no file.
  std::string SentPath() {
    std::vector<std::filesystem::path> sent;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "OUT")) {
      sent.push_back(entry.path());
    }
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? std::string() : sent[0].string();
  }
  std::string Sent() {
    const std::string path = SentPath();
    // The path from SentPath starts with the work directory, while dir.Read is given one relative
    // to it, such as OUT/name.
    return path.empty() ? path
                        : dir.Read(std::filesystem::path(path).lexically_relative(dir.path()));
  }
  void ClearOut() {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "OUT")) {
      std::filesystem::remove(entry.path());
    }
  }
  // Uses the same name prefix as RecordingEditor, so both look at the same set of files.
  std::vector<std::string> ForwardedFilesLeft() {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "TEMP")) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("$fwd-", 0) == 0) left.push_back(name);
    }
    return left;
  }
  // Python's email package on the sent file: no defect, and what the
  // arguments ask for.
  void CheckWithPython(const std::string& arguments) {
    // The shell adds the exit status to the text, as only the text comes back. Errors are merged
    // into it so that a failure shows the script's own message. Callers must quote their arguments
    // themselves, since they go to the shell as they are.
    const std::string output =
        Output("/usr/bin/python3 " + Quote(kChecker) + " " + Quote(SentPath()) + " dollar " +
               arguments + " 2>&1; echo EXIT=$?");
    EXPECT_NE(output.find("EXIT=0"), std::string::npos) << output;
  }
};

// Ends without the blank line that closes a header, so each message can add its own Content-Type.
// Received, DKIM-Signature and Return-Path are there to be left out of a quote, and the encoded
// words to be decoded: =E1 and =E9 are á and é in ISO-8859-2.
const std::string kRealHeader =
    "Received: from mx.example.hu (mx.example.hu [192.0.2.7])\r\n"
    "\tby mail.tarnwick.example; Sun, 4 Jan 1998 10:00:05 +0100\r\n"
    "DKIM-Signature: v=1; a=rsa-sha256; d=example.hu; s=sel;\r\n\tb=AbCdEfGh\r\n"
    "Return-Path: <bela@example.hu>\r\n"
    "From: =?ISO-8859-2?Q?Kov=E1cs_B=E9la?= <bela@example.hu>\r\n"
    "To: anna@mail.tarnwick.example\r\n"
    "Subject: =?ISO-8859-2?Q?K=E9rd=E9s?=\r\n"
    "Date: Sun, 4 Jan 1998 10:00:00 +0100\r\n"
    "Message-ID: <q1@example.hu>\r\nMIME-Version: 1.0\r\n";

// A plain text with its HTML alternative, and a picture.
const std::string kAlternativeMessage =
    kRealHeader +
    "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n"
    "--mix\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
    "--alt\r\nContent-Type: text/plain; charset=iso-8859-2\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
    "J=F6ssz holnap? =D5sszel m=E1r k=E9s=F5 lesz.\r\n\r\nB=E9la\r\n"
    "--alt\r\nContent-Type: text/html; charset=iso-8859-2\r\n\r\n"
    "<p>HTML <b>alternative</b></p>\r\n"
    "--alt--\r\n"
    "--mix\r\nContent-Type: image/png; name=\"pic.png\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"pic.png\"\r\n\r\n"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
    "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==\r\n"
    "--mix--\r\n";

// Each row stores a message, replies to it under one setting and searches the sent file. In the
// HTML row the message has no Date, so the attribution must not begin with "On", and the entities
// &#337; and &#x171; must come out as ő and ű.
TEST_F(ReplyForwardTest, ReplyQuoteTextAndAll) {
  const struct {
    const char* note;
    std::string message;
    const char* setting;
    // Pieces that must occur in the sent file. Those that run on to "Edited" also prove that
    // nothing stands between the quote and the editor's line.
    std::vector<std::string> quoted;
    // Pieces that must be absent from the body. They may well occur in the header, as "=?" does in
    // an encoded subject.
    std::vector<std::string> notQuoted;
  } cases[] = {
      {"text: the attribution and the plain alternative, decoded",
       kAlternativeMessage,
       "text",
       {"On Sun, 4 Jan 1998 10:00:00 +0100, Kovács Béla wrote:\r\n"
        "> Jössz holnap? Ősszel már késő lesz.\r\n> \r\n> Béla\r\nEdited by the test."},
       {"Received", "DKIM", "Return-Path", "=?", "alternative", "iVBOR", "--mix", "pic.png"}},
      {"text is the default", kAlternativeMessage, "", {"Kovács Béla wrote:\r\n> Jössz"}, {"DKIM"}},
      {"all: every part as the viewer has it",
       kAlternativeMessage,
       "all",
       {"> Received: from mx.example.hu", "> --mix\r\n", "> Content-Type: image/png",
        "> Jössz holnap?"},
       {" wrote:", "iVBOR"}},
      {"text: an HTML text alone is read as text; a sender without a name by the address",
       "From: bela@example.hu\r\nSubject: News\r\nMIME-Version: 1.0\r\n"
       "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
       "<html><head><title>T</title><style>p { color: red }</style></head>\r\n"
       "<body><p>Szia&nbsp;Anna &amp; &#337;r &#x171;!</p><!-- a note --><br>\r\n"
       "<div>Bye   <i>now</i></div></body></html>\r\n",
       "text",
       {"bela@example.hu wrote:\r\n> Szia Anna & őr ű!\r\n> \r\n> Bye now\r\nEdited"},
       {"<", "color", "note", "On "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    ClearOut();
    settings.REPLY_QUOTE = c.setting;
    NewMail(c.message);
    SendWithLetters();
    ReplyToMessage(composer, 0);
    EXPECT_TRUE(terminal.keys.empty());
    const std::string sent = Sent();
    for (const std::string& text : c.quoted)
      EXPECT_NE(sent.find(text), std::string::npos) << text << "\n" << sent;
    // The sent file has a blank line after the recipients, before the header. Searching from
    // "Subject:" skips that one and finds the blank line that ends the header.
    const std::string body = sent.substr(sent.find("\r\n\r\n", sent.find("Subject:")));
    for (const std::string& text : c.notQuoted) {
      EXPECT_EQ(body.find(text), std::string::npos) << text << "\n" << body;
    }
  }
}

// The article of a HIX digest is quoted without the digest's rules, and
// the reply goes to its sender, name first.
TEST_F(ReplyForwardTest, AReplyToADigestArticleQuotesTheArticle) {
  const std::string rule(55, '=');
  // The digest has bare LF line ends and two articles between rules, then a trailer that must not
  // count as a third. The bracketed notes after the name and the address must not reach the To
  // line.
  dir.Write("DIGEST.TXT",
            "HIX digest\n" + rule + "\n\n" + rule + "\n" +
                "Felado : Kiss Ferenc [Budapest]\nE-mail : feri@example.hu [x]\n"
                "Temakor: Hello world ( 1 sor )\nIdopont: Mon, 12 Jan 1998 10:20:30\n\n"
                "line one\nline two\n" +
                rule + "\nFelado : Nagy Anna\nTemakor: Second ( 1 sor )\n\ntext\n" + rule +
                "\n\ntrailer\n");
  store.shown.CurrentKind = FolderKind::kHix;
  store.shown.CurrentPath = "DIGEST.TXT";
  store.shown.IndexPath = "$$MAIL$$.TMP";
  BuildIndex(platform, notices, store);
  // Stops the test here if the digest was split wrongly, as the reply below needs the article at
  // index 0.
  ASSERT_EQ(store.list.ListCount, 2);
  Send();
  ReplyToMessage(composer, 0);
  EXPECT_TRUE(terminal.keys.empty());
  const std::string sent = Sent();
  // The file begins with a "$$" line, the bare address and a blank line: 4 + 15 + 4 = 23
  // characters.
  EXPECT_EQ(sent.substr(0, 23), "$$\r\nferi@example.hu\r\n\r\n") << sent;
  EXPECT_NE(sent.find("\r\nTo: Kiss Ferenc <feri@example.hu>\r\n"), std::string::npos) << sent;
  // The match starts at the blank line and ends with the editor's line, so the body can hold
  // nothing before the attribution and no rule after the article.
  EXPECT_NE(sent.find("\r\n\r\nOn Mon, 12 Jan 1998 10:20:30, Kiss Ferenc wrote:\r\n"
                      "> line one\r\n> line two\r\nEdited by the test.\r\n"),
            std::string::npos)
      << sent;
  EXPECT_EQ(sent.find("Felado"), std::string::npos) << sent;
}

// A Reply-To written as encoded words is read into To as its letters, and
// the header of the reply carries them encoded again.
TEST_F(ReplyForwardTest, AnEncodedReplyToIsDecodedAndEncodedAgain) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
  // The Reply-To is folded after the encoded name, so its two lines must be joined before the name
  // and the address can be read.
  NewMail(
      "From: bela@example.hu\r\nSubject: List\r\n"
      "Reply-To: =?ISO-8859-2?Q?Kov=E1cs_B=E9la?=\r\n <lista@example.hu>\r\n\r\nBody\r\n");
  // This question comes before the From prompt, so its key is queued ahead of those of Send.
  Keys({CharKey('Y')});  // the Reply-To address instead of the sender's
  Send();
  ReplyToMessage(composer, 0);
  EXPECT_TRUE(terminal.keys.empty());
  // Enter accepts each offered value, so this is the address as the reply offered it, in UTF-8.
  EXPECT_EQ(state.mail.to.str(), "Kovács Béla <lista@example.hu>");
  const std::string sent = Sent();
  EXPECT_EQ(sent.substr(0, 24), "$$\r\nlista@example.hu\r\n\r\n") << sent;
  EXPECT_NE(sent.find("\r\nTo: =?"), std::string::npos) << sent;
  CheckWithPython("--to " + Quote("Kovács Béla <lista@example.hu>"));
}

// A forward carries the decoded text after its heading and the original's
// files, with their bytes, types and names; the files wait in the work
// area for the user alone and are gone when the forward is sent or left.
TEST_F(ReplyForwardTest, AForwardCarriesTheTextAndTheAttachments) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
  // A picture's signature and bytes of every value, six base64 lines.
  std::string picture = "\x89PNG\r\n\x1A\n";
  // Fills the picture up to 342 bytes. As 37 is odd, any 256 steps in a row give each byte value
  // once, and the 334 bytes after the 8 of the signature cover them all.
  for (int i = 0; picture.size() < 6 * 57; ++i) picture += static_cast<char>((i * 37) & 0xFF);
  // Has no line end at its close: in the message below, the CR LF before a boundary belongs to the
  // boundary and not to the file.
  const std::string notes = "Sz\xE9p nap\r\nm\xE1sodik sor";  // ISO-8859-2
  std::string base64;
  // 57 bytes make one base64 line of 76 characters without padding. The size must stay a multiple
  // of 57, because each step hands over a full 57 bytes.
  for (std::size_t at = 0; at < picture.size(); at += 57) {
    base64 += EncodeGroups(reinterpret_cast<const std::uint8_t*>(picture.data() + at), 57,
                           Alphabet::kBase64) +
              "\r\n";
  }
  NewMail(kRealHeader +
          "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n"
          "--mix\r\nContent-Type: text/plain; charset=ISO-8859-2\r\n"
          "Content-Transfer-Encoding: 8bit\r\n\r\n"
          "Kedves Anna!\r\n\xD5szi sz\xE9l, \xFB \xE9s \xF5.\r\n"
          "--mix\r\nContent-Type: image/png; name=\"pic.png\"\r\n"
          "Content-Transfer-Encoding: base64\r\n\r\n" +
          base64 +
          "--mix\r\nContent-Type: text/plain; charset=iso-8859-2; name=\"notes.txt\"\r\n"
          "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
          "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
          "Sz=E9p nap\r\nm=E1sodik sor\r\n--mix--\r\n");
  SendWithLetters();
  // The question about a copy comes after the choice of the body's form, so its key is queued
  // last.
  Keys({CharKey('n')});  // no copy
  ForwardMessage(composer, 0);
  EXPECT_TRUE(terminal.keys.empty());
  // One entry for the picture and one for the notes, both open to the owner alone. The message
  // text is not written out as such a file.
  EXPECT_EQ(editor.forwardedModes, (std::vector<unsigned>{0600, 0600}));
  EXPECT_TRUE(ForwardedFilesLeft().empty());
  EXPECT_EQ(editor.given.find("MIME"), std::string::npos) << editor.given;

  // The original's details come from its decoded header. The editor's line stands last because the
  // editor appends it.
  dir.Write("expected/body.txt",
            "---- FORWARDED MESSAGE ----\nOriginal to: anna@mail.tarnwick.example\n"
            "Original from: Kovács Béla <bela@example.hu>\nOriginal subject: Kérdés\n"
            "Original date: Sun, 4 Jan 1998 10:00:00 +0100\n\n"
            "Kedves Anna!\nŐszi szél, ű és ő.\nEdited by the test.\n");
  dir.Write("expected/pic.png", picture);
  dir.Write("expected/notes.txt", notes);
  const std::string expected = (dir.path() / "expected").string();
  CheckWithPython("--subject " + Quote("Fwd: Kérdés") + " --body " + Quote(expected + "/body.txt") +
                  " --attach " + Quote(expected + "/pic.png") + " --attach " +
                  Quote(expected + "/notes.txt") + " --type pic.png=image/png" +
                  " --type notes.txt=text/plain");
  // The notes are not converted to UTF-8: the bytes stay in ISO-8859-2, so the charset of the
  // original part must go with them.
  EXPECT_NE(Sent().find("Content-Type: text/plain; charset=iso-8859-2; name=\"notes.txt\"\r\n"),
            std::string::npos)
      << Sent();

  // Left at the first question: nothing is sent and the files go all the same.
  ClearOut();
  // The message is still in the list, so it can be forwarded again without a new NewMail.
  Keys({kEscKey});
  ForwardMessage(composer, 0);
  EXPECT_TRUE(ForwardedFilesLeft().empty());
  // The list in the state must be emptied along with the disk, or it would name files that no
  // longer exist.
  EXPECT_TRUE(state.forwardedFiles.empty());
}

// A file uuencoded into a plain text is forwarded as that file, and the
// quote of a reply is the text around it.
TEST_F(ReplyForwardTest, AUuencodedBlockInTheTextIsAFile) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
  std::string data;
  // Makes 90 bytes, two full uuencode lines of 45. The size must stay a multiple of 45, as the
  // loop below hands over 45 bytes at each step. The values run 7, 60, 113 and so on, and none
  // repeats, so lost or swapped bytes show.
  for (int i = 0; i < 90; ++i) data += static_cast<char>((i * 53 + 7) & 0xFF);
  std::string block = "begin 644 data.bin\r\n";
  for (std::size_t at = 0; at < data.size(); at += 45) {
    block += EncodeGroups(reinterpret_cast<const std::uint8_t*>(data.data() + at), 45,
                          Alphabet::kUuencode) +
             "\r\n";
  }
  // The lone backquote is a line of length zero, which closes the data before "end".
  block += "`\r\nend\r\n";
  NewMail(
      "From: Bela <bela@example.hu>\r\nTo: anna@mail.tarnwick.example\r\nSubject: File\r\n"
      "Date: Sun, 4 Jan 1998 10:00:00 +0100\r\n\r\nHere it is:\r\n" +
      block + "Bye\r\n");
  Send();
  Keys({CharKey('n')});  // no copy
  ForwardMessage(composer, 0);
  EXPECT_TRUE(terminal.keys.empty());
  const std::string sent = Sent();
  EXPECT_EQ(sent.find("begin 644"), std::string::npos) << sent;
  // The lines before and after the block must meet with no gap. The blank line in front is the one
  // after the forward's heading.
  EXPECT_NE(sent.find("\r\n\r\nHere it is:\r\nBye\r\nEdited by the test.\r\n"), std::string::npos)
      << sent;
  dir.Write("expected/data.bin", data);
  // A uuencoded block gives a name and a mode but no media type, so the general type for bytes is
  // expected.
  CheckWithPython("--attach " + Quote((dir.path() / "expected" / "data.bin").string()) +
                  " --type data.bin=application/octet-stream");

  // The first message must leave OUT, or SentPath would find two files.
  ClearOut();
  Send();
  ReplyToMessage(composer, 0);
  // The match starts at the name and leaves out the date before it. It also shows that the removed
  // block leaves no empty quoted line behind.
  EXPECT_NE(Sent().find(" Bela wrote:\r\n> Here it is:\r\n> Bye\r\nEdited"), std::string::npos)
      << Sent();
}

}  // namespace
}  // namespace tarnwick
