#include "reading/parts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "reading/part_saving.h"
#include "reading_fixture.h"
#include "sending/encoders.h"
#include "store/mime_codecs.h"

namespace tarnwick {
namespace {

// Puts the table into one string, a line of name and encoding for each part, so that a case can
// compare all rows at once. A part with neither gives a bare "|".
std::string Rows(const PartTable& table) {
  std::string rows;
  for (const MessagePart& part : table.parts) {
    rows += part.name.str() + "|" + part.encoding.str() + "\n";
  }
  return rows;
}

// The content type may hold folded lines of its own. The sentence before the parts lies ahead of
// the first boundary, so it belongs to row 0 together with the header.
std::string Mixed(const std::string& contentType, const std::string& parts) {
  return "From: Anna <anna@example.hu>\nSubject: parts\nMIME-Version: 1.0\n" + contentType +
         "\n\nThis is a multi-part message in MIME format.\n" + parts;
}

// Gives three rows: the header with the preamble, the text and the PDF. Nothing follows the
// closing boundary, so it must not add a fourth.
const std::string kTwoParts =
    "--XYZ\n"
    "Content-Type: text/plain; charset=us-ascii\n"
    "\n"
    "Hello.\n"
    "--XYZ\n"
    "Content-Type: application/pdf; name=\"report.pdf\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "JVBERi0xLjQK\n"
    "--XYZ--\n";

class PartsTest : public ::testing::Test, public ReadingFixture {
 protected:
  PartTable Scan(const std::string& message, Stored form = Stored::kFolder) {
    Show(form, message);
    PartTable table = ScanMessageParts(platform, store, shownRecord);
    store.reader.file.Close();
    return table;
  }
  // The text ExportPart writes for part index (the file is left open for it).
  std::string Export(const std::string& message, int index, bool allParts = false,
                     std::string_view prefix = "") {
    Show(Stored::kFolder, message);
    const PartTable table = ScanMessageParts(platform, store, shownRecord);
    {
      TextWriter out(OpenFile(platform.files, "OUT.TXT", OpenMode::kCreate));
      ExportState state(platform, out, prefix);
      ExportPart(state, store, table, index, allParts);
      out.Close();
    }
    store.reader.file.Close();
    return dir.Read("OUT.TXT");
  }
};

TEST_F(PartsTest, RowsOfThePartList) {
  std::string many;
  for (int i = 0; i < 30; ++i) many += "--XYZ\n\npart " + std::to_string(i) + "\n";
  const struct {
    const char* why;
    std::string message;
    std::string rows;
  } cases[] = {
      {"no Content-Type: one part", "Subject: plain\n\nJust text.\n", "header|text\n"},
      {"preamble, two parts, the empty closing part dropped",
       Mixed("Content-Type: multipart/mixed; boundary=\"XYZ\"", kTwoParts),
       "header|text\ntext/plain; charset=us-ascii|\n\"report.pdf\"|base64\n"},
      {"a bare boundary is a token",
       Mixed("Content-Type: multipart/mixed; boundary=XYZ", kTwoParts),
       "header|text\ntext/plain; charset=us-ascii|\n\"report.pdf\"|base64\n"},
      {"the boundary on the folded line",
       Mixed("Content-Type: multipart/mixed;\n\tboundary=\"XYZ\"", kTwoParts),
       "header|text\ntext/plain; charset=us-ascii|\n\"report.pdf\"|base64\n"},
      {"the boundary two folded lines on",
       Mixed("Content-Type: multipart/mixed;\n charset=\"us-ascii\";\n boundary=\"XYZ\"",
             kTwoParts),
       "header|text\ntext/plain; charset=us-ascii|\n\"report.pdf\"|base64\n"},
      {"a nested multipart is one part, also when its boundary begins with the outer one",
       Mixed("Content-Type: multipart/mixed; boundary=\"XYZ\"",
             "--XYZ\nContent-Type: multipart/alternative; boundary=\"XYZ-alt\"\n\n"
             "--XYZ-alt\nContent-Type: text/plain\n\nplain\n"
             "--XYZ-alt\nContent-Type: text/html\n\n<p>html</p>\n--XYZ-alt--\n"
             "--XYZ--\n"),
       "header|text\nmultipart/alternative; boundar|\n"},
      {"a long Content-Type value without a name is cut at 30",
       Mixed("Content-Type: multipart/mixed; boundary=\"XYZ\"",
             "--XYZ\nContent-Type: application/vnd.openxmlformats-officedocument\n\nx\n--XYZ--\n"),
       "header|text\napplication/vnd.openxmlformats|\n"},
      {"a file name of RFC 2231 sections and an encoded one",
       Mixed("Content-Type: multipart/mixed; boundary=\"XYZ\"",
             "--XYZ\nContent-Type: application/octet-stream\n"
             "Content-Disposition: attachment;\n filename*0*=UTF-8''%C3%A1rv;\n"
             " filename*1=\"iz.txt\"\n\nx\n"
             "--XYZ\nContent-Type: text/plain;\n name=\"=?ISO-8859-2?Q?t=FCk=F6r.txt?=\"\n\ny\n"
             "--XYZ--\n"),
       "header|text\n\"árviz.txt\"|\n\"tükör.txt\"|\n"},
      {"a uuencoded block ends only after a line of \"`\"",
       "Subject: uu\n\nHere it is:\nbegin 644 a.bin\n#86)C\nend\n`\nend\nThanks.\n",
       "header|text\na.bin|UUEncoded \n|\n"},
      {"a uuencoded block at the end leaves no empty part",
       "Subject: uu\n\nbegin 644 a.bin\n#86)C\n`\nend\n", "header|text\na.bin|UUEncoded \n"},
      {"past 24 parts the boundaries stay in the last part",
       Mixed("Content-Type: multipart/mixed; boundary=\"XYZ\"", many), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const PartTable table = Scan(c.message);
    if (c.rows.empty()) {
      ASSERT_EQ(table.parts.size(), 24u);
      // The last part holds parts 22 to 29.
      Show(Stored::kFolder, c.message);
      EXPECT_NE(Export(c.message, 23).find("part 29"), std::string::npos);
      continue;
    }
    EXPECT_EQ(Rows(table), c.rows);
  }
}

// The part positions in every stored form: each part begins at its boundary
// line and ends where the next begins.
TEST_F(PartsTest, PartsLieOnTheirBoundariesInEveryForm) {
  const std::string message = Mixed("Content-Type: multipart/mixed; boundary=\"XYZ\"", kTwoParts);
  for (Stored form : {Stored::kFolder, Stored::kMailbox, Stored::kNewMail}) {
    SCOPED_TRACE(StoredName(form));
    const PartTable table = Scan(message, form);
    ASSERT_EQ(table.parts.size(), 3u);
    // Positions are counted from the start of the stored file, so the whole file is read,
    // whichever form Show wrote.
    const std::string bytes = form == Stored::kFolder    ? dir.Read("VUD/F.VUD")
                              : form == Stored::kMailbox ? dir.Read("MBOX/M.MBX")
                                                         : dir.Read("CNM/00000001.CNM");
    // Row 0 begins with the message's header and not at a boundary, so the loop starts at 1. Its
    // comparison with the row before still covers where row 0 ends.
    for (std::size_t i = 1; i < table.parts.size(); ++i) {
      const std::string lineEnd = form == Stored::kNewMail ? "\r\n" : "\n";
      // The line end is compared too, since "--XYZ" alone would also match the closing "--XYZ--".
      // New mail is stored with CR LF, so there the piece is seven bytes long instead of six.
      EXPECT_EQ(bytes.substr(static_cast<std::size_t>(table.parts[i].start), 5 + lineEnd.size()),
                "--XYZ" + lineEnd);
      // The end is the first byte after the part, so neighbouring parts leave no gap and share no
      // byte.
      EXPECT_EQ(table.parts[i - 1].end, table.parts[i].start);
    }
  }
}

TEST_F(PartsTest, EachPartIsDecodedAndConvertedByItsOwnHeader) {
  const auto one = [](const std::string& header, const std::string& body) {
    return Mixed("Content-Type: multipart/mixed; boundary=\"XYZ\"",
                 "--XYZ\n" + header + "\n\n" + body + "\n--XYZ--\n");
  };
  const struct {
    const char* why;
    std::string message;
    int part;
    std::string text;  // what the export holds
  } cases[] = {
      {"no Content-Type: every byte through the letter table", "Subject: x\n\n\xE1 \xA0.\n", 0,
       "\xA0  ."},
      {"quoted-printable ISO-8859-2: Win",
       one("Content-Type: text/plain; charset=ISO-8859-2\nContent-Transfer-Encoding: "
           "quoted-printable",
           "k=F6sz=F6n=F6m"),
       1, Cwi("köszönöm")},
      {"quoted-printable in another charset: by that charset",
       one("Content-Type: text/plain; charset=windows-1252\nContent-Transfer-Encoding: "
           "quoted-printable",
           "caf=E9"),
       1, Cwi("café")},
      {"8-bit ISO-8859-2 letter by letter",
       one("Content-Type: text/plain; charset=iso-8859-2\nContent-Transfer-Encoding: 8bit",
           "\xE1rv\xED\xBA"),
       // s with cedilla, which CWI-2 lacks, as its letter without the accent
       1, "\xA0rv\xA1s"},
      {"UTF-8 quoted-printable, a letter cut by a soft break",
       one("Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: quoted-printable",
           "Sz=C3=\n=A9p =C5=91sz"),
       1, Cwi("Szép ősz")},
      {"UTF-8 8-bit",
       one("Content-Type: text/plain; charset=utf-8",
           "\xC3\xBC"
           "dv\xC3\xB6zlet"),
       1, Cwi("üdvözlet")},
      {"base64 UTF-8 text is decoded",
       one("Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64",
           "w4FydsOtenQgdMO8a8O2cg0Kc29yIGtldHTFkQ0K"),
       1, Cwi("Árvízt tükör\r\nsor kettő")},
      {"a base64 attachment is shown as it stands",
       one("Content-Type: image/png; name=\"a.png\"\nContent-Transfer-Encoding: base64",
           "iVBORw0KGgo="),
       1, "iVBORw0KGgo="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string text = Export(c.message, c.part);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
}

// The viewer gets each text part as UTF-8, every character decoded by the
// charset the part declares.
TEST_F(PartsTest, TheViewerGetsEveryCharacterInUtf8) {
  const ViewSettings settings{{"/bin/sh", "view", "edit"}, "FILES\\", ""};
  const auto single = [](const std::string& header, const std::string& body) {
    return "Subject: x\n" + header + "\n\n" + body + "\n";
  };
  const struct {
    const char* why;
    std::string message;
    std::string viewed;  // UTF-8, a line of what the viewer gets
  } cases[] = {
      {"KOI8-R, 8-bit",
       single("Content-Type: text/plain; charset=koi8-r",
              "\xF3\xDF\xC5\xDB\xD8\x20\xD6\xC5\x20\xC5\xDD\xA3"),
       "Съешь же ещё"},
      {"Windows-1252, quoted-printable",
       single("Content-Type: text/plain; charset=windows-1252\n"
              "Content-Transfer-Encoding: quoted-printable",
              "=E9 =E8 =E7 =E0 =A3160,000 =80=\n=85"),
       "é è ç à £160,000 €…"},
      {"ISO-8859-15, 8-bit",
       single("Content-Type: text/plain; charset=ISO-8859-15", "\xA4 \xBD \xA6"), "€ œ Š"},
      {"UTF-7 (RFC 2152)",
       single("Content-Type: text/plain; charset=\"utf-7\"", "Hi Mom -+Jjo--! +AKM-1"),
       "Hi Mom -☺-! £1"},
      {"GB2312 in base64",
       single("Content-Type: text/plain; charset=gb2312\nContent-Transfer-Encoding: base64",
              "1tDOxNDFz6I="),
       "中文信息"},
      {"UTF-8 past the reader's line limit, one line",
       single("Content-Type: text/plain; charset=utf-8", std::string(254, 'a') + "é"),
       std::string(254, 'a') + "é"},
      {"undeclared, well-formed UTF-8", single("", "Zażółć gęślą jaźń"), "Zażółć gęślą jaźń"},
      {"undeclared, not UTF-8: the Hungarian letter table as before", single("", "\xE1rv\xEDz"),
       "árvíz"},
      {"a control character as its glyph", single("", "bell\x07 escape\x1B[2J"),
       "bell• escape←[2J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    scripted.processes.shown.clear();
    Show(Stored::kFolder, c.message);
    // A long line asks "Tordeljem a sorokat?": not wrapped.
    if (c.viewed.size() > 86) scripted.terminal.Queue({CharKey('n')});
    ShowMessageParts(platform, store, shownRecord, settings, "WORK.TMP");
    ASSERT_EQ(scripted.processes.shown.size(), 1u);
    EXPECT_NE(scripted.processes.shown[0].find("\n" + c.viewed + "\n"), std::string::npos)
        << scripted.processes.shown[0];
    // The viewer reads the work file itself, in UTF-8 with LF line ends:
    // no second copy of a big part stands between it and the screen.
    const std::string& command = scripted.processes.commands.back()[2];
    EXPECT_EQ(command.substr(command.size() - 11), " 'WORK.TMP'") << command;
    EXPECT_EQ(scripted.processes.shown[0].find('\r'), std::string::npos);
  }
  // With EXTERNAL_CHARSET=CWI-2 the viewer gets CWI-2, as before.
  platform.externalCharsetIsCwi = true;
  scripted.processes.shown.clear();
  Show(Stored::kFolder, single("Content-Type: text/plain; charset=windows-1252", "\xE9t\xE9 \x80"));
  ShowMessageParts(platform, store, shownRecord, settings, "WORK.TMP");
  ASSERT_EQ(scripted.processes.shown.size(), 1u);
  EXPECT_NE(scripted.processes.shown[0].find("\r\n" + Cwi("été ?") + "\r\n"), std::string::npos)
      << scripted.processes.shown[0];
}

TEST_F(PartsTest, AReplyQuotesAttachmentsByTheirHeaderOnly) {
  const std::string message =
      Mixed("Content-Type: multipart/mixed; boundary=\"XYZ\"",
            "--XYZ\nContent-Type: text/plain\n\nSee the picture.\n"
            "--XYZ\nContent-Type: image/png; name=\"a.png\"\nContent-Transfer-Encoding: base64\n\n"
            "iVBORw0KGgo=\n--XYZ--\n");
  Show(Stored::kFolder, message);
  // The reply quotes the boundary and the header lines of the picture, so its reader sees what was
  // attached, but leaves out the base64 lines below them.
  const std::string reply = Reply("Anna <anna@example.hu>");
  EXPECT_NE(reply.find("> See the picture.\r\n"), std::string::npos) << reply;
  EXPECT_NE(reply.find("> --XYZ\r\n> Content-Type: image/png; name=\"a.png\"\r\n"
                       "> Content-Transfer-Encoding: base64\r\n"),
            std::string::npos)
      << reply;
  EXPECT_EQ(reply.find("iVBOR"), std::string::npos) << reply;
}

// A nested part stays one row; the texts inside it are decoded each by its
// own header, and a reply leaves out the data of the attachments inside.
TEST_F(PartsTest, TheTextsInsideANestedPartAreDecodedByTheirOwnHeaders) {
  // Part 1 holds a quoted-printable text, with a soft break inside a word, and a base64 one that
  // decodes to "<p>él</p>". Part 2 is a whole message with a multipart of its own, whose PDF must
  // stay encoded in the view and be missing from the reply.
  const std::string message =
      Mixed("Content-Type: multipart/mixed; boundary=\"out\"",
            "--out\nContent-Type: multipart/alternative; boundary=\"in\"\n\n"
            "--in\nContent-Type: text/plain; charset=iso-8859-2\n"
            "Content-Transfer-Encoding: quoted-printable\n\nk=F6sz=F6n=\n=F6m\n"
            "--in\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
            "PHA+w6lsPC9wPg==\n--in--\n"
            "--out\nContent-Type: message/rfc822\n\nSubject: inner\n"
            "Content-Type: multipart/mixed; boundary=\"x\"\n\n--x\nContent-Type: application/pdf\n"
            "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n--x--\n--out--\n");
  EXPECT_EQ(Rows(Scan(message)), "header|text\nmultipart/alternative; boundar|\nmessage/rfc822|\n");
  const std::string viewed = Export(message, 1);
  // The search takes in the line ends and the next inner boundary, so it also fails when decoded
  // text runs into the line that follows it.
  EXPECT_NE(viewed.find("\r\n" + Cwi("köszönöm") + "\r\n--in\r\n"), std::string::npos) << viewed;
  EXPECT_NE(viewed.find("\r\n<p>\x82l</p>\r\n--in--\r\n"), std::string::npos) << viewed;
  EXPECT_NE(Export(message, 2).find("JVBERi0xLjQK"), std::string::npos) << "shown as it stands";
  Show(Stored::kFolder, message);
  const std::string reply = Reply();
  EXPECT_NE(reply.find("> Subject: inner\r\n"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("JVBER"), std::string::npos) << reply;
}

TEST(SafePartFileNameTest, ABaseNameWithoutDirectoriesOrShellCharacters) {
  const struct {
    std::string fileName;
    bool text;
    std::string safe;
  } cases[] = {
      {"report.pdf", false, "report.pdf"},
      {"../../etc/passwd", false, "passwd"},
      {"C:\\WINDOWS\\evil.exe", false, "evil.exe"},
      {"..", false, "part3.bin"},
      {"", true, "part3.txt"},
      {"a b;rm -rf $(x)`y`.txt", false, "a_b_rm_-rf_x_y_.txt"},
      {".hidden", false, "hidden"},
      {"-rf", false, "rf"},
      {"line\nbreak\x01.txt", false, "linebreak.txt"},
      // Letters of every script stay as they are; formatting characters and
      // broken bytes do not.
      {"árvíztűrő.doc", false, "árvíztűrő.doc"},
      {"管理.doc", false, "管理.doc"},
      {"Отчёт\u202e.pdf", false, "Отчёт_.pdf"},
      {"bad\xff"
       "byte.bin",
       false, "bad_byte.bin"},
      {std::string(30, 'x') + "ő" + std::string(40, 'y') + ".pdf", false,
       std::string(30, 'x') + "ő" + std::string(28, 'y') + ".pdf"},
      {std::string(100, 'n') + ".pdf", false, std::string(60, 'n') + ".pdf"},
  };
  for (const auto& c : cases) {
    MessagePart part;
    part.fileName = c.fileName;
    part.isText = c.text;
    EXPECT_EQ(SafePartFileName(part, 3), c.safe) << c.fileName;
  }
}

class ViewerTest : public PartsTest {
 protected:
  ViewSettings settings{{"/bin/sh", "view", "edit"}, "FILES\\", ""};
  void View() { ShowMessageParts(platform, store, shownRecord, settings, "WORK.TMP"); }
};

// With a single text part there is nothing to choose, so the list is skipped and no key may be
// read. The stored \xE1 has to reach the viewer as the UTF-8 letter "á".
TEST_F(ViewerTest, AOnePartMessageGoesToTheViewerAtOnce) {
  Show(Stored::kNewMail, "Subject: x\n\nOne part, \xE1.\n");
  View();
  ASSERT_EQ(scripted.processes.shown.size(), 1u);
  EXPECT_EQ(scripted.processes.commands[0][0], "/bin/sh");
  EXPECT_EQ(scripted.processes.commands[0][2].substr(0, 5), "view ");
  EXPECT_NE(scripted.processes.shown[0].find("One part, á."), std::string::npos)
      << "UTF-8 for the viewer";
  EXPECT_EQ(scripted.terminal.keysRead, 0);
}

// Lines of 255 characters and more reach the viewer whole: the reader
// returns them in pieces of 255 bytes.
TEST_F(ViewerTest, LongLinesReachTheViewerWhole) {
  const std::string url = "https://example.org/" + std::string(300, 'u') + " shows";
  std::string softBroken;  // a paragraph of 600 characters in lines of 76
  std::string paragraph;
  for (int i = 0; i < 8; ++i) {
    const std::string piece = std::string(74, static_cast<char>('a' + i)) + " ";
    softBroken += piece + "=\n";
    paragraph += piece;
  }
  softBroken += "end\n";
  paragraph += "end";
  const std::string qp =
      "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n";
  const struct {
    const char* why;
    std::string body;
    std::string shown;
  } cases[] = {
      {"a raw line", "Content-Type: text/plain\n\n" + url + "\nnext\n", url + "\nnext\n"},
      {"a quoted-printable line without soft breaks",
       qp + std::string(200, 'q') + "=C3=A1" + std::string(200, 'r') + "\nnext\n",
       std::string(200, 'q') + "á" + std::string(200, 'r') + "\nnext\n"},
      {"a paragraph of soft-broken lines", qp + softBroken, paragraph + "\n"},
  };
  for (const auto& c : cases) {
    for (Stored form : {Stored::kFolder, Stored::kNewMail}) {
      SCOPED_TRACE(std::string(c.why) + " in a " + StoredName(form));
      scripted.processes.shown.clear();
      Show(form, "From: a@b\nSubject: long\n" + c.body);
      scripted.terminal.Queue({CharKey('n')});  // "Tordeljem a sorokat?"
      View();
      EXPECT_TRUE(scripted.terminal.keys.empty());
      ASSERT_EQ(scripted.processes.shown.size(), 1u);
      const std::string& shown = scripted.processes.shown[0];
      EXPECT_NE(shown.find("\n\n" + c.shown), std::string::npos) << shown;
    }
  }
}

// base64 of text, in lines of 76 characters.
std::string Base64Lines(std::string_view text) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::string line;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    const auto at = [&](std::size_t k) {
      return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
    };
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    line += kAlphabet[(v >> 18) & 63];
    line += kAlphabet[(v >> 12) & 63];
    line += i + 1 < text.size() ? kAlphabet[(v >> 6) & 63] : '=';
    line += i + 2 < text.size() ? kAlphabet[v & 63] : '=';
    if (line.size() == 76 || i + 3 >= text.size()) {
      out += line + "\n";
      line.clear();
    }
  }
  return out;
}

// Lines longer than the reader's block of a megabyte reach the viewer
// whole, as they stand and as base64 text; wrapped, a line of megabytes
// comes in pieces that hold all of it, each cut as a short line is.
// HTML mail reaches the viewer as text, its header lines as they are: by
// the program's own reading of the tags, or by w3m where it is installed.
TEST_F(ViewerTest, HtmlMailIsShownAsText) {
  const std::string html =
      "<html><body><p>Szia <b>Anna</b>,</p><p>l\xE1sd <a href=\"https://example.org/x\">itt</a>"
      "</p></body></html>\n";
  const std::string message =
      "From: a@b\nSubject: html\nMIME-Version: 1.0\n"
      "Content-Type: text/html; charset=iso-8859-2\nContent-Transfer-Encoding: base64\n\n" +
      Base64Lines(html);
  for (const bool w3m : {false, true}) {
    SCOPED_TRACE(w3m ? "through w3m" : "by the tags");
    if (w3m) {
      scripted.processes.machine = MakeSystemProcessRunner();
      if (!scripted.processes.machine->HasProgram("w3m")) GTEST_SKIP() << "w3m is not installed";
    }
    for (Stored form : {Stored::kFolder, Stored::kNewMail}) {
      SCOPED_TRACE(StoredName(form));
      scripted.processes.shown.clear();
      Show(form, message);
      View();  // no wrapping question for the HTML's long source line
      EXPECT_TRUE(scripted.terminal.keys.empty());
      ASSERT_EQ(scripted.processes.shown.size(), 1u);
      const std::string& shown = scripted.processes.shown[0];
      EXPECT_NE(shown.find("Subject: html\n"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("<p>"), std::string::npos) << shown;
      EXPECT_NE(shown.find("Szia Anna,"), std::string::npos) << shown;
      EXPECT_NE(shown.find("l\xC3\xA1sd"), std::string::npos) << shown;
      EXPECT_NE(shown.find("https://example.org/x"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("[1]") != std::string::npos, w3m) << shown;
    }
  }
}

TEST_F(ViewerTest, LinesLongerThanAReadBlockReachTheViewerWhole) {
  std::string line;
  while (line.size() < (std::size_t{3} << 20)) line += "xyz0123456789";
  const std::string text = line + "\nnext\n";
  const std::string asItStands = "Content-Type: text/plain\n\n" + text;
  const std::string inBase64 =
      "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" + Base64Lines(text);
  for (const std::string* body : {&asItStands, &inBase64}) {
    for (Stored form : {Stored::kFolder, Stored::kNewMail}) {
      SCOPED_TRACE(std::string(body == &inBase64 ? "base64" : "as it stands") + " in a " +
                   StoredName(form));
      scripted.processes.shown.clear();
      Show(form,
           "From: a@b\nSubject: long\nContent-Type: multipart/mixed; boundary=\"b\"\n\n"
           "--b\n" +
               *body + "--b--\n");
      scripted.terminal.Queue({kDown, kEnterKey, CharKey('n'), kEscKey});
      View();
      EXPECT_TRUE(scripted.terminal.keys.empty());
      ASSERT_EQ(scripted.processes.shown.size(), 1u);
      EXPECT_NE(scripted.processes.shown[0].find("\n\n" + text), std::string::npos);
    }
  }
  // Wrapped: no vowel, blank, comma or hyphen, so every piece is 70
  // characters and "-".
  scripted.processes.shown.clear();
  scripted.terminal.Queue({kDown, kEnterKey, CharKey('y'), kEscKey});
  View();
  ASSERT_EQ(scripted.processes.shown.size(), 1u);
  const std::string& shown = scripted.processes.shown[0];
  std::size_t at = shown.find("\n\n") + 2;
  std::string joined;
  for (std::size_t lf;
       (lf = shown.find('\n', at)) != std::string::npos && joined.size() < line.size();
       at = lf + 1) {
    const std::string_view piece = std::string_view(shown).substr(at, lf - at);
    const bool last = joined.size() + piece.size() >= line.size();
    if (!last) {
      ASSERT_EQ(piece.size(), 71u) << joined.size();
      ASSERT_EQ(piece.back(), '-');
    }
    joined.append(piece.substr(0, last ? piece.size() : 70));
  }
  EXPECT_TRUE(joined == line);
  EXPECT_EQ(shown.substr(at, 5), "next\n");
}

// The viewer's header part is never quoted-printable decoded, even in a
// quoted-printable message: a Subject ending in "?=" kept its next line
// joined to it. Encoded words are read into UTF-8, every character.
TEST_F(ViewerTest, HeaderLinesShowTheirEncodedWordsAndAreNeverQuotedPrintable) {
  const std::string message =
      "Received: from mx.example.hu (mx.example.hu [192.0.2.7])\n\tby mail.example.org; Tue, 06 "
      "Jan 2026 10:00:02 +0100\n"
      "From: =?UTF-8?B?0JDQvdC90LA=?= <anna@example.hu>\n"
      "Subject: =?utf-8?Q?=C3=A1rv=C3=ADzt=C5=B1r=C5=91_t=C3=BCk=C3=B6rf=C3=BAr=C3=B3g=C3=A9p?=\n"
      "Date: Tue, 06 Jan 2026 10:00:00 +0100\n"
      "X-Spam-Score: a=3D1=\n"
      "MIME-Version: 1.0\n"
      "Content-Type: text/plain; charset=utf-8\n"
      "Content-Transfer-Encoding: quoted-printable\n"
      "\n"
      "caf=C3=A9=\n"
      " au lait\n";
  const std::string viewed[] = {
      "\nFrom: Анна <anna@example.hu>\n",
      "\nSubject: árvíztűrő tükörfúrógép\nDate: Tue, 06 Jan 2026 10:00:00 +0100\n",
      "\nX-Spam-Score: a=3D1=\nMIME-Version: 1.0\n",
      "\n\ncafé au lait\n",
  };
  for (Stored form : {Stored::kFolder, Stored::kNewMail, Stored::kMailbox}) {
    SCOPED_TRACE(StoredName(form));
    scripted.processes.shown.clear();
    Show(form, message);
    View();
    ASSERT_EQ(scripted.processes.shown.size(), 1u);
    for (const std::string& line : viewed) {
      EXPECT_NE(scripted.processes.shown[0].find(line), std::string::npos)
          << line << scripted.processes.shown[0];
    }
  }
  // With EXTERNAL_CHARSET=CWI-2 the viewer gets CWI-2, as it gets other text.
  platform.externalCharsetIsCwi = true;
  scripted.processes.shown.clear();
  Show(Stored::kFolder, message);
  View();
  ASSERT_EQ(scripted.processes.shown.size(), 1u);
  EXPECT_NE(scripted.processes.shown[0].find(Cwi("Subject: árvíztűrő tükörfúrógép\r\nDate:")),
            std::string::npos)
      << scripted.processes.shown[0];
}

// After viewing a part, or saving one, the list comes back on that part,
// so that the next F2 saves it rather than the header as part0.bin.
TEST_F(ViewerTest, ThePartListKeepsItsRowAfterViewingAndSaving) {
  const struct {
    const char* why;
    std::vector<KeyState> keys;
    std::size_t views;
  } cases[] = {
      {"F2 after viewing the attachment",
       {kDown, kDown, kEnterKey, CharKey('y'), ScanKey(scan::kF2), CharKey('x'), kEscKey},
       1},
      {"Enter after saving it",
       {kDown, kDown, ScanKey(scan::kF2), CharKey('x'), kEnterKey, CharKey('y'), kEscKey},
       1},
  };
  UseMailcap();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(dir.path() / "FILES");
    std::filesystem::create_directories(dir.path() / "FILES");
    scripted.processes.shown.clear();
    Show(Stored::kFolder, Mixed("Content-Type: multipart/mixed; boundary=\"XYZ\"", kTwoParts));
    scripted.terminal.keys.assign(c.keys.begin(), c.keys.end());
    View();
    EXPECT_TRUE(scripted.terminal.keys.empty());
    EXPECT_EQ(dir.Read("FILES/report.pdf"), "%PDF-1.4\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "FILES" / "part0.bin"));
    ASSERT_EQ(scripted.processes.shown.size(), c.views);
    EXPECT_EQ(scripted.processes.shown[0], "%PDF-1.4\n") << "the attachment viewed";
  }
}

// A uuencoded file cut off before its "end" line (or its "`" line) saves
// the data it has, as other decoders do.
TEST_F(ViewerTest, AUuencodedFileWithoutItsEndLineSavesItsData) {
  const std::string bytes = "Hello uuencode\n";  // five whole groups
  const auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::string line = EncodeGroups(data, bytes.size(), Alphabet::kUuencode) + "\n";
  const std::string head = "From: a@b\nSubject: file\n\nHere it is:\n\nbegin 644 hello.txt\n";
  const struct {
    const char* why;
    std::string message;
  } cases[] = {
      {"no \"`\" and no \"end\"", head + line + line},
      {"\"`\" but no \"end\"", head + line + line + "`\n"},
      {"cut with no line end", head + line + line.substr(0, line.size() - 1)},
      {"a part sent as x-uuencode",
       Mixed("Content-Type: multipart/mixed; boundary=\"XYZ\"",
             "--XYZ\nContent-Type: application/octet-stream; name=\"hello.txt\"\n"
             "Content-Transfer-Encoding: x-uuencode\n\nbegin 644 hello.txt\n" +
                 line + line + "--XYZ--\n")},
      {"a part sent as uue, its name in the header only",
       Mixed("Content-Type: multipart/mixed; boundary=\"XYZ\"",
             "--XYZ\nContent-Type: text/plain; name=\"hello.txt\"\n"
             "Content-Transfer-Encoding: UUE\n\nbegin 0644 hello.txt\n" +
                 line + line + "--XYZ--\n")},
  };
  for (const auto& c : cases) {
    for (Stored form : {Stored::kFolder, Stored::kMailbox, Stored::kNewMail}) {
      SCOPED_TRACE(std::string(c.why) + " in a " + StoredName(form));
      std::filesystem::remove_all(dir.path() / "FILES");
      std::filesystem::create_directories(dir.path() / "FILES");
      Show(form, c.message);
      scripted.terminal.Queue({kDown, ScanKey(scan::kF2), CharKey('x'), kEscKey});
      View();
      EXPECT_TRUE(scripted.terminal.keys.empty());
      EXPECT_EQ(dir.Read("FILES/hello.txt"), bytes + bytes);
    }
  }
}

// A message that is one attachment, with no multipart around it, is a
// list of that one part: Enter views it and F2 saves the file it carries.
TEST_F(ViewerTest, AMessageThatIsOneAttachmentIsAListOfOnePart) {
  const std::string pdf =
      "From: a@b\nSubject: scan\nMIME-Version: 1.0\n"
      "Content-Type: application/pdf; name=\"scan.pdf\"\n"
      "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n";
  UseMailcap();
  for (Stored form : {Stored::kNewMail, Stored::kFolder, Stored::kMailbox}) {
    SCOPED_TRACE(StoredName(form));
    std::filesystem::remove_all(dir.path() / "FILES");
    std::filesystem::create_directories(dir.path() / "FILES");
    Show(form, pdf);
    screens.clear();
    scripted.processes.shown.clear();
    RecordScreens();
    scripted.terminal.Queue({kEnterKey, CharKey('y'), ScanKey(scan::kF2), CharKey('x'), kEscKey});
    View();
    EXPECT_TRUE(scripted.terminal.keys.empty());
    ASSERT_FALSE(screens.empty());
    EXPECT_NE(screens[0].find("\"scan.pdf\""), std::string::npos) << screens[0];
    ASSERT_EQ(scripted.processes.shown.size(), 1u);
    EXPECT_EQ(scripted.processes.shown[0], "%PDF-1.4\n");
    EXPECT_EQ(dir.Read("FILES/scan.pdf"), "%PDF-1.4\n");
  }
}

TEST_F(ViewerTest, ThePartListShowsChosenPartsAndSavesOneWithF2) {
  // Puts a file into FILES so that the directory is there before the first save.
  dir.Write("FILES/keep", "");
  Show(Stored::kFolder, Mixed("Content-Type: multipart/mixed; boundary=\"XYZ\"", kTwoParts));
  RecordScreens();
  // The list is back at its first row after a view or a save, so each choice counts its steps from
  // the top: one down for the text, two for the PDF. The second save finds the file of the first,
  // and 's' skips it.
  scripted.terminal.Queue({kDown, kEnterKey,                  // view the text part
                           kDown, kDown, ScanKey(scan::kF2),  // save the PDF
                           CharKey('x'),                      // after "Saved as:"
                           kDown, kDown, ScanKey(scan::kF2),  // again: the file exists
                           CharKey('s'), kEscKey});
  View();
  ASSERT_EQ(scripted.processes.shown.size(), 1u);
  EXPECT_NE(scripted.processes.shown[0].find("Hello."), std::string::npos);
  const std::size_t row = screens[0].find("\"report.pdf\"");
  ASSERT_NE(row, std::string::npos) << screens[0];
  // Looks for the encoding from the name onwards and wants it before the next line end, so both
  // must stand in the same row. If the encoding were missing, find would give npos and the
  // comparison would fail.
  EXPECT_LT(screens[0].find("base64", row), screens[0].find('\n', row)) << screens[0];
  EXPECT_EQ(dir.Read("FILES/report.pdf"), "%PDF-1.4\n");
  EXPECT_TRUE(Showed("Saved as:"));
  EXPECT_TRUE(Showed("File exists!"));
  // The list closes the reader's file when it is left, so a later command can open it anew.
  EXPECT_FALSE(store.reader.file.IsOpen());

  // An attachment directory that is not there is reported, and nothing ends.
  settings.attachDir = "NOPE\\";
  screens.clear();
  // The message shown above is still the current one. End goes to the last row, the PDF, and Esc
  // must still be read after the failed save, so the list has to go on.
  scripted.terminal.Queue({kEnd, ScanKey(scan::kF2), CharKey('x'), kEscKey});
  View();
  EXPECT_TRUE(Showed("Cannot create the file:"));
  EXPECT_TRUE(Showed("NOPE\\report.pdf"));
}

// The real viewer: a script run on the file (or pipe) it is given, with a
// view buffer of 100 KB: a part of 190 KB goes through a pipe once its
// first 64 KB block, held, is joined by the next (the export hands its
// text on in such blocks).
class StreamingViewerTest : public ViewerTest {
 protected:
  StreamingViewerTest() {
    scripted.processes.machine = MakeSystemProcessRunner();
    scripted.processes.runsPrograms = true;
    settings.viewBuffer = kHeld;
  }
  static constexpr std::size_t kHeld = 100 * 1000;
  void UseViewer(const std::string& script) {
    dir.Write("viewer.sh", "#!/bin/sh\n" + script + "\n");
    std::filesystem::permissions(dir.path() / "viewer.sh", std::filesystem::perms::owner_all);
    settings.programs.viewer = (dir.path() / "viewer.sh").string();
  }
  // Enter on the text part, the keys asked for on the way, Esc to leave.
  void ViewTextPart(std::initializer_list<KeyState> asked = {}) {
    scripted.terminal.Queue({kDown, kEnterKey});
    scripted.terminal.Queue(asked);
    scripted.terminal.Queue({kEscKey});
    View();
    EXPECT_TRUE(scripted.terminal.keys.empty());
    EXPECT_FALSE(dir.HasFileBeginning("WORK-")) << "the pipe is removed";
  }
  // A text part in base64 of about 190 KB, with a line of 300 characters
  // near its end, after the text has gone into the pipe.
  static std::string BigTextMessage() {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
      text += "line " + std::to_string(i) + ": \xC3\xA1 " + std::string(50, 'a' + i % 26) + "\n";
    }
    text += std::string(300, 'w') + "\nend\n";
    return "From: a@b\nSubject: big\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
           "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n" +
           Base64Lines(text) + "--b--\n";
  }
};

// A part longer than the view buffer reaches the viewer through a pipe,
// byte for byte as the work file holds it without one; the wrap question
// that its long line asks of a file is not asked once the text goes
// through the pipe, and the line passes whole. A part within the buffer,
// and any part for a CWI-2 viewer, is a file. less reads the pipe.
TEST_F(StreamingViewerTest, ABigPartReachesTheViewerThroughAPipeAsTheFileHoldsIt) {
  UseViewer(
      R"(cat "$1" > seen.txt; if [ -p "$1" ]; then echo pipe; else echo file; fi > kind.txt)");
  Show(Stored::kNewMail, BigTextMessage());
  RecordScreens();
  settings.viewBuffer = SIZE_MAX;
  ViewTextPart({CharKey('n')});
  const std::string asFile = dir.Read("seen.txt");
  EXPECT_EQ(dir.Read("kind.txt"), "file\n");
  EXPECT_TRUE(Showed("Tordeljem a sorokat?"));
  EXPECT_NE(asFile.find("line 2999: \xC3\xA1 "), std::string::npos);
  EXPECT_NE(asFile.find("\n" + std::string(300, 'w') + "\nend\n"), std::string::npos);

  settings.viewBuffer = kHeld;
  screens.clear();
  ViewTextPart();
  EXPECT_EQ(dir.Read("kind.txt"), "pipe\n");
  EXPECT_TRUE(dir.Read("seen.txt") == asFile) << "the pipe gives the file's text";
  EXPECT_FALSE(Showed("Tordeljem a sorokat?"));
  EXPECT_TRUE(dir.Read("WORK.TMP").empty()) << "no text is left from an earlier part";

  platform.externalCharsetIsCwi = true;
  ViewTextPart({CharKey('n')});
  EXPECT_EQ(dir.Read("kind.txt"), "file\n");
  platform.externalCharsetIsCwi = false;

  Show(Stored::kNewMail, "Subject: small\n\nA short text.\n");
  View();
  EXPECT_EQ(dir.Read("kind.txt"), "file\n");
  EXPECT_NE(dir.Read("seen.txt").find("A short text.\n"), std::string::npos);

  // less, the usual viewer, opens the pipe (without a terminal it writes
  // what it reads to its output, here a file).
  if (scripted.processes.machine->HasProgram("less")) {
    Show(Stored::kNewMail, BigTextMessage());
    settings.programs.viewer = "less";
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int shown = ::open("less.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(shown, 1);
    ViewTextPart();
    ::dup2(saved, 1);
    ::close(shown);
    ::close(saved);
    EXPECT_TRUE(dir.Read("less.txt") == asFile) << dir.Read("less.txt").substr(0, 200);
  }
}

// A viewer that quits after its first line, one that never opens its
// pipe and one that cannot be started all end the view: the program goes
// on to the part list, and the pipe is removed.
TEST_F(StreamingViewerTest, AViewerThatStopsReadingEndsTheView) {
  Show(Stored::kFolder, BigTextMessage());
  UseViewer(R"(head -n 1 "$1" > seen.txt)");
  ViewTextPart();
  EXPECT_EQ(dir.Read("seen.txt"), "--b\n");

  RecordScreens();
  settings.programs.viewer = "true";
  ViewTextPart();
  EXPECT_FALSE(Showed("could not be started"));

  settings.programs.viewer = "/nonexistent/viewer";
  ViewTextPart({CharKey('x')});
  EXPECT_TRUE(Showed("The viewer could not be started:"));
}

}  // namespace
}  // namespace tarnwick
