/*
 * Checks how a mail becomes an outgoing file, an outbox entry or a copy-to-self entry, and how its
 * header lines and date are written. The message tests change a fixture's settings and mail, run
 * WriteOutgoingMessage on a scratch directory, then read the results back and compare them line by
 * line. Its two flags choose the sending and the copy, so either can be tested alone. The
 * fixture's fixed seed and clock make file numbers and time stamps repeatable, while the
 * Message-ID's random digits are checked by shape alone. The last tests call the header and date
 * functions directly, without a mail.
 */
#include "sending/outgoing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "sending/encoders.h"
#include "sending/outgoing_fixture.h"
#include "sending/outgoing_headers.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// A terminator at the very end of the text adds no entry: "a\r\n\r\n" gives {"a", ""}. An empty
// string at the end of an expected list therefore stands for a real empty line in the file.
std::vector<std::string> Lines(const std::string& text, std::string_view end = "\r\n") {
  return SplitLines(text, end);
}

// Compares whole lines, so a prefix is not enough: "Content-Type: image/png" is not found when the
// written line goes on with a name parameter.
bool Has(const std::vector<std::string>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct Writer : OutgoingFixture {
  // Sends and returns the one outgoing file's lines.
  std::vector<std::string> Send() {
    // The first flag asks for the sending and the second for the copy to self, so a run of Send
    // leaves the copy folder as it was.
    WriteOutgoingMessage(platform, settings, state, true, false);
    const std::vector<std::string> names = OutFiles();
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one. The check for an empty list after it keeps names[0] from reading
    // past the end. Exactly one file is expected, so Send suits one call per fixture and the modes
    // that write into OUT, not the outbox mode.
    EXPECT_EQ(names.size(), 1u);
    if (names.empty()) return {};
    return Lines(dir.Read("OUT/" + names[0]));
  }
};

// The Message-ID value of the written lines: "<stamp.number.random@host>"
// checked in shape; the caller checks what it knows of it.
std::string MessageIdLine(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    // Searching backwards from position 0 can match only at the start of the line. The field name
    // with its colon and blank is 12 characters long, so the value begins at offset 12.
    if (line.rfind("Message-ID: ", 0) == 0) return line.substr(12);
  }
  return {};
}

