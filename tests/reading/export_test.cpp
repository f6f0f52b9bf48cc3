/*
 * Runs the text export against real files in the fixture's directory, with the user's keys queued
 * on a scripted terminal. The tests climb from one quoted-printable line, through wrapping one
 * output line, to exporting a stored message, and then to opening the save file and saving a
 * selection. Keys go into the queue before the call that reads them, and the writer is closed
 * before the file is read back. Recorded screens show which questions were asked, and a key left
 * in the queue shows a question that never came.
 */
#include "reading/export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "reading_fixture.h"
#include "sending/encoders.h"
#include "store/mime_codecs.h"
#include "store/records.h"
#include "tmux_session.h"

namespace tarnwick {
namespace {

TEST(QuotedPrintableLineTest, EscapesSoftBreaksAndLongLines) {
  // Two halves of different letters make a lost, doubled or swapped half show up in the
  // comparison, which 600 equal letters would not do for a swap.
  const std::string long600 = std::string(300, 'q') + std::string(300, 'w');
  const struct {
    const char* why;
    std::string line;
    int mode;
    std::string text;
    // False only when the line ends in a bare "=" that was taken as a soft break: "join=" gives
    // "join" and false. Under kNone the same sign is ordinary text, so "caf=82=" comes back whole
    // and counts as complete.
    bool complete;
  } cases[] = {
      {"3D is the equals sign", "a=3Db", conversion::kDos, "a=b", true},
      {"lower-case digits", "=e1=E1", conversion::kDos, "\xE1\xE1", true},
      {"Win: letters through the table", "=E1=F5=F4=A0x", conversion::kWin, "\xA0\x93\x93 x", true},
      {"Win: unescaped bytes stay", "\xE1=E1", conversion::kWin, "\xE1\xA0", true},
      {"Dos: the byte itself", "caf=82", conversion::kDos, "caf\x82", true},
      {"No: unchanged, escapes included", "caf=82=", conversion::kNone, "caf=82=", true},
      {"an escape of a line end is a blank", "a=0Db=0Ac", conversion::kDos, "a b c", true},
      {"one character after = at the end stays", "x=4", conversion::kDos, "x=4", true},
      {"no hex digits: stays", "=G1=1", conversion::kDos, "=G1=1", true},
      {"soft line break", "join=", conversion::kDos, "join", false},
      {"an empty line", "", conversion::kDos, "", true},
      {"a long line is whole and complete", long600, conversion::kDos, long600, true},
      {"a long line with a soft break", long600 + "=", conversion::kDos, long600, false},
  };
  for (const auto& c : cases) {
    // The mode decides what an escape turns into. With kDos "=E1" is the byte E1 itself; with kWin
    // it goes through a table, so E1 gives A0 and both F5 and F4 give 93. Only escapes take that
    // road: a raw E1 next to "=E1" stays E1 while its neighbour becomes A0. An escaped CR or LF
    // becomes a blank, so a decoded line cannot break in two.
    const DecodedLine decoded = DecodeQuotedPrintableLine(c.line, c.mode);
    EXPECT_EQ(decoded.text, c.text) << c.why;
    EXPECT_EQ(decoded.complete, c.complete) << c.why;
  }
}

// Lines through WrapOutputLine as one input line each, answering the
// wrapping question with the given key.
class WrapTest : public ::testing::Test, public ReadingFixture {
 protected:
  std::string Wrap(const std::vector<std::string>& lines, char answer, std::string_view prefix = "",
                   bool enabled = false) {
    // The answer is queued before any line is written, because the question comes up inside
    // WrapOutputLine.
    scripted.terminal.Queue({CharKey(answer)});
    {
      TextWriter out(OpenFile(platform.files, "OUT.TXT", OpenMode::kCreate));
      ExportState state(platform, out, prefix);
      // True puts the state where a yes to the question would have left it, so lines shorter than
      // the asking limit are wrapped as well.
      state.WrapEnabled = enabled;
      // One state serves all the lines, as in one message, so an answer given at the first long
      // line still holds for the next ones. Each line must be appended, wrapped and written in
      // this order, since the three calls work on the same output line held in the state.
      for (const std::string& line : lines) {
        AppendToOutputLine(state, line);
        WrapOutputLine(state);
        WriteOutputLine(state);
      }
      out.Close();
    }
    // A line that asks nothing leaves its answer in the queue. Without the clearing, the 'Y' left
    // over from an 85-character line would answer the question of the next call, which is meant to
    // get 'n'.
    scripted.terminal.keys.clear();
    return dir.Read("OUT.TXT");
  }
};

// Positions count from 1 and include the quote marks. A word without a break is cut after 70
// columns and gets a hyphen: 100 letters give 70 and 30, but behind the four characters of "> > "
// only 66 fit, leaving 34. A vowel at 65 moves the cut there, so 80 letters split into 65 and 15.
// A blank at 71 ends the piece without a hyphen and stays at its end.
TEST_F(WrapTest, BreaksAtBlanksCommasHyphensThenVowels) {
  std::string vowel(80, 'x');
  vowel[64] = 'a';  // position 65
  std::string blank(90, 'y');
  blank[70] = ' ';  // position 71
  const struct {
    const char* why;
    std::string line;
    std::string prefix;
    std::string written;
  } cases[] = {
      {"a word of 100 letters", std::string(100, 'x'), "",
       std::string(70, 'x') + "-\r\n" + std::string(30, 'x') + "\r\n"},
      {"the quote marks carry over", std::string(100, 'x'), "> > ",
       "> > " + std::string(66, 'x') + "-\r\n> > " + std::string(34, 'x') + "\r\n"},
      {"after the vowel at 65", vowel, "",
       std::string(64, 'x') + "a-\r\n" + std::string(15, 'x') + "\r\n"},
      {"a blank at 71 ends the piece", blank, "",
       std::string(70, 'y') + " \r\n" + std::string(19, 'y') + "\r\n"},
  };
  // Wrapping was switched on by an earlier line of the message.
  for (const auto& c : cases) EXPECT_EQ(Wrap({c.line}, 'Y', c.prefix, true), c.written) << c.why;
}

TEST_F(WrapTest, TheQuestionComesOnceAtEightySixAndNoMeansNoWrapping) {
  RecordScreens();
  const std::string line85(85, 'x');
  EXPECT_EQ(Wrap({line85}, 'Y'), line85 + "\r\n");
  EXPECT_TRUE(screens.empty()) << "85 characters ask nothing";

  const std::string line86(86, 'x');
  // Both lines are over the limit but only one 'n' is queued. The refusal has to be remembered in
  // the state, or the second line would ask again and the count of screens below would be two.
  EXPECT_EQ(Wrap({line86, line86}, 'n'), line86 + "\r\n" + line86 + "\r\n");
  // A fatal check, because screens[0] is read next and must exist.
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_NE(screens[0].find("Tordeljem a sorokat?"), std::string::npos);
}

class ExportMessageTest : public ::testing::Test, public ReadingFixture {
 protected:
  // Exports the shown record without quote marks and returns the bytes written. Keys for the
  // questions must already be queued. The inner block closes and destroys the writer before the
  // file is read, so that buffered text is not missed.
  std::string Export(ReplyCapture* capture = nullptr,
                     ExportTarget target = ExportTarget::kMessageFile) {
    {
      TextWriter out(OpenFile(platform.files, "OUT.TXT", OpenMode::kCreate));
      ExportMessage(platform, store, shownRecord, out, "", capture, target);
      out.Close();
    }
    return dir.Read("OUT.TXT");
  }
};

// The same message in every stored form produces the same text: header and
// body, quoted-printable decoded from the line after the one that names it,
// soft breaks joined, and the last text after a soft break at the end.
TEST_F(ExportMessageTest, EveryFormGivesTheSameDecodedText) {
  // The soft break after "t=FCk=F6r" falls inside a word, so the two lines must be joined before
  // they are written. The final "end=" promises a next line that never comes; its text must still
  // be written when the message ends.
  const std::string message =
      "From: Anna <anna@example.hu>\n"
      "Subject: QP\n"
      "Content-Type: text/plain; charset=ISO-8859-2\n"
      "Content-Transfer-Encoding: quoted-printable\n"
      "\n"
      "=E1rv=EDzt=FBr=F5 t=FCk=F6r=\n"
      "f=FAr=F3g=E9p\n"
      "\n"
      "end=\n";
  // The header is copied as it stands, so the result still names quoted-printable although the
  // body is decoded. Line feeds come out as CR LF.
  const std::string expected =
      "From: Anna <anna@example.hu>\r\n"
      "Subject: QP\r\n"
      "Content-Type: text/plain; charset=ISO-8859-2\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "\r\n" +
      Cwi("árvíztűrő tükörfúrógép") + "\r\n\r\nend\r\n";
  for (Stored form : {Stored::kFolder, Stored::kMailbox, Stored::kNewMail}) {
    SCOPED_TRACE(StoredName(form));
    Show(form, message);
    // Drops the screens of the round before, so the count below covers this export alone.
    screens.clear();
    RecordScreens();
    scripted.terminal.Queue({CharKey('w')});
    std::string text = Export();
    // The mailbox range begins with the message's own "From " line.
    if (form == Stored::kMailbox) text.erase(0, text.find("\r\n") + 2);
    EXPECT_EQ(text, expected);
    ASSERT_EQ(screens.size(), 1u) << "one question per message";
    EXPECT_NE(screens[0].find("Convert PQ->ASCII ?"), std::string::npos);
    EXPECT_NE(screens[0].find("No   Dos   Win"), std::string::npos);
  }
}

// In the UTF-8 message the two bytes of "í" are split by a soft break, C3 before it and AD after
// it. Conversion from the charset therefore has to wait until the lines are joined. The last word
// has raw UTF-8 bytes instead of escapes and must be converted too.
TEST_F(ExportMessageTest, ConversionAnswersAndUtf8Text) {
  const std::string utf8 =
      "Content-Type: text/plain; charset=\"utf-8\"\n"
      "Content-Transfer-Encoding: quoted-printable\n\n"
      "=C3=A1rv=C3=\n=ADz \xC5\xB1r\xC5\x91\n";
  Show(Stored::kFolder, utf8);
  scripted.terminal.Queue({CharKey('w')});
  EXPECT_NE(Export().find(Cwi("árvíz űrő") + "\r\n"), std::string::npos);

  const std::string iso = "Content-Transfer-Encoding: quoted-printable\n\ncaf=E9 =E1\n";
  Show(Stored::kFolder, iso);
  scripted.terminal.Queue({CharKey('n')});
  EXPECT_NE(Export().find("caf=E9 =E1\r\n"), std::string::npos) << "No";
  // The same message is exported again and gets another answer: the earlier No does not carry
  // over. Dos leaves E9 and E1 as the bare bytes, without a charset table.
  scripted.terminal.Queue({CharKey('d')});
  EXPECT_NE(Export().find("caf\xE9 \xE1\r\n"), std::string::npos) << "Dos";
  // The answer outlives the export: it is left in the store as the conversion mode.
  EXPECT_EQ(store.ConversionMode, conversion::kDos);
}

// F2: the UTF-8 answer saves every character; No, Dos and Win save CWI-2 as
// before; a message that asks nothing is saved as UTF-8.
TEST_F(ExportMessageTest, SavedTextKeepsEveryCharacterUnderUtf8) {
  // The bytes E2 80 could begin a UTF-8 sequence, but in koi8-r they are the two characters "Б─",
  // so the named charset must decide. The soft break before "=E9" checks that joining works on
  // this road as well.
  const std::string koi8 =
      "Content-Type: text/plain; charset=koi8-r\nContent-Transfer-Encoding: quoted-printable\n\n"
      "=F3=DF=C5=DB=D8 =E2=80 caf=\n=E9\n";
  const std::string plain = "Content-Type: text/plain; charset=iso-8859-15\n\n\xA4 5\n";
  const struct {
    const std::string& message;
    char answer;  // to "Convert PQ->ASCII ?"; 0 when nothing is asked
    std::string saved;
  } cases[] = {
      {koi8, 'u', "Съешь Б─ cafИ\r\n"},
      // CWI-2 lacks the Cyrillic letters
      {koi8, 'w', Utf8ToCwi("Съешь Б─ cafИ") + "\r\n"},
      {plain, 0, "€ 5\r\n"},
  };
  for (const auto& c : cases) {
    Show(Stored::kFolder, c.message);
    // A key is queued only where a question is expected. The check for an empty queue after the
    // export then proves that the question really came and took it.
    if (c.answer != 0) scripted.terminal.Queue({CharKey(c.answer)});
    const std::string text = Export(nullptr, ExportTarget::kSaveFile);
    EXPECT_TRUE(scripted.terminal.keys.empty());
    // The blank line in front ties the match to the start of the body, so the same words further
    // on would not do.
    EXPECT_NE(text.find("\r\n\r\n" + c.saved), std::string::npos) << text;
  }
}

// Text sent in base64 is saved as its text; an attachment stays as it is.
TEST_F(ExportMessageTest, Base64TextIsDecodedAttachmentsAreNot) {
  // The base64 holds two lines of text parted by a bare line feed, which must come out as CR LF
  // like any other line end. No key is queued, as this encoding brings up no conversion question.
  const std::string single =
      "Subject: web mail\nContent-Type: text/plain; charset=\"UTF-8\"\n"
      "Content-Transfer-Encoding: base64\n\n"
      "w4FydsOtenTFsXLFkQp0w7xrw7ZyZsO6csOzZ8OpcA==\n";
  Show(Stored::kNewMail, single);
  EXPECT_NE(Export().find("\r\n\r\n" + Cwi("Árvíztűrő\r\ntükörfúrógép") + "\r\n"),
            std::string::npos);

  // Both parts are base64, and only the content type tells them apart. The text part "6XYgduln" is
  // E9 76 20 76 E9 67, "év vég" in iso-8859-2, and is written in CWI-2 with 82 for "é". The PDF
  // part keeps its base64 line, and the boundary lines stay where they were.
  const std::string mixed =
      "Subject: two\nContent-Type: multipart/mixed; boundary=\"b\"\n\n"
      "--b\nContent-Type: text/plain; charset=iso-8859-2\n"
      "Content-Transfer-Encoding: base64\n\n"
      "6XYgduln\n"
      "--b\nContent-Type: application/pdf\nContent-Transfer-Encoding: base64\n\n"
      "JVBERi0xLjQK\n--b--\n";
  Show(Stored::kFolder, mixed);
  const std::string text = Export();
  EXPECT_NE(text.find("base64\r\n\r\n\x82v v\x82g\r\n--b\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nJVBERi0xLjQK\r\n--b--\r\n"), std::string::npos) << text;
}

// The article has no Content-Transfer-Encoding field, so only the folder kind can cause "=E9" to
// be decoded. Decoded, the line has 102 characters, well over the 86 that raise the wrapping
// question elsewhere, yet it is written whole and no key is needed.
TEST_F(ExportMessageTest, CoderHuDigestsAreDecodedWithoutAskingOrWrapping) {
  const std::string article = "Subject: x\n\n" + std::string(100, 'x') + " =E9\n";
  Show(Stored::kFolder, article);
  store.shown.CurrentKind = FolderKind::kCoderHu;
  RecordScreens();
  EXPECT_NE(Export().find(std::string(100, 'x') + " \x82\r\n"), std::string::npos);
  EXPECT_TRUE(screens.empty());
}

// Python's email package reads the saved copy: no defects anywhere, three
// Received fields, and the attachment decodes to the bytes sent.
const char* const kSavedMessageCheck =
    "import email,sys\n"
    "from email import policy\n"
    "m=email.message_from_bytes(open(sys.argv[1],'rb').read(),policy=policy.default)\n"
    "for p in m.walk():\n"
    "  assert not p.defects,(p.get_content_type(),p.defects)\n"
    "assert len(m.get_all('Received'))==3,m.get_all('Received')\n"
    "a=[p for p in m.walk() if p.get_filename()=='scan.pdf'][0]\n"
    "assert a.get_payload(decode=True)==open(sys.argv[2],'rb').read()\n"
    "print('parsed')\n";

// F2 with "Tordeljem a sorokat?" answered Y wraps only text lines of text
// parts: a 93-character Received line and the base64 lines of an
// attachment stay as they are. The question comes only for a long text line.
TEST_F(ExportMessageTest, WrappingASavedMessageKeepsItsHeaderAndAttachment) {
  // Without the interpreter the output check could only fail, so the test is skipped instead.
  if (std::system("test -x /usr/bin/python3") != 0) {
    GTEST_SKIP() << "/usr/bin/python3 is not installed (Debian package python3)";
  }
  std::string data;  // twelve whole lines of base64
  // Since 37 is odd, each run of 256 steps goes through all byte values once. The 684 bytes
  // therefore contain zeros, line ends and high bytes, and damage to any of them would show when
  // the attachment is compared.
  for (int i = 0; i < 684; ++i) data.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
  std::string base64;
  for (std::size_t at = 0; at < data.size(); at += 57) {
    const std::size_t n = std::min<std::size_t>(57, data.size() - at);
    // 57 bytes are 19 groups of three and give 76 characters. As 684 is 12 times 57, no line is
    // short and no padding appears. The line feed is added here, and the closing boundary later
    // relies on the last one.
    base64 += EncodeGroups(reinterpret_cast<const std::uint8_t*>(data.data()) + at, n,
                           Alphabet::kBase64) +
              "\n";
  }
  const std::string received =
      "Received: by 2002:a05:7300:5d0b:b0:1b2:9c4e:7f10 with SMTP id k11csp31882dyb; Tue, 6 "
      "Jan 2026\n";
  // The case depends on this length: at 86 characters or more the line would raise the question if
  // header lines were treated like text. An edit that shortens it must not pass unnoticed.
  ASSERT_EQ(received.size(), 94u) << "93 characters and the line feed";
  const std::string longText =
      "Szia Béla, a csatolt beolvasott számlát kérlek nézd át még ma, mert holnap reggel "
      "már küldöm is tovább a könyvelőnek.\n";
  // Builds a message with three Received fields, the long one in the middle, then a text part with
  // the given body and the PDF part. The body is the only thing that differs between the cases, so
  // a question can be traced to it.
  const auto message = [&](const std::string& body) {
    return "Return-Path: <anna@example.hu>\n"
           "Received: from mail-sor-f41.google.com (mail-sor-f41.google.com [209.85.220.41])\n"
           "\tby mx.example.hu (Postfix) with ESMTPS id 4dK2Qm0xZ1z9sWn\n"
           "\tfor <bela@example.hu>; Tue, 06 Jan 2026 10:20:31 +0100 (CET)\n" +
           received +
           "Received: from [192.168.1.20] ([198.51.100.7])\n"
           "        by smtp.gmail.com with ESMTPSA id 5b1f17b1804b1-47d3a8e1b2fsm1234567f8f.12\n"
           "        for <bela@example.hu>; Tue, 06 Jan 2026 01:20:30 -0800 (PST)\n"
           "From: =?UTF-8?Q?Kov=C3=A1cs_Anna?= <anna@example.hu>\n"
           "To: bela@example.hu\n"
           "Subject: =?UTF-8?Q?Sz=C3=A1mla?=\n"
           "Date: Tue, 06 Jan 2026 10:20:30 +0100\n"
           "Message-ID: <CAF8k9x7Qp2m=r4@mail.gmail.com>\n"
           "MIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=\"000000000000b4c3d2e1f0a9\"\n"
           "\n"
           "--000000000000b4c3d2e1f0a9\n"
           "Content-Type: text/plain; charset=\"UTF-8\"\n"
           "Content-Transfer-Encoding: 8bit\n"
           "\n" +
           body +
           "\n--000000000000b4c3d2e1f0a9\n"
           "Content-Type: application/pdf; name=\"scan.pdf\"\n"
           "Content-Disposition: attachment; filename=\"scan.pdf\"\n"
           "Content-Transfer-Encoding: base64\n"
           "\n" +
           base64 + "--000000000000b4c3d2e1f0a9--\n";
  };
  const struct {
    const char* why;
    std::string body;
    bool asked;
  } cases[] = {
      {"a long text line asks and is wrapped", longText, true},
      {"only the header and the data are long: nothing is asked", "Szia Béla, csatolom.\n", false},
  };
  dir.Write("check.py", kSavedMessageCheck);
  dir.Write("scan.pdf", data);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Show(Stored::kNewMail, message(c.body));
    screens.clear();
    RecordScreens();
    // Queued in both cases. The key must be gone exactly when the case expects the question; in
    // the other one it is left over and cleared.
    scripted.terminal.Queue({CharKey('y')});
    const std::string saved = Export(nullptr, ExportTarget::kSaveFile);
    EXPECT_EQ(Showed("Tordeljem a sorokat?"), c.asked);
    EXPECT_EQ(scripted.terminal.keys.empty(), c.asked);
    scripted.terminal.keys.clear();
    EXPECT_NE(saved.find(received.substr(0, 93) + "\r\n"), std::string::npos) << saved;
    if (c.asked) {
      // The limit counts characters, not bytes. The piece up to and including "mert " is 68
      // characters but 75 bytes of UTF-8; the next blank would be at character 75, too far right.
      EXPECT_NE(saved.find("\r\nSzia Béla, a csatolt beolvasott számlát kérlek nézd át még ma, "
                           "mert \r\nholnap reggel"),
                std::string::npos)
          << saved;
    }
    dir.Write("saved.eml", saved);
    // Error output is joined to the normal output, so a failed assert in the script shows its
    // traceback in the comparison below. "parsed" is printed only after all the asserts have held.
    const std::string output =
        Output("/usr/bin/python3 " + Quote((dir.path() / "check.py").string()) + " " +
               Quote((dir.path() / "saved.eml").string()) + " " +
               Quote((dir.path() / "scan.pdf").string()) + " 2>&1");
    EXPECT_EQ(output, "parsed\n");
  }
}

TEST(CaptureReplyHeadersTest, ReplyToAsksOnlyForAnotherAddress) {
  ReadingFixture fixture;
  fixture.RecordScreens();
  ShortText<255> to = "Anna <anna@example.hu>";
  ShortText<255> id;
  // The capture works on the two variables themselves: the calls below change "to" and "id", and
  // the checks read them directly.
  ReplyCapture capture{to, id};
  // Only the address is compared. The name "Anna" and the angle brackets around the known address
  // do not make it a different one, so nothing is asked.
  CaptureReplyHeaders(fixture.platform, "Reply-To: anna@example.hu", capture);
  EXPECT_TRUE(fixture.screens.empty());
  CaptureReplyHeaders(fixture.platform, "reply-to: list@example.hu", capture);
  EXPECT_TRUE(fixture.screens.empty()) << "the field name is case-sensitive";
  fixture.scripted.terminal.Queue({CharKey('n')});
  CaptureReplyHeaders(fixture.platform, "Reply-To: <list@example.hu>", capture);
  EXPECT_TRUE(fixture.Showed("Use \"Reply-To:\" address instead of \"From:\" ?"));
  EXPECT_EQ(to, "Anna <anna@example.hu>");
  // A key that is neither yes nor no counts as yes: the field's text replaces the address, name
  // included.
  fixture.scripted.terminal.Queue({CharKey('x')});
  CaptureReplyHeaders(fixture.platform, "Reply-To: \"List\" <list@example.hu>", capture);
  EXPECT_EQ(to, "\"List\" <list@example.hu>");
  // Unlike Reply-To, this field name is matched in any case. The value keeps the blank after the
  // colon, so later code finds it with that blank in front.
  CaptureReplyHeaders(fixture.platform, "mEsSaGe-Id: <1@example.hu>", capture);
  EXPECT_EQ(id, " <1@example.hu>");
  // A long Message-ID folded onto the next line is taken from there.
  CaptureReplyHeaders(fixture.platform, "Message-ID:", capture);
  CaptureReplyHeaders(fixture.platform, "\t<2@example.hu>", capture);
  EXPECT_EQ(id, " <2@example.hu>");
  // A folded line is taken only while the ID is still empty. Here the field had its value on its
  // own line, so the continuation must not overwrite it. In the folded case above, the leading tab
  // became a blank.
  CaptureReplyHeaders(fixture.platform, "Message-ID: <3@example.hu>", capture);
  CaptureReplyHeaders(fixture.platform, " folded text of another kind", capture);
  EXPECT_EQ(id, " <3@example.hu>");
}

TEST(OpenSaveFileTest, ANewFileIsMadeAnExistingOneOnlyAfterTheQuestion) {
  ReadingFixture fixture;
  const struct {
    char key;
    SaveFileOutcome outcome;
    std::string after;
  } cases[] = {
      {'A', SaveFileOutcome::kOpened, "old+new"}, {'P', SaveFileOutcome::kOpened, "old+new"},
      {'O', SaveFileOutcome::kOpened, "+new"},    {'S', SaveFileOutcome::kSkipped, "old"},
      {'\r', SaveFileOutcome::kSkipped, "old"},
  };
  for (const auto& c : cases) {
    // Written anew each round, since the append and overwrite cases change the file.
    fixture.dir.Write("SAVE.TXT", "old");
    fixture.scripted.terminal.Queue({CharKey(c.key)});
    // Empty at the start and filled only when the outcome is kOpened. The skipping cases thus
    // write nothing, and "old" must survive; Enter alone counts as skipping.
    std::optional<TextWriter> file;
    EXPECT_EQ(OpenSaveFile(fixture.platform, "SAVE.TXT", file), c.outcome);
    if (file) {
      file->Write("+new");
      file->Close();
    }
    EXPECT_EQ(fixture.dir.Read("SAVE.TXT"), c.after) << c.key;
  }
  std::optional<TextWriter> file;
  // No key is queued here: a name that is not there yet is created without a question.
  EXPECT_EQ(OpenSaveFile(fixture.platform, "NEW.TXT", file), SaveFileOutcome::kOpened);
  EXPECT_TRUE(file.has_value());
  EXPECT_EQ(OpenSaveFile(fixture.platform, "NODIR/NEW.TXT", file), SaveFileOutcome::kCannotCreate);
}

// A link already in the directory, dangling or not, is never written
// through: it counts as a file that is there, Overwrite replaces the link
// itself and Append to it is refused.
TEST(OpenSaveFileTest, NothingIsWrittenThroughALink) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    bool dangling;
    char key;
    SaveFileOutcome outcome;
  } cases[] = {
      {"dangling, skipped", true, 'S', SaveFileOutcome::kSkipped},
      {"dangling, overwritten", true, 'O', SaveFileOutcome::kOpened},
      {"to a file, appended", false, 'A', SaveFileOutcome::kSkipped},
      {"to a file, overwritten", false, 'O', SaveFileOutcome::kOpened},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fixture of its own for each case, so a link or target left by one case cannot disturb the
    // next.
    ReadingFixture fixture;
    fixture.dir.Write("OUTSIDE/victim", "mine");
    // The target is written first and then removed, which leaves its directory in place. Writing
    // through the dangling link would then be able to create the file, and the check at the end
    // would see it.
    if (c.dangling) fs::remove(fixture.dir.path() / "OUTSIDE/victim");
    fs::create_symlink(fixture.dir.path() / "OUTSIDE/victim", fixture.dir.path() / "LINK.TXT");
    fixture.RecordScreens();
    fixture.scripted.terminal.Queue({CharKey(c.key), CharKey(' ')});
    std::optional<TextWriter> file;
    EXPECT_EQ(OpenSaveFile(fixture.platform, "LINK.TXT", file), c.outcome);
    EXPECT_TRUE(fixture.Showed("File exists!"));
    EXPECT_EQ(fixture.Showed("it is a link"), c.key == 'A');
    if (file) {
      file->Write("saved");
      file->Close();
      EXPECT_FALSE(fs::is_symlink(fixture.dir.path() / "LINK.TXT"));
      EXPECT_EQ(fixture.dir.Read("LINK.TXT"), "saved");
    }
    // exists() looks at the target path itself. For a dangling link it must still be absent, for
    // the others still there with its old content.
    EXPECT_EQ(fs::exists(fixture.dir.path() / "OUTSIDE/victim"), !c.dangling);
    if (!c.dangling) {
      EXPECT_EQ(fixture.dir.Read("OUTSIDE/victim"), "mine");
    }
  }
}

