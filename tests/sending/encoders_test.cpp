#include "sending/encoders.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "store/code91.h"
#include "store/mime_codecs.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

std::string Encode(std::string_view bytes, Alphabet alphabet) {
  std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());
  buffer.resize(bytes.size() + 3, 0);  // the zero bytes behind the data
  return EncodeGroups(buffer.data(), bytes.size(), alphabet);
}

struct Written {
  bool ok = false;
  std::vector<std::string> lines;  // without their CR LF
  std::string bytes;
  int dots = 0;
};

Written Write(const WorkDir& dir, std::string_view content, int choice,
              std::string path = "FILES\\REPORT.DOC", bool isBody = false) {
  if (!content.empty() || path != "missing") dir.Write("FILES/REPORT.DOC", content);
  Console console;
  OutgoingText out;
  Written written;
  written.ok = WritePartContent(FileSystem{}, console, out, path, choice, isBody);
  written.bytes = out.bytes;
  for (std::size_t at = 0; at < out.bytes.size();) {
    const std::size_t end = out.bytes.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    if (end == std::string::npos) break;
    written.lines.push_back(out.bytes.substr(at, end - at));
    at = end + 2;
  }
  for (int row = 0; row < kScreenRows; ++row) {
    for (const char c : RowBytes(console, row)) written.dots += c == '.';
  }
  return written;
}

TEST(WritePartContent, BinaryChoicesEncodeWholeFiles) {
  WorkDir dir;
  struct Case {
    std::string content;
    int choice;
    std::vector<std::string> lines;  // empty strings compared exactly
    const char* note;
  } cases[] = {
      {"abc", transfer::kBase64, {"YWJj"}, "three bytes"},
      {"A", transfer::kBase64, {"QQ=="}, "one byte pads with =="},
      {"AB", transfer::kBase64, {"QUI="}, "two bytes pad with ="},
      {"A", transfer::kUuencode, {"begin 644 REPORT.DOC", "!00", "`", "end", ""}, "uuencode"},
      {"A",
       transfer::kXxencode,
       {"begin 644 REPORT.DOC", "-EE++", "+", "end", ""},
       "xxencode framed like uuencode, whole groups"},
      {"", transfer::kUuencode, {"begin 644 REPORT.DOC", "`", "end", ""}, "empty uuencode"},
      {"", transfer::kBase64, {}, "empty base64"},
      {"", transfer::kXxencode, {"begin 644 REPORT.DOC", "+", "end", ""}, "empty xxencode"},
  };
  for (const Case& c : cases) {
    const Written written = Write(dir, c.content, c.choice);
    EXPECT_TRUE(written.ok) << c.note;
    EXPECT_EQ(written.lines, c.lines) << c.note;
  }
}

TEST(WritePartContent, LineLengthsAtTheBlockAndLineEdges) {
  WorkDir dir;
  std::string bytes;
  for (int i = 0; i < 6000; ++i) bytes += static_cast<char>(i * 7 + 3);

  // 57 bytes of base64: one full line without "="
  Written w = Write(dir, bytes.substr(0, 57), transfer::kBase64);
  ASSERT_EQ(w.lines.size(), 1u);
  EXPECT_EQ(w.lines[0].size(), 76u);
  EXPECT_EQ(w.lines[0].find('='), std::string::npos);
  EXPECT_EQ(w.dots, 1);

  // 58 bytes: a full line, then four characters ending in "=="
  w = Write(dir, bytes.substr(0, 58), transfer::kBase64);
  ASSERT_EQ(w.lines.size(), 2u);
  EXPECT_EQ(w.lines[1].size(), 4u);
  EXPECT_EQ(w.lines[1].substr(2), "==");

  // 4501 bytes of uuencode: 100 "M" lines, one of three characters, the end
  w = Write(dir, bytes.substr(0, 4501), transfer::kUuencode);
  ASSERT_EQ(w.lines.size(), 1u + 100u + 1u + 3u);
  for (int i = 1; i <= 100; ++i) {
    EXPECT_EQ(w.lines[i].size(), 61u);
    EXPECT_EQ(w.lines[i][0], 'M');
  }
  EXPECT_EQ(w.lines[101], Encode(bytes.substr(4500, 1), Alphabet::kUuencode).substr(0, 3));
  EXPECT_EQ(w.lines[101][0], '!');
  EXPECT_EQ(w.dots, 101);

  // Past one block of base64 (5700 bytes) the second block goes on where the
  // first ended: the lines are those of one long run.
  w = Write(dir, bytes.substr(0, 5701), transfer::kBase64);
  ASSERT_EQ(w.lines.size(), 101u);
  EXPECT_EQ(w.lines[100],
            "" + Encode(bytes.substr(5700, 1), Alphabet::kBase64).substr(0, 2) + "==");
  EXPECT_EQ(w.lines[99], Encode(bytes.substr(99 * 57, 57), Alphabet::kBase64));
}