TEST(WriteOutgoingMessage, SinglePartSevenBitInModeOne) {
  Writer w;
  std::string shown;  // the screen during the pause
  // The hook overwrites the text at each presentation of the screen, so what remains is the last
  // screen shown while the call ran.
  w.scripted.terminal.onPresent = [&shown](const Console& console) { shown = ScreenText(console); };
  const std::vector<std::string> lines = w.Send();
  EXPECT_NE(shown.find("Sending mail..."), std::string::npos) << shown;
  EXPECT_NE(shown.find("Ok open!  1  8"), std::string::npos) << shown;
  const std::string name = w.OutFiles()[0];
  // The file name is eight decimal digits and an extension. The same digits come back inside the
  // Message-ID and, in multipart mail, inside the boundary.
  const std::string number = name.substr(0, 8);
  EXPECT_EQ(name, number + ".101");
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos);
  // The time of writing, the file's number, 16 hex digits of the system's
  // generator, the sender's host.
  const std::string id = MessageIdLine(lines);
  ASSERT_EQ(id.size(), 1 + 14 + 1 + 8 + 1 + 16 + std::string("@mail.tarnwick.example>").size())
      << id;
  // The offsets follow from the parts: "<" (1), the stamp (14), a dot, the number (8) and a dot
  // make 25 characters. The 16 hex digits then run from 25 to 40, and the host begins at 41 with
  // its "@".
  EXPECT_EQ(id.substr(0, 25), "<19800101000000." + number + ".") << id;  // the fixture's clock
  EXPECT_EQ(id.substr(25, 16).find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  EXPECT_EQ(id.substr(41), "@mail.tarnwick.example>") << id;
  // The envelope comes first: "$$", the recipient and an empty line, then the header. The
  // Message-ID is taken from the output itself, since its random digits cannot be foretold. The
  // empty string at the end is a line written after the body, whose own last line already ends
  // with CR LF.
  const std::vector<std::string> expected = {
      "$$",
      "bela@example.org",
      "",
      "From: Anna Kiss <anna@mail.tarnwick.example>",
      "Organization: Tarnwick Test",
      "To: bela@example.org",
      "Subject: Lunch",
      "Date: Mon, 05 Jan 1998 09:03:07 +0100",
      "X-Mailer: Tarnwick Mail v3.2 beta (c) 2026 the Tarnwick Mail authors",
      "Reply-To: anna@mail.tarnwick.example",
      "Message-ID: " + MessageIdLine(lines),
      "MIME-Version: 1.0",
      "Content-Type: text/plain; charset=us-ascii",
      "Content-Transfer-Encoding: 7bit",
      "",  // the body begins as written, after the header's empty line
      "Hello there,",
      "see you.",
      "",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(w.dir.Read("OUT/" + name).substr(0, 4), "$$\r\n");
  // Comparing the whole vector also proves that there was just one pause.
  EXPECT_EQ(w.scripted.terminal.pauses, std::vector<int>{200});
}

TEST(WriteOutgoingMessage, MultipartWhenAnAttachmentIsNotUuencodeOrCode91) {
  // One attachment outside the two inline forms is enough to make the mail multipart, as the pair
  // of uuencode and xxencode shows. Nothing is sent in this loop; the decision is read from the
  // mail's choices.
  struct Case {
    std::vector<int> choices;
    bool multipart;
  } cases[] = {
      {{transfer::kBase64}, true},
      {{transfer::kUuencode}, false},
      {{transfer::kCode91, transfer::kUuencode}, false},
      {{transfer::kUuencode, transfer::kXxencode}, true},
      {{transfer::kAscii7}, true},
  };
  for (const Case& c : cases) {
    Writer w;
    for (const int choice : c.choices)
      w.Attach("A" + std::to_string(choice) + ".BIN", "xyz", choice);
    EXPECT_EQ(IsMultipart(w.state.mail), c.multipart);
  }

  Writer w;
  w.Attach("PIC.GIF", "GIF89a", transfer::kBase64);
  const std::vector<std::string> lines = w.Send();
  std::string boundary;
  for (const std::string& line : lines) {
    if (line.rfind("Content-Type: multipart/mixed; boundary=\"", 0) == 0) {
      // The matched prefix, with its opening quote, is 41 characters long. Taking 42 off the
      // line's length also drops the closing quote.
      boundary = line.substr(41, line.size() - 42);
    }
  }
  // The 34 characters are the 15 of the fixed start, the 8 digits of the file number and 11 more,
  // whose content is left open here.
  ASSERT_EQ(boundary.size(), 34u);
  EXPECT_EQ(boundary.substr(0, 15), "----=_NextPart_");
  EXPECT_EQ(boundary.substr(15, 8), w.OutFiles()[0].substr(0, 8));
  const auto first = std::find(lines.begin(), lines.end(), "--" + boundary);
  ASSERT_NE(first, lines.end());
  // The iterator can step back because the envelope and header stand before the first boundary
  // line.
  EXPECT_EQ(*(first - 1), "");  // no preamble: the header block's empty line
  EXPECT_EQ(*(first + 1), "Content-Type: text/plain; charset=us-ascii");
  EXPECT_TRUE(Has(lines, "Content-Type: image/gif; name=\"PIC.GIF\""));
  EXPECT_TRUE(Has(lines, "Content-Disposition: attachment; filename=\"PIC.GIF\""));
  EXPECT_TRUE(Has(lines, "R0lGODlh"));
  EXPECT_TRUE(Has(lines, "--" + boundary + "--"));
}

// A file part is declared by the type of its name's extension (the
// fixture's small table); a text type says the charset of its bytes.
TEST(WriteOutgoingMessage, AttachmentsCarryTheMediaTypeOfTheirNames) {
  // The bytes decide as well as the name: C5 91 is a valid UTF-8 sequence, so that text file gets
  // charset=utf-8, while a lone 93 is a continuation byte without a lead byte, and the .TXT file
  // holding it is declared application/octet-stream.
  const struct {
    const char* name;
    std::string content;
    int choice;
    const char* type;  // the Content-Type line
  } cases[] = {
      {"PHOTO.png", "\x89PNG\r\n\x1A\n", transfer::kBase64, "image/png; name=\"PHOTO.png\""},
      {"REPORT.PDF", "%PDF-1.4", transfer::kBase64, "application/pdf; name=\"REPORT.PDF\""},
      {"XX.PNG", "x", transfer::kXxencode, "image/png; name=\"XX.PNG\""},
      {"DATA.xyz", "x", transfer::kBase64, "application/octet-stream; name=\"DATA.xyz\""},
      {"README", "x", transfer::kBase64, "application/octet-stream; name=\"README\""},
      {"PLAIN.TXT", "plain\r\n", transfer::kBase64, "text/plain; name=\"PLAIN.TXT\""},
      {"UTF8.TXT", "\xC5\x91sz\r\n", transfer::kBase64,
       "text/plain; charset=utf-8; name=\"UTF8.TXT\""},
      // bytes of the code page: no charset name covers them
      {"CWI.TXT", "\x93sz\r\n", transfer::kBase64, "application/octet-stream; name=\"CWI.TXT\""},
      // Code91 text is no PNG
      {"C91.PNG", "x", transfer::kCode91, "application/octet-stream; name=\"C91.PNG\""},
      // a text form is text/plain whatever the name
      {"TEXT.PNG", "plain\r\n", transfer::kAscii8, "text/plain; charset=us-ascii"},
  };
  Writer w;
  // All the files go into a single message. Their names must differ, because Attach writes them
  // into one directory and a repeated name would replace the earlier content.
  for (const auto& c : cases) w.Attach(c.name, c.content, c.choice);
  const std::vector<std::string> lines = w.Send();
  for (const auto& c : cases) {
    EXPECT_TRUE(Has(lines, std::string("Content-Type: ") + c.type)) << c.name;
  }
}

TEST(WriteOutgoingMessage, UuencodedAttachmentsFollowTheBodyInline) {
  Writer w;
  w.Attach("A.BIN", "A", transfer::kUuencode);
  w.Attach("NOTHERE.BIN", "", transfer::kUuencode);
  // Attach has to write a file to register the part, so the file is removed afterwards. The mail
  // then names an attachment that is gone by the time of sending.
  std::filesystem::remove(w.dir.path() / "FILES/NOTHERE.BIN");
  const std::vector<std::string> lines = w.Send();
  EXPECT_FALSE(Has(lines, "MIME-Version: 1.0") && Has(lines, "Content-Type: multipart/mixed"));
  const auto body = std::find(lines.begin(), lines.end(), "see you.");
  ASSERT_NE(body, lines.end());
  // An empty line precedes each attachment, and the encoder ends its block with another after
  // "end". In "!00" the "!" is 32 + 1 for one byte; "A" is 01000001, which gives the six-bit
  // groups 16 and 16, each written as 32 + 16, the character "0". The missing file leaves an error
  // line in its place, and the message is still written.
  const std::vector<std::string> expected = {"",    "begin 644 A.BIN",
                                             "!00", "`",
                                             "end", "",
                                             "",    "SENDMAIL ERROR: Attachment file not found!!!",
                                             ""};
  EXPECT_EQ(std::vector<std::string>(body + 1, lines.end()), expected);
}

TEST(WriteOutgoingMessage, EnvelopesOfTheSendModes) {
  // Mode 8: the sender on the "$$" line, "T " before each recipient, a
  // second empty line at the end; the file is a ".msg".
  {
    Writer w;
    w.settings.SENDMAIL = 8;
    const std::vector<std::string> lines = w.Send();
    EXPECT_EQ(w.OutFiles()[0].substr(8), ".msg");
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "$$ anna@mail.tarnwick.example");
    EXPECT_EQ(lines[1], "T bela@example.org");
    EXPECT_EQ(lines[2], "");
    // With the final CR LF dropped by the splitting, two empty strings mean two empty lines after
    // the body, where mode 1 leaves one.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"see you.", "", ""}));
  }
  // Mode 3 with a list message: appended to the outbox after what it
  // holds, and no recipient anywhere but the MULTI_TO header.
  {
    Writer w;
    w.settings.SENDMAIL = 3;
    w.settings.OUTBOX = "OUTBOX.MBX";
    w.dir.Write("OUTBOX.MBX", "earlier\r\n");
    // The book mixes a plain address, an empty line, an entry commented out with ";" and a named
    // mailbox, so the search below covers both members and non-members.
    w.dir.Write("ADDRBOOK/FRIENDS.ADR", "a@x.org\r\n\r\n;c@x.org\r\nBob <b@y.org>\r\n");
    w.state.mail.to = "friends.adr";
    w.dir.Write("TEMP/WORK1.TXT", "From here on\r\n");
    // Called directly rather than through Send, which expects a file in OUT; this mode writes to
    // the outbox file alone.
    WriteOutgoingMessage(w.platform, w.settings, w.state, true, false);
    const std::string box = w.dir.Read("OUTBOX.MBX");
    const std::vector<std::string> lines = Lines(box);
    EXPECT_EQ(lines[0], "earlier");
    EXPECT_EQ(lines[1], "From - Mon, 05 Jan 1998 09:03:07 +0100");
    EXPECT_EQ(lines[2], "From: Anna Kiss <anna@mail.tarnwick.example>");
    EXPECT_TRUE(Has(lines, "To: Multiple recipients of list <anna@mail.tarnwick.example>"));
    // Readers of this mailbox form split it at lines beginning with "From ", as the one before the
    // header does. The ">" keeps the body text from being taken for such a separator.
    EXPECT_TRUE(Has(lines, ">From here on")) << "a body line must not start a message";
    for (const char* recipient : {"a@x.org", "c@x.org", "b@y.org"}) {
      EXPECT_EQ(box.find(recipient), std::string::npos) << recipient;
    }
    EXPECT_TRUE(w.OutFiles().empty());
  }
}

