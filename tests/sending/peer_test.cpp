// Outgoing messages read by mail software of other makers: Python's email
// package with its default policy, munpack and uudeview. Every attachment
// must come back as the bytes of its file, the subject, the sender and the
// body as the text that was written.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "sending/outgoing_fixture.h"
#include "tmux_session.h"

namespace tarnwick {
namespace {

// Built from the source directory set at compile time, so the script is not looked up in the
// working directory.
const std::string kChecker = std::string(TARNWICK_SOURCE_DIR) + "/tests/sending/peer_check.py";

// access() does not search PATH, so the callers pass full paths.
bool Installed(const char* program) {
  return access(program, X_OK) == 0;
}

// The text a reader must see for a body (UTF-8, or CWI-2 when it is not
// UTF-8) sent with a choice: every character, but in ASCII 7-bit, which
// takes the accents off.
std::string ExpectedBody(const std::string& body, int choice) {
  const std::string utf8 = IsValidUtf8(body) ? body : CwiToUtf8(body);
  if (choice != transfer::kAscii7) return utf8;
  std::string cwi = Utf8ToCwi(utf8);
  ToAscii7(cwi);
  return cwi;
}

// Takes the low eight bits of each draw. The generator is passed by reference, so a second
// attachment continues the sequence instead of repeating the first one's bytes. Size 0 gives an
// empty file.
std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

struct Attachment {
  std::string name;
  std::size_t size;
  int choice;
};

struct PeerCase {
  const char* note;
  int mode;
  int bodyChoice;
  std::string body;     // UTF-8, as the editor writes it
  std::string subject;  // UTF-8
  std::string from;     // UTF-8
  std::vector<Attachment> attachments;
  bool list = false;
};

class PeerTest : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so a machine without these tools
  // reports skipped tests, not failed ones.
  void SetUp() override {
    if (!Installed("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed (Debian python3)";
    if (!Installed("/usr/bin/munpack")) GTEST_SKIP() << "munpack is not installed (Debian mpack)";
    if (!Installed("/usr/bin/uudeview"))
      GTEST_SKIP() << "uudeview is not installed (Debian uudeview)";
  }
};

void CheckCase(const PeerCase& c) {
  SCOPED_TRACE(c.note);
  OutgoingFixture f;
  f.settings.SENDMAIL = static_cast<std::int16_t>(c.mode);
  f.settings.OUTBOX = "OUTBOX.MBX";
  f.SetBody(c.body);
  f.state.mail.parts[0].choice = c.bodyChoice;
  f.state.mail.subject = c.subject;
  f.state.mail.from = c.from;
  if (c.list) {
    f.dir.Write("ADDRBOOK/LIST.ADR", "a@x.org\r\n" + Cwi("Kovács Béla <b@y.hu>\r\n"));
    f.state.mail.to = "list.adr";
  }
  std::mt19937 random(7);
  std::string attachArgs;
  bool inline_ = false;
  for (const Attachment& a : c.attachments) {
    f.Attach(a.name, RandomBytes(random, a.size), a.choice);
    attachArgs += " --attach " + Quote((f.dir.path() / "FILES" / a.name).string());
    // munpack and uudeview make names of their own of names beyond
    // printable ASCII and of names with quotes.
    const bool ascii = std::all_of(a.name.begin(), a.name.end(), [](char ch) {
      const auto byte = static_cast<unsigned char>(ch);
      return byte >= 0x20 && byte < 0x7F && ch != '"' && ch != '\\';
    });
    if (a.choice == transfer::kBase64 && ascii) attachArgs += " --munpack " + a.name;
    if ((a.choice == transfer::kUuencode || a.choice == transfer::kXxencode ||
         a.choice == transfer::kBase64) &&
        ascii) {
      attachArgs += " --uudeview " + a.name;
    }
    if (a.choice == transfer::kCode91) attachArgs += " --code91 " + a.name;
    inline_ = inline_ || a.choice == transfer::kUuencode || a.choice == transfer::kCode91;
  }
  WriteOutgoingMessage(f.platform, f.settings, f.state, true, false);

  std::string message;
  if (c.mode == 3) {
    message = (f.dir.path() / "OUTBOX.MBX").string();
  } else {
    ASSERT_EQ(f.OutFiles().size(), 1u);
    message = (f.dir.path() / "OUT" / f.OutFiles()[0]).string();
  }
  f.dir.Write("expected-body.txt", ExpectedBody(c.body, c.bodyChoice));
  const std::string command = "/usr/bin/python3 " + Quote(kChecker) + " " + Quote(message) +
                              (c.mode == 3 ? " mbox" : " dollar") + " --subject " +
                              Quote(c.subject) + " --from " + Quote(c.from) + " --body " +
                              Quote((f.dir.path() / "expected-body.txt").string()) +
                              (inline_ && !IsMultipart(f.state.mail) ? " --body-prefix" : "") +
                              attachArgs + " 2>&1; echo EXIT=$?";
  const std::string output = Output(command);
  EXPECT_NE(output.find("EXIT=0"), std::string::npos) << output;
}

const std::string kHungarian = "Árvíztűrő tükörfúrógép\r\nŐszi szél, Ű és ő.\r\n";
// Letters of ISO-8859-2 beside characters that no ISO charset holds.
const std::string kPolish = "Zażółć gęślą jaźń – 5 € „idézet”\r\n";
const std::string kAscii = "Plain text, line one.\r\nAnd = two_\r\n";
// A body of the code page, as a file written before UTF-8 holds it.
const std::string kHungarianCwi = Cwi(kHungarian);

TEST_F(PeerTest, EveryBodyChoiceInEverySendMode) {
  const struct {
    int choice;
    const std::string& body;
  } bodies[] = {
      {transfer::kAscii7, kHungarian},
      {transfer::kAscii8, kAscii},
      {transfer::kAsciiQuoted, kAscii},
      {transfer::kIso8, kHungarian},
      {transfer::kIsoQuoted, kHungarian},
      {transfer::kUtf8Quoted, kHungarian},
      {transfer::kUtf8Bit, kHungarian},
      {transfer::kUtf8Quoted, kPolish},
      {transfer::kUtf8Bit, kPolish},
      // the ASCII forms that keep the text say what it is in
      {transfer::kAscii8, kPolish},
      {transfer::kAsciiQuoted, kHungarian},
      {transfer::kAscii8, kHungarianCwi},
      {transfer::kAsciiQuoted, kHungarianCwi},
  };
  for (const int mode : {1, 8, 3}) {
    for (const auto& b : bodies) {
      CheckCase({"body choice",
                 mode,
                 b.choice,
                 b.body,
                 "Őszi levél",
                 "Kovács Béla <bela@example.hu>",
                 {}});
    }
  }
}

TEST_F(PeerTest, AttachmentsSingleAndMultipart) {
  const PeerCase cases[] = {
      {"base64 multipart",
       1,
       transfer::kUtf8Quoted,
       kHungarian,
       "Képek: a nyaralás",
       "Anna <anna@mail.tarnwick.example>",
       {{"PHOTO.JPG", 5701, transfer::kBase64}, {"EMPTY.BIN", 0, transfer::kBase64}}},
      {"uuencode inline",
       8,
       transfer::kAscii7,
       kAscii,
       "Files",
       "anna@mail.tarnwick.example",
       {{"A.BIN", 4501, transfer::kUuencode}, {"B.BIN", 1, transfer::kUuencode}}},
      {"every binary form in one multipart message",
       3,
       transfer::kIsoQuoted,
       kHungarian,
       "Minden fájl",
       "Kiss Anna <anna@mail.tarnwick.example>",
       {{"X.BIN", 1000, transfer::kXxencode},
        {"U.BIN", 46, transfer::kUuencode},
        {"C.BIN", 300, transfer::kCode91},
        {"B.BIN", 58, transfer::kBase64}}},
      {"Code91 inline",
       1,
       transfer::kAscii7,
       kAscii,
       "Code91",
       "anna@mail.tarnwick.example",
       {{"C.BIN", 777, transfer::kCode91}}},
      {"list message",
       1,
       transfer::kUtf8Bit,
       kHungarian,
       "Listára: ülés",
       "Kiss Anna <anna@mail.tarnwick.example>",
       {{"DOC.PDF", 3000, transfer::kBase64}},
       true},
  };
  for (const PeerCase& c : cases) CheckCase(c);
}

TEST_F(PeerTest, LongHungarianSubjectFoldsAndDecodes) {
  std::string subject;
  for (int i = 0; i < 9; ++i) subject += "Őszi szél fúj, ";
  CheckCase({"long subject",
             1,
             transfer::kAscii7,
             kAscii,
             subject + "vége",
             "Nagyon Hosszú Nevű Feladó Őrmester <orm@example.hu>",
             {}});
}

// Attachments keep their names in any script (RFC 2231 "filename*").
TEST_F(PeerTest, AttachmentNamesInAnyScriptComeBackExactly) {
  CheckCase(
      {"UTF-8 file names",
       1,
       transfer::kAscii7,
       kAscii,
       "Files",
       "anna@mail.tarnwick.example",
       {{"Jelentés 2026.pdf", 700, transfer::kBase64}, {"管理.doc", 300, transfer::kBase64}}});
}

// A name with a quote, with CR LF (which must not end the header line),
// with Polish letters, and one long enough for RFC 2231 sections: each comes
// back from get_filename() exactly, and no part header gains a field.
TEST_F(PeerTest, AttachmentNamesThatNeedEncodingComeBackExactly) {
  std::string longName;
  for (int i = 0; i < 6; ++i) longName += "Zażółć gęślą jaźń ";
  CheckCase({"names to encode",
             1,
             transfer::kAscii7,
             kAscii,
             "Files",
             "anna@mail.tarnwick.example",
             {{"say \"hi\".png", 100, transfer::kBase64},
              {"two\r\nX-Injected: yes.pdf", 200, transfer::kBase64},
              {"Zażółć gęślą jaźń.png", 300, transfer::kXxencode},
              {longName + ".pdf", 400, transfer::kBase64}}});
}

// Subjects and senders in any script come back exactly as typed: Polish
// letters (all in ISO-8859-2), and the dash, euro sign, Hungarian quotes,
// Cyrillic and Chinese, which go out as UTF-8 words.
TEST_F(PeerTest, SubjectsAndSendersInAnyScriptComeBackExactly) {
  const struct {
    const char* what;
    const char* subject;
    const char* from;
  } cases[] = {
      {"Polish", "Zażółć gęślą jaźń", "Łukasz Żółw <lukasz@example.pl>"},
      {"beyond ISO-8859-2", "Zażółć gęślą jaźń – 5 € „idézet” Привет 管理",
       "Ivan Петров <ivan@example.ru>"},
  };
  for (const auto& c : cases) {
    CheckCase({c.what, 1, transfer::kAscii7, kAscii, c.subject, c.from, {}});
  }
}

}  // namespace
}  // namespace tarnwick