TEST(WritePartContent, TextChoicesConvertAndQuoteLineByLine) {
  WorkDir dir;
  // UTF-8 "é", "ő" and a box-drawing character, a tab, "=" and "_"; the
  // last line is not UTF-8 and is read as CWI-2 ("ü" 0x81).
  const std::string text = "\xC3\xA9 \xC5\x91 \xE2\x95\x94\r\na=b_c\tz\r\n\r\n\x81";
  struct Case {
    int choice;
    std::vector<std::string> lines;
    std::string charset;
  } cases[] = {
      // ASCII 7-bit holds ASCII: letters lose their accents.
      {transfer::kAscii7, {"e o ?", "a=b_c\tz", "", "u"}, "us-ascii"},
      // The other ASCII forms keep the text: ISO-8859-2 lacks the box
      // drawing of the code page line, so UTF-8 it is.
      {transfer::kAscii8, {"\xC3\xA9 \xC5\x91 \xE2\x95\x94", "a=b_c\tz", "", "\xC3\xBC"}, "utf-8"},
      {transfer::kAsciiQuoted, {"=C3=A9 =C5=91 =E2=95=94", "a=3Db=5Fc=09z", "", "=C3=BC"}, "utf-8"},
      // ISO-8859-1 lacks "ő": ISO-8859-2 is written.
      {transfer::kIso8, {"\xE9 \xF5 ?", "a=b_c\tz", "", "\xFC"}, "iso-8859-2"},
      {transfer::kIsoQuoted, {"=E9 =F5 ?", "a=3Db=5Fc=09z", "", "=FC"}, "iso-8859-2"},
      {transfer::kUtf8Bit, {"\xC3\xA9 \xC5\x91 \xE2\x95\x94", "a=b_c\tz", "", "\xC3\xBC"}, "utf-8"},
      {transfer::kUtf8Quoted, {"=C3=A9 =C5=91 =E2=95=94", "a=3Db=5Fc=09z", "", "=C3=BC"}, "utf-8"},
  };
  for (const Case& c : cases) {
    const Written written = Write(dir, text, c.choice);
    EXPECT_TRUE(written.ok) << c.choice;
    EXPECT_EQ(written.lines, c.lines) << c.choice;
    EXPECT_EQ(TextCharset(FileSystem{}, "FILES\\REPORT.DOC", c.choice), c.charset) << c.choice;
  }
  // A text that ISO-8859-1 holds whole is written in it.
  const std::string latin1 = "caf\xC3\xA9 \xC3\xB4";
  EXPECT_EQ(Write(dir, latin1, transfer::kIso8).lines, std::vector<std::string>{"caf\xE9 \xF4"});
  EXPECT_EQ(TextCharset(FileSystem{}, "FILES\\REPORT.DOC", transfer::kIso8), "iso-8859-1");
}