// Every line of the book but comments reaches the envelope, a line of
// several mailboxes with each of them.
TEST(WriteOutgoingMessage, ListMessageGoesToEveryLineOfTheBook) {
  Writer w;
  w.dir.Write("ADDRBOOK/FRIENDS.ADR",
              "; Colleagues\r\na@x.org\r\n\r\n;c@x.org\r\n\"Bob B\" <b@y.org>\r\n"
              "\"Nagy, Peter\" <p@z.org>, d@z.org\r\n");
  // The spelling differs in case from the file on disk and the book is still found. The copy
  // further down keeps the name as it was typed.
  w.state.mail.to = "Friends.Adr";
  const std::vector<std::string> lines = w.Send();
  const std::vector<std::string> envelope(lines.begin(), lines.begin() + 6);
  EXPECT_EQ(envelope,
            (std::vector<std::string>{"$$", "a@x.org", "b@y.org", "p@z.org", "d@z.org", ""}));
  EXPECT_TRUE(Has(lines, "To: Multiple recipients of list <anna@mail.tarnwick.example>"));

  WriteOutgoingMessage(w.platform, w.settings, w.state, false, true);
  const std::vector<std::string> copy = Lines(w.dir.Read("VUD/COPYSELF.VUD"), "\n");
  // The fixture's copy folder starts empty, so the list is its whole content. The copy shows the
  // members as the book writes them, names included, where the envelope holds bare addresses. The
  // end mark 1A has no line end after it and so forms the last entry.
  const std::vector<std::string> expected = {
      "From: Anna Kiss <anna@mail.tarnwick.example>",
      "Subject: Lunch",
      "Date: Mon, 05 Jan 1998 09:03:07 +0100",
      "To: LIST Friends.Adr",
      "List-members:",
      "   a@x.org",
      "   \"Bob B\" <b@y.org>",
      "   \"Nagy, Peter\" <p@z.org>, d@z.org",
      "",
      "Hello there,",
      "see you.",
      "\x1A",
  };
  EXPECT_EQ(copy, expected);
}