// The Save command over a selection: the selected messages that are not
// marked deleted, in list order, one after the other.
TEST(SaveMessagesTest, SelectedMessagesInListOrderWithoutDeletedOnes) {
  ReadingFixture fixture;
  std::string folder("Folder");
  // The messages start after a header of fixed size, so the opening word is padded with zero bytes
  // up to it. Each message then ends with the byte 1A.
  folder.resize(kFolderHeaderSize, '\0');
  for (const char* subject : {"one", "two", "three", "four"}) {
    folder += std::string("Subject: ") + subject + "\n\nbody " + subject + "\n\x1A";
  }
  fixture.ShowFile(FolderKind::kFolder, "VUD/F.VUD", folder, 0);
  Store& store = fixture.store;
  store.list.ListFile = OpenFile(fixture.platform.files, "LIST.TMP", OpenMode::kCreate);
  std::vector<IndexRecord> records =
      ScanFolderBytes(std::vector<std::uint8_t>(folder.begin(), folder.end()), FolderKind::kFolder);
  records[0].selected = 1;
  records[1].selected = 1;
  records[1].deleted = 1;
  records[3].selected = 1;
  for (const IndexRecord& record : records) WriteRecord(store.list, record);
  store.list.ListCount = 4;
  // Three records carry the selected flag but "two" is also deleted, so the count is 2.
  store.counters.SelectedCount = 2;

  ShortText<255> name = "Savemail.txt";
  fixture.scripted.terminal.Queue({kEnterKey});
  // The cursor is on index 2, "three", which is not selected. With a selection present it plays no
  // part: "one" and "four" are saved, each followed by an empty line.
  SaveMessagesAsText(fixture.platform, store, 2, name);
  EXPECT_EQ(fixture.dir.Read("Savemail.txt"),
            "Subject: one\r\n\r\nbody one\r\n\r\nSubject: four\r\n\r\nbody four\r\n\r\n");

  // No selection: the message at the cursor; the file exists, so it is asked.
  store.counters.SelectedCount = 0;
  fixture.scripted.terminal.Queue({kEnterKey, CharKey('o')});
  SaveMessagesAsText(fixture.platform, store, 2, name);
  EXPECT_EQ(fixture.dir.Read("Savemail.txt"), "Subject: three\r\n\r\nbody three\r\n\r\n");
  // Esc in the dialog saves nothing.
  fixture.scripted.terminal.Queue({kEscKey});
  // The cursor is on "one" this time, so a save in spite of Esc would change the content checked
  // below.
  SaveMessagesAsText(fixture.platform, store, 0, name);
  EXPECT_EQ(fixture.dir.Read("Savemail.txt"), "Subject: three\r\n\r\nbody three\r\n\r\n");
}

}  // namespace
}  // namespace tarnwick