// A part labelled US-ASCII holds 7-bit bytes alone: ASCII 8-bit and ASCII
// quoted label other text by the charset its bytes are written in.
TEST(WritePartContent, AsciiFormsLabelTheCharsetOfTheirBytes) {
  WorkDir dir;
  const struct {
    const char* what;
    std::string content;
    int choice;
    std::string charset;
    std::vector<std::string> lines;
  } cases[] = {
      {"7-bit", "plain = text", transfer::kAscii8, "us-ascii", {"plain = text"}},
      {"7-bit", "plain = text", transfer::kAsciiQuoted, "us-ascii", {"plain =3D text"}},
      {"UTF-8 as it is",
       "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87",
       transfer::kAscii8,
       "utf-8",
       {"Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"}},
      {"UTF-8 quoted", "\xC5\x91", transfer::kAsciiQuoted, "utf-8", {"=C5=91"}},
      // CWI-2 "é", "ő", "Ű" become their ISO-8859-2 bytes
      {"code page", "\x82 \x93 \x98", transfer::kAscii8, "iso-8859-2", {"\xE9 \xF5 \xDB"}},
      {"code page quoted", "\x82", transfer::kAsciiQuoted, "iso-8859-2", {"=E9"}},
      // box drawing has no place in ISO-8859-2: the code page text as UTF-8
      {"code page box", "\xC9\xCD", transfer::kAscii8, "utf-8", {"\xE2\x95\x94\xE2\x95\x90"}},
      // ASCII 7-bit stays US-ASCII: the letters lose their accents
      {"7-bit form", "\x82 \x93", transfer::kAscii7, "us-ascii", {"e o"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Written written = Write(dir, c.content, c.choice);
    EXPECT_EQ(TextCharset(FileSystem{}, "FILES\\REPORT.DOC", c.choice), c.charset);
    EXPECT_EQ(written.lines, c.lines);
    // so the body question has no character to warn of
    if (c.choice != transfer::kAscii7) {
      EXPECT_EQ(MissingCharacters(FileSystem{}, "FILES\\REPORT.DOC", c.choice), "");
    }
  }
}

TEST(WritePartContent, QuotedLinesStayWithinTheMimeLimit) {
  WorkDir dir;
  // 100 accented letters: 300 escaped characters broken with soft breaks
  // that never split an escape; a trailing blank is escaped.
  const Written written = Write(dir, std::string(100, '\x82') + " ", transfer::kIsoQuoted);
  ASSERT_GT(written.lines.size(), 1u);
  std::string joined;
  for (std::size_t i = 0; i < written.lines.size(); ++i) {
    const std::string& line = written.lines[i];
    EXPECT_LE(line.size(), 76u);
    if (i + 1 < written.lines.size()) {
      ASSERT_EQ(line.back(), '=');
      joined += line.substr(0, line.size() - 1);
    } else {
      joined += line;
    }
  }
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "=E9";
  EXPECT_EQ(joined, expected + "=20");
}

TEST(WritePartContent, NamesAndFailures) {
  WorkDir dir;
  // the body carries mail.txt on its begin line
  Written w = Write(dir, "x", transfer::kUuencode, "FILES\\REPORT.DOC", true);
  EXPECT_EQ(w.lines.front(), "begin 644 mail.txt");
  // a CR LF in a name would end the begin line
  dir.Write("FILES/A\r\nB.PNG", "x");
  for (const int choice : {transfer::kUuencode, transfer::kXxencode}) {
    EXPECT_EQ(Write(dir, "x", choice, "FILES\\A\r\nB.PNG").lines.front(), "begin 644 A__B.PNG");
  }
  EXPECT_EQ(Write(dir, "x", transfer::kCode91, "FILES\\A\r\nB.PNG").lines.front(),
            ".BEGIN CODE91 A__B.PNG");
  // a file that cannot be opened writes nothing, for every choice
  for (int choice = 0; choice < transfer::kCount; ++choice) {
    w = Write(dir, "", choice, "missing");
    EXPECT_FALSE(w.ok) << choice;
    EXPECT_TRUE(w.bytes.empty()) << choice;
  }
  // a choice without a writer
  w = Write(dir, "x", 42);
  EXPECT_FALSE(w.ok);
  EXPECT_TRUE(w.bytes.empty());
}

// The reader's side of Code91: the lines between the begin and end line.
std::string DecodeCode91Lines(const std::vector<std::string>& lines) {
  std::string bytes;
  Code91Decoder decoder;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) decoder.Feed(lines[i], bytes);
  decoder.Finish(bytes);
  return bytes;
}

TEST(WritePartContent, Code91RoundTripsRandomFiles) {
  WorkDir dir;
  std::mt19937 random(20261222);
  const std::size_t sizes[] = {0, 1, 2, 3, 13, 57, 1000, 5699, 5700, 5701, 40000};
  for (const std::size_t size : sizes) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    const Written written = Write(dir, bytes, transfer::kCode91);
    ASSERT_TRUE(written.ok);
    ASSERT_GE(written.lines.size(), 2u);
    EXPECT_EQ(written.lines.front(), ".BEGIN CODE91 REPORT.DOC");
    EXPECT_TRUE(IsCode91BeginLine(written.lines.front()));
    EXPECT_EQ(Code91FileName(written.lines.front()), "REPORT.DOC");
    EXPECT_EQ(written.lines.back(), ".END CODE91");
    for (const std::string& line : written.lines) {
      EXPECT_LE(line.size(), 255u);
      for (const char c : line) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "7-bit printable text only";
      }
    }
    for (std::size_t i = 1; i + 1 < written.lines.size(); ++i) {
      EXPECT_EQ(written.lines[i].find_first_of(" -\\"), std::string::npos);
    }
    EXPECT_EQ(DecodeCode91Lines(written.lines), bytes) << size << " bytes";
  }
}

TEST(Code91, AllOnesAndAllZerosRoundTrip) {
  // the runs where the 13/14-bit choice is tested at its edges
  for (const std::string& bytes :
       {std::string(999, '\0'), std::string(999, '\xFF'), std::string("\x58\x00", 2)}) {
    Code91Encoder encoder;
    encoder.Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    encoder.Finish();
    std::string line;
    std::string decoded;
    Code91Decoder decoder;
    while (encoder.TakeLine(line)) decoder.Feed(line, decoded);
    decoder.Finish(decoded);
    EXPECT_EQ(decoded, bytes);
  }
}

}  // namespace
}  // namespace tarnwick