// A body line over the 998 characters SMTP takes goes quoted-printable in
// the charset of the choice, its soft line breaks keeping every line short.
TEST(WriteOutgoingMessage, ALineOverSmtpsLimitGoesQuotedPrintable) {
  const struct {
    int choice;
    const char* header;
  } cases[] = {
      {transfer::kAscii7, "Content-Type: text/plain; charset=us-ascii"},
      {transfer::kUtf8Bit, "Content-Type: text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    Writer w;
    w.SetBody("Short line\n" + std::string(1500, 'x') + "\nEnd\n");
    w.state.mail.parts[0].choice = c.choice;
    const std::vector<std::string> lines = w.Send();
    EXPECT_TRUE(Has(lines, c.header)) << c.choice;
    EXPECT_TRUE(Has(lines, "Content-Transfer-Encoding: quoted-printable")) << c.choice;
    // Joined again at its soft line breaks, the long line is whole.
    std::string joined;
    bool inLongLine = false;
    for (const std::string& line : lines) {
      // This applies to header lines too. The fixture's Message-ID line comes to exactly 76
      // characters, 12 for the field name and 64 for the value, so a longer host in the sender's
      // address would fail here whatever the body holds.
      EXPECT_LE(line.size(), 76u) << line.substr(0, 40);
      if (!inLongLine && !line.starts_with("xxx")) continue;
      if (!inLongLine && !joined.empty()) break;
      // In quoted-printable a literal "=" is written as =3D, so one at the end of a line can only
      // mark a soft break. It is cut off before joining, and the first line without it ends the
      // long line.
      const bool soft = !line.empty() && line.back() == '=';
      joined += soft ? line.substr(0, line.size() - 1) : line;
      inLongLine = soft;
    }
    EXPECT_EQ(joined, std::string(1500, 'x'));
  }
  // A body without such a line keeps its choice.
  Writer w;
  w.SetBody("Short line\n");
  EXPECT_TRUE(Has(w.Send(), "Content-Transfer-Encoding: 7bit"));
}

// A To of several addresses puts every one of them into the envelope.
TEST(WriteOutgoingMessage, EveryAddressOfToReachesTheEnvelope) {
  // The rows cover a comma in a quoted name, a semicolon as separator, a trailing comment and a
  // group. The group's name and the display names stay out of the envelope.
  const struct {
    const char* to;
    std::vector<std::string> recipients;
  } cases[] = {
      {"anna@example.org, peter@example.com", {"anna@example.org", "peter@example.com"}},
      {"\"Nagy, Peter\" <peter@example.com>", {"peter@example.com"}},
      {"Anna <anna@example.org>; bob@example.net (Bob)", {"anna@example.org", "bob@example.net"}},
      {"team: a@x.org, b@x.org;", {"a@x.org", "b@x.org"}},
      {"anna@example.org", {"anna@example.org"}},
  };
  for (const auto& c : cases) {
    Writer w;
    w.state.mail.to = c.to;
    const std::vector<std::string> lines = w.Send();
    std::vector<std::string> expected = {"$$"};
    expected.insert(expected.end(), c.recipients.begin(), c.recipients.end());
    // The closing empty line belongs to the comparison: it proves that no further recipient
    // follows the expected ones.
    expected.push_back("");
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(expected.size())),
        expected)
        << c.to;
  }
}

// Cc and Bcc: every address once in the envelope (a book named in Cc with
// its members), the Cc in the header, the Bcc nowhere in what is sent but
// in the outbox form, whose gateway takes it off; the copy keeps both.
TEST(WriteOutgoingMessage, CcAndBccReachTheEnvelopeAndOnlyTheCcTheHeader) {
  const struct {
    const char* note;
    int mode;
    const char* cc;
    std::vector<std::string> envelope;
    const char* ccHeader;   // empty: none
    const char* bccHeader;  // empty: none
  } cases[] = {
      {"mode 1",
       1,
       "\"Kiss, Cili\" <cili@example.org>, dora@example.org, BELA@example.org",
       {"$$", "bela@example.org", "cili@example.org", "dora@example.org", "boss@example.org", ""},
       "Cc: \"Kiss, Cili\" <cili@example.org>, dora@example.org, BELA@example.org",
       ""},
      {"mode 8",
       8,
       "dora@example.org",
       {"$$ anna@mail.tarnwick.example", "T bela@example.org", "T dora@example.org",
        "T cili@example.org", "T boss@example.org", ""},
       "Cc: dora@example.org",
       ""},
      {"a book in Cc",
       1,
       "team.adr",
       {"$$", "bela@example.org", "a@x.org", "b@y.org", "cili@example.org", "boss@example.org",
        "dora@example.org", ""},
       "",
       ""},
      {"mode 3",
       3,
       "dora@example.org",
       {"From - Mon, 05 Jan 1998 09:03:07 +0100"},
       "Cc: dora@example.org",
       "Bcc: cili@example.org, boss@example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    Writer w;
    w.settings.SENDMAIL = static_cast<std::int16_t>(c.mode);
    w.settings.OUTBOX = "OUTBOX.MBX";
    w.dir.Write("ADDRBOOK/TEAM.ADR", "a@x.org\r\nBob <b@y.org>\r\n");
    w.state.mail.cc = c.cc;
    // Dora stands in Cc already: she gets the message once.
    w.state.mail.bcc = "cili@example.org, boss@example.org, dora@example.org";
    std::vector<std::string> lines;
    if (c.mode == 3) {
      WriteOutgoingMessage(w.platform, w.settings, w.state, true, false);
      lines = Lines(w.dir.Read("OUTBOX.MBX"));
    } else {
      lines = w.Send();
    }
    ASSERT_GE(lines.size(), c.envelope.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(),
                                       lines.begin() + static_cast<long>(c.envelope.size())),
              c.envelope);
    const std::vector<std::string> rest(lines.begin() + static_cast<long>(c.envelope.size()),
                                        lines.end());
    // Returns the first matching line whole, or an empty string, which is how the table marks a
    // header that must be absent. A folded header would yield its first line alone, so the Cc
    // values are kept short enough for one line.
    const auto field = [&rest](std::string_view name) {
      for (const std::string& line : rest) {
        if (line.starts_with(name)) return line;
      }
      return std::string();
    };
    EXPECT_EQ(field("Cc:"), c.ccHeader);
    EXPECT_EQ(field("Bcc:"), c.bccHeader);
    if (c.mode != 3) {
      // The boss address stands in Bcc and nowhere else in these rows, so finding it after the
      // envelope would mean that a blind recipient was disclosed.
      for (const std::string& line : rest) EXPECT_EQ(line.find("boss@"), std::string::npos) << line;
    }
  }
  Writer w;
  w.state.mail.cc = "dora@example.org";
  w.state.mail.bcc = "boss@example.org";
  WriteOutgoingMessage(w.platform, w.settings, w.state, false, true);
  const std::vector<std::string> copy = Lines(w.dir.Read("VUD/COPYSELF.VUD"), "\n");
  ASSERT_GE(copy.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(copy.begin(), copy.begin() + 5),
            (std::vector<std::string>{"From: Anna Kiss <anna@mail.tarnwick.example>",
                                      "To: bela@example.org", "Cc: dora@example.org",
                                      "Bcc: boss@example.org", "Subject: Lunch"}));
}

TEST(WriteOutgoingMessage, AMissingAddressBookOrSendModeSendsNothingButKeepsTheCopy) {
  struct Case {
    int mode;
    const char* outbox;
    const char* to;
    const char* reason;
  } cases[] = {
      {5, "", "bela@example.org", "SENDMAIL=5 is no send mode (1, 3 or 8)"},
      {3, "", "bela@example.org", "SENDMAIL=3 needs an OUTBOX file"},
      {1, "", "nobody.adr", "address book ADDRBOOK\\nobody.adr not found"},
      {8, "", "bela@example.org", "the directory NOWHERE\\ is missing"},
      {3, "NOWHERE\\OUTBOX", "bela@example.org", "the directory NOWHERE\\ is missing"},
  };
  for (const Case& c : cases) {
    Writer w;
    w.settings.SENDMAIL = static_cast<std::int16_t>(c.mode);
    w.settings.OUTBOX = c.outbox;
    // Set for all the rows, but it matters for mode 8, which writes its file there. The row with
    // the unknown address book reports the book instead.
    w.settings.MSG_DIR = "NOWHERE\\";
    w.state.mail.to = c.to;
    std::string shown;
    // The reason is on the screen while the program waits for a key, so it is captured at that
    // moment. The queued Enter answers the wait and lets the call return.
    w.scripted.terminal.onReadKey = [&shown](const Console& console) {
      shown = ScreenText(console);
    };
    w.scripted.terminal.Queue({kEnterKey});
    WriteOutgoingMessage(w.platform, w.settings, w.state, true, true);
    EXPECT_NE(shown.find(c.reason), std::string::npos) << shown;
    EXPECT_TRUE(w.OutFiles().empty());
    // The failed sending must not cost the user the text: the copy is written in each of these
    // cases.
    EXPECT_NE(w.dir.Read("VUD/COPYSELF.VUD").find("Hello there,"), std::string::npos);
  }
}

TEST(WriteOutgoingMessage, ReplyHeadersAndMessageIdOfASenderWithoutAt) {
  Writer w;
  // The stored id begins with a blank, yet the expected headers have a single one after the colon,
  // so the writer must not add a second.
  w.state.ReplyMessageId = " <abc@example.org>";
  std::vector<std::string> lines = w.Send();
  EXPECT_TRUE(Has(lines, "In-Reply-To: <abc@example.org>"));
  EXPECT_TRUE(Has(lines, "References: <abc@example.org>"));

  Writer bare;
  bare.state.mail.from = "averyveryverylonglocalpartwithoutanyhost";
  lines = bare.Send();
  const std::string number = bare.OutFiles()[0].substr(0, 8);
  const std::string id = MessageIdLine(lines);
  EXPECT_EQ(id.substr(16, 9), number + ".") << id;
  // Without an "@" in the sender, the text itself stands where the host would, cut from 40
  // characters to its first 32.
  EXPECT_EQ(id.substr(41), "averyveryverylonglocalpartwithou>") << id;
  for (const std::string& line : lines) EXPECT_NE(line.rfind("In-Reply-To:", 0), 0u);
}

// Two messages sent from the same seed of the program's own generator (two
// starts at the same time of day) have the same file number, and yet
// different Message-IDs.
TEST(WriteOutgoingMessage, MessageIdsDifferWhereFileNumbersRepeat) {
  std::vector<std::string> ids, numbers;
  for (int day = 0; day < 2; ++day) {
    Writer w;
    // Seeding again with the same value makes both rounds draw the same file number. The clock
    // stamp and the host are equal too, so the ids can differ in their 16 hex digits alone.
    SeedRandom(w.platform.random, 42);
    ids.push_back(MessageIdLine(w.Send()));
    numbers.push_back(w.OutFiles()[0]);
  }
  EXPECT_EQ(numbers[0], numbers[1]);
  EXPECT_NE(ids[0], ids[1]);
}

TEST(WriteOutgoingMessage, CopyAloneAppendsWithOneTerminator) {
  Writer w;
  w.dir.Write("VUD/COPYSELF.VUD", "From: old\nSubject: x\n\nold body\n\x1A");
  w.Attach("A.BIN", "A", transfer::kBase64);
  w.Attach("B\r\nTo: x.BIN", "B", transfer::kBase64);  // adds no line to the copy's header
  WriteOutgoingMessage(w.platform, w.settings, w.state, false, true);
  WriteOutgoingMessage(w.platform, w.settings, w.state, false, true);
  const std::string folder = w.dir.Read("VUD/COPYSELF.VUD");
  EXPECT_TRUE(w.OutFiles().empty());
  // One end mark belongs to the message already in the folder and one to each of the two copies.
  // Appending leaves the earlier mark in place.
  EXPECT_EQ(std::count(folder.begin(), folder.end(), '\x1A'), 3);
  EXPECT_EQ(folder.back(), '\x1A');
  EXPECT_EQ(folder.find('\r'), std::string::npos);
  // The CR and LF in the attachment's name each become "_". Left as they are, they would put a
  // forged "To:" line into the copy's header.
  EXPECT_NE(folder.find("Attachments:\n   FILES\\A.BIN\n   FILES\\B__To: x.BIN\n\nHello there,\n"
                        "see you.\n\x1A"),
            std::string::npos)
      << folder;
  EXPECT_EQ(ScreenText(w.scripted.console()).find("Sending mail..."), std::string::npos);

  // Neither copy-to-self folder: nothing is created.
  Writer none;
  // The fixture creates just the folder named in COPYSELF1, so both settings are pointed at names
  // that do not exist.
  none.settings.COPYSELF1 = "VUD\\NONE.VUD";
  none.settings.COPYSELF2 = "VUD\\NONE2.VUD";
  WriteOutgoingMessage(none.platform, none.settings, none.state, false, true);
  EXPECT_FALSE(none.dir.Exists("VUD/NONE.VUD"));
  EXPECT_FALSE(none.dir.Exists("VUD/NONE2.VUD"));
}

TEST(WriteOutgoingMessage, ATakenNameDrawsANewNumberAndLeavesTheOldFile) {
  Writer w;
  RandomNumbers probe;
  SeedRandom(probe, 42);
  std::string first;
  // Repeats the writer's own draws from the same seed to learn the number it will try first. The
  // planted file collides only as long as those eight digits are the first numbers the writer
  // takes from this generator.
  for (int i = 0; i < 8; ++i) first += static_cast<char>('0' + NextRandom(probe, 10));
  w.dir.Write("OUT/" + first + ".101", "somebody else's");
  WriteOutgoingMessage(w.platform, w.settings, w.state, true, false);
  const std::vector<std::string> names = w.OutFiles();
  ASSERT_EQ(names.size(), 2u) << "no working file is left behind";
  EXPECT_EQ(w.dir.Read("OUT/" + first + ".101"), "somebody else's");
  for (const std::string& name : names) EXPECT_EQ(name.substr(8), ".101");
}

TEST(EncodeHeader, PlainAsciiStaysEncodedWordsOtherwise) {
  struct Case {
    const char* name;
    std::string value;  // CWI-2
    HeaderValue kind;
    std::vector<std::string> lines;
  } cases[] = {
      {"Subject", "Lunch at noon", HeaderValue::kText, {"Subject: Lunch at noon"}},
      {"Subject",
       Cwi("Re: Árvíztűrő tükörfúrógép"),
       HeaderValue::kText,
       {"Subject: Re: =?ISO-8859-2?Q?=C1rv=EDzt=FBr=F5_t=FCk=F6rf=FAr=F3g=E9p?="}},
      {"From",
       Cwi("Kovács Béla <bela@example.hu>"),
       HeaderValue::kAddress,
       {"From: =?ISO-8859-2?Q?Kov=E1cs_B=E9la?= <bela@example.hu>"}},
      {"From",
       Cwi("\"Kovács Béla\" <bela@example.hu>"),
       HeaderValue::kAddress,
       {"From: =?ISO-8859-2?Q?Kov=E1cs_B=E9la?= <bela@example.hu>"}},
      {"To",
       Cwi("bela@example.hu (Kovács Béla)"),
       HeaderValue::kAddress,
       {"To: bela@example.hu (=?ISO-8859-2?Q?Kov=E1cs_B=E9la?=)"}},
      // each mailbox of a list on its own; a name with a comma stays quoted
      {"Cc",
       Cwi("Kovács Béla <bela@example.hu>, \"Nagy, Peter\" <p@z.org>"),
       HeaderValue::kAddressList,
       {"Cc: =?ISO-8859-2?Q?Kov=E1cs_B=E9la?= <bela@example.hu>, \"Nagy, Peter\"", " <p@z.org>"}},
      // a letter ISO-8859-2 lacks: the whole text goes as UTF-8
      {"Subject", Cwi("½ price"), HeaderValue::kText, {"Subject: =?UTF-8?Q?=C2=BD?= price"}},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeHeader(c.name, c.value, c.kind), c.lines) << c.value;

  // A long Hungarian subject folds at 78 characters into words of at most 75.
  std::string longSubject;
  for (int i = 0; i < 12; ++i) longSubject += Cwi("őszi ");
  const std::vector<std::string> lines = EncodeHeader("Subject", longSubject, HeaderValue::kText);
  ASSERT_GT(lines.size(), 1u);
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 78u) << line;
    for (const char ch : line) EXPECT_LT(static_cast<unsigned char>(ch), 0x80);
  }
  // A header line that continues another must begin with a blank, or a reader would take it for a
  // new field.
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i][0], ' ');
}

std::string PercentDecoded(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound makes sure that two digits follow the "%"; nearer to the end it is kept as it
    // stands. For "%C3%A9" the loop yields the two bytes C3 and A9, skipping the digits each time.
    if (text[i] == '%' && i + 2 < text.size()) {
      bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// A name that could end the quoted string or the line goes as RFC 2231
// writes it; a plain one stays quoted.
TEST(HeaderWithFileName, QuotedWhenPlainPercentEncodedOtherwise) {
  const std::string head = "Content-Disposition: attachment";
  const struct {
    std::string name;
    std::string line;
  } cases[] = {
      {"REPORT 1.DOC", head + "; filename=\"REPORT 1.DOC\""},
      {"say \"hi\".png", head + "; filename*=UTF-8''say%20%22hi%22.png"},
      {"back\\slash.txt", head + "; filename*=UTF-8''back%5Cslash.txt"},
      {"a\r\nX-Evil: 1.png", head + "; filename*=UTF-8''a%0D%0AX-Evil%3A%201.png"},
      {"tab\tdel\x7F", head + "; filename*=UTF-8''tab%09del%7F"},
      {"Żółw.pdf", head + "; filename*=UTF-8''%C5%BB%C3%B3%C5%82w.pdf"},
      {"\x82.txt", head + "; filename*=UTF-8''%C3%A9.txt"},  // a CWI-2 name: é
  };
  // A quote, a backslash, a control character or a byte above 7F moves the name to the percent
  // form, where blanks and colons are escaped as well. A plain name keeps its blank inside the
  // quotes. Bytes that are not valid UTF-8 are read as code page text first, so 82 comes out as
  // %C3%A9.
  for (const auto& c : cases) {
    EXPECT_EQ(HeaderWithFileName(head, "filename", c.name), std::vector<std::string>{c.line})
        << c.name;
  }

  // A long name goes in numbered sections, one on each folded line of at
  // most 78 characters, each of whole characters (readers decode every
  // section apart).
  std::string name;
  for (int i = 0; i < 12; ++i) name += "Zażółć gęślą ";
  const std::vector<std::string> lines =
      HeaderWithFileName("Content-Type: image/png", "name", name);
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Content-Type: image/png;");
  std::string joined;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_LE(line.size(), 78u) << line;
    const std::string start = " name*" + std::to_string(i - 1) + "*=" + (i == 1 ? "UTF-8''" : "");
    ASSERT_EQ(line.substr(0, start.size()), start);
    const bool last = i + 1 == lines.size();
    EXPECT_EQ(line.back() == ';', !last) << line;
    // The flag counts as 1 on all lines but the last, which takes off the ";" that separates the
    // sections.
    const std::string section = line.substr(start.size(), line.size() - start.size() - !last);
    // A letter such as "ż" is written as %C5%BC; a break between the two escapes would leave both
    // sections invalid on their own, even though the joined text would still be right.
    EXPECT_TRUE(IsValidUtf8(PercentDecoded(section))) << section;
    joined += section;
  }
  std::string expected;
  for (int i = 0; i < 12; ++i) expected += "Za%C5%BC%C3%B3%C5%82%C4%87%20g%C4%99%C5%9Bl%C4%85%20";
  EXPECT_EQ(joined, expected);
}

TEST(MakeDateText, MailDateWithTheLocalOffset) {
  // The fourth number is the weekday, with 1 for Monday and 6 for Saturday, and the last is the
  // offset from UTC in minutes. An offset of -330 is 5 hours and 30 minutes west, written as
  // -0530; zero gets a plus sign.
  struct Case {
    CivilTime time;
    const char* text;
  } cases[] = {
      {{1998, 1, 5, 1, 9, 3, 7, 0, 60}, "Mon, 05 Jan 1998 09:03:07 +0100"},
      {{2005, 12, 31, 6, 23, 59, 59, 0, 0}, "Sat, 31 Dec 2005 23:59:59 +0000"},
      {{2000, 1, 1, 6, 0, 0, 0, 0, -330}, "Sat, 01 Jan 2000 00:00:00 -0530"},
      {{2026, 7, 14, 2, 12, 0, 0, 0, 120}, "Tue, 14 Jul 2026 12:00:00 +0200"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeDateText(c.time), c.text);
}

}  // namespace
}  // namespace tarnwick
