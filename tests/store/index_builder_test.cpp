/*
 * Checks the index that a mail folder, a mailbox or a digest gets: which records come out, what
 * their fields hold, and that the faster builds give the same bytes as the line-by-line one. The
 * fixture writes mail into a temporary directory, points the store at it with Select, runs a
 * build, and reads back the records from the open list or the raw bytes from disk. The mail must
 * be in place and selected before a build, and a test that wants a folder or mailbox indexed from
 * nothing first removes or empties the old index. Single header lines are tested first, then
 * hand-made files against expected values, and last seeded random mail, where the index files of
 * several builds are compared.
 */
#include "store/index_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime_error.h"
#include "screen/store_notices.h"
#include "store/header_fields.h"
#include "store/index_scan.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// A keyboard of queued keys; it records nothing else.
class QueuedKeys final : public Terminal {
 public:
  // Keys are taken from the front, so a test queues them in the order the build will ask. A test
  // can also look whether the queue is empty afterwards to prove that the build did wait for a
  // key.
  std::deque<KeyState> keys;
  KeyState ReadKey(Console&) override {
    // Throwing turns an unexpected prompt into a failed test. Waiting for a key here would hang
    // the run instead.
    if (keys.empty()) throw std::runtime_error("the build wants a key that was not queued");
    const KeyState key = keys.front();
    keys.pop_front();
    return key;
  }
  void Pause(Console&, int) override {}
  void Present(Console&) override {}
  void Suspend() override {}
  void Resume(Console&) override {}
};

// Stands in where the platform needs a runner; a build that starts a child program fails its test
// through the exception.
class NoPrograms final : public ProcessRunner {
 public:
  int Run(const std::vector<std::string>&) override {
    throw std::runtime_error("no child program expected");
  }
};

std::string Chars(char c, std::size_t n) {
  // The parentheses matter: they choose the constructor for n copies of c, while braces would ask
  // for a list of characters.
  return std::string(n, c);
}
std::string Repeat(std::string_view text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}
const std::string kHixSeparator = Chars('=', 55);
// 27 pairs of dash and blank and a closing dash make 55 characters, the same length as
// kHixSeparator.
const std::string kHeaderRule = Repeat("- ", 27) + "-";
// In quoted-printable "=3D" is an equals sign and an "=" at the end of a line is a soft break, so
// this is a row of 25 equals signs as it looks before decoding: 25 * 3 + 1 = 76 characters.
const std::string kCoderHuSeparator = Repeat("=3D", 25) + "=";

// The name stands at the start and NUL bytes fill the rest up to kFolderHeaderSize. The first
// message follows directly, which is why the tests expect it at offset 128.
std::string FolderHeader(std::string_view name = "Main") {
  std::string header(name);
  header.resize(kFolderHeaderSize, '\0');
  return header;
}

// Gives the checksum a record should have when its body consists of these lines. They are passed
// without line breaks, and without the 0x1A that ends a folder message, because neither goes into
// the sum although both count in the sizes.
std::int32_t ChecksumOf(std::initializer_list<std::string_view> lines) {
  std::int32_t checksum = 0;
  for (std::string_view line : lines) UpdateChecksum(checksum, line);
  return checksum;
}

// Each test works in a fresh directory, seen by the program as drive T:.
class IndexBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "index-test-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so it needs the writable buffer, and
    // pattern holds the real directory name only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Drives are indexed by letter from A, so T: is entry 19. Paths such as T:\MAIN.VUD made by
    // Select then lead into root_.
    platform_.files.drives['T' - 'A'] = root_.string();
    SetTextMode(platform_.console);
  }
  void TearDown() override {
    // The list is closed first because a build leaves it open on the index file in the directory
    // that is removed next.
    CloseList(store_.list);
    fs::remove_all(root_);
  }

  void Put(const std::string& name, const std::string& bytes) {
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file. The bytes are therefore on disk when a build opens it. An existing file is
    // replaced.
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }
  void Append(const std::string& name, const std::string& bytes) {
    std::ofstream(root_ / name, std::ios::binary | std::ios::app) << bytes;
  }
  // A file that does not exist reads as an empty string, the same as an empty file. Tests that
  // compare two index files therefore also check that the expected one has some content.
  std::string Get(const std::string& name) {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Selects a list as list opening does: a folder's index beside it, a
  // digest's list in the temporary file.
  void Select(FolderKind kind, const std::string& name) {
    store_.shown.CurrentKind = kind;
    store_.shown.CurrentPath = "T:\\" + name;
    // The range test relies on the digest kinds standing next to each other in the enumeration,
    // from kHix to kCoderHu. A kind put between them would count as a digest here.
    const bool digest = kind >= FolderKind::kHix && kind <= FolderKind::kCoderHu;
    // For MAIN.VUD this gives T:\MAIN.IDX. INBOX has no dot, so find returns npos, substr keeps
    // the whole name and the index is T:\INBOX.IDX.
    store_.shown.IndexPath =
        digest ? "T:\\$$MAIL$$.TMP" : "T:\\" + name.substr(0, name.find('.')) + ".IDX";
  }
  // Drops the three characters "T:\" to get a name that Put, Get and fs::remove can use below
  // root_.
  std::string IndexName() const { return std::string(store_.shown.IndexPath.view().substr(3)); }

  // Closes the list of the build before, runs the build that picks its own way, and returns what
  // the list then holds. The list stays open, so Records, SeekRecordNumber and WriteRecord can be
  // used on it afterwards.
  std::vector<IndexRecord> Build() {
    CloseList(store_.list);
    BuildIndex(platform_, notices_, store_);
    return Records();
  }
  // Reads through the list as the program does, so it needs a list opened by a build. Record
  // numbers start at 0 and ListCount is one past the last.
  std::vector<IndexRecord> Records() {
    std::vector<IndexRecord> records;
    for (std::int32_t n = 0; n < store_.list.ListCount; ++n) {
      SeekRecordNumber(store_.list, n);
      records.push_back(ReadRecord(store_.list));
    }
    return records;
  }
  // Rows are joined with a line break, so Shows finds a text only when it stands within one screen
  // row.
  std::string Screen() {
    std::string text;
    for (int row = 0; row < kScreenRows; ++row) text += RowBytes(platform_.console, row) + "\n";
    return text;
  }
  bool Shows(std::string_view text) { return Screen().find(text) != std::string::npos; }

  // A fresh build's records, encoded, from a scan of the file in blocks of
  // the given size.
  std::string ScanInBlocks(const std::string& name, FolderKind kind, std::size_t blockSize,
                           bool avx2) {
    // This calls the scanner directly, without BuildIndex, so that the block size and the use of
    // AVX2 can be chosen. No index file is written; the encoded records are returned in the layout
    // of one.
    File file = OpenFile(platform_.files, "T:\\" + name, OpenMode::kRead);
    // A folder's messages start behind its header; the other kinds are scanned from their first
    // byte.
    const std::int64_t start =
        kind == FolderKind::kFolder ? static_cast<std::int64_t>(kFolderHeaderSize) : 0;
    std::string encoded;
    std::int32_t lastKey = 0;
    ScanMessages({&file, {}, blockSize, avx2}, kind, {start, start}, true,
                 std::numeric_limits<std::int64_t>::max(),
                 [&](const IndexRecord& scanned, std::int64_t) {
                   IndexRecord record = scanned;
                   // The scanner reports 0 for a message without a usable date. Carrying the last
                   // key on is the caller's work, and without it these bytes would differ from a
                   // built index, where an undated message has the key of the one before it.
                   // Undated messages at the start keep 0.
                   if (record.dateKey == 0) record.dateKey = lastKey;
                   lastKey = record.dateKey;
                   const RecordBytes bytes = EncodeIndexRecord(record);
                   encoded.append(bytes.begin(), bytes.end());
                 });
    return encoded;
  }

  fs::path root_;
  // The order of these members matters because they are initialised from top to bottom: platform_
  // is made from terminal_, clock_ and runner_, and notices_ from platform_.
  QueuedKeys terminal_;
  FixedClock clock_{CivilTime{}};
  NoPrograms runner_;
  Platform platform_{terminal_, clock_, runner_};
  Store store_;
  ScreenNotices notices_{platform_};
};

// The texts and flags of a record in one line, for tables of cases.
std::string Fields(const IndexRecord& r) {
  return r.from.str() + "|" + r.to.str() + "|" + r.subject.str() + "|" + r.dateText.str() + "|" +
         std::to_string(r.dateKey) + "|" + r.mark;
}

// --- Header lines -------------------------------------------------------------------

TEST(AttachmentLineTest, MarksAttachmentsAndUpperCasesTheLine) {
  struct {
    std::string line;
    char mark;
  } cases[] = {
      {"Content-Disposition: attachment; filename=a.pdf", '*'},
      {"content-disposition:\tATTACHMENT", '*'},
      {"Content-Disposition: inline", ' '},
      {"content-transfer-encoding: base64", ' '},  // a text may be sent in base64
      {"begin 644 file.zip", '*'},
      {".begin code91 file.zip", '*'},
      {"begin 755", ' '},  // a uuencode begin line is known by its mode 6xx
      {"X-Content-Encoding: base64", ' '},
      {"content", ' '},
      {"", ' '},
  };
  for (const auto& c : cases) {
    // A new record for each case keeps a "*" from one line from showing up in the next.
    IndexRecord record;
    std::string line = c.line;
    // The call does two things: it sets the mark in the record and changes the line itself to
    // upper case. The original text is kept in c.line for the comparison below.
    CheckAttachmentLine(line, record);
    EXPECT_EQ(record.mark, c.mark) << c.line;
    EXPECT_EQ(line, UpperCopy(c.line));
  }
}

TEST(HeaderLineTest, NamesAreCaseBlindAndValuesCut) {
  IndexRecord record;
  // ParseHeaderLine changes only the field its line names, so the other fields must have a defined
  // start before the first line.
  ClearIndexRecord(record);
  ParseHeaderLine("from: x", record);
  ParseHeaderLine("SUBJECT: y", record);
  ParseHeaderLine("dAtE: d", record);
  EXPECT_EQ(record.from.view(), "x");
  EXPECT_EQ(record.subject.view(), "y");
  EXPECT_EQ(record.dateText.view(), "d");
  ParseHeaderLine("Subject: " + std::string(200, 's'), record);
  // The subject field holds 80 characters; the rest of the 200 is cut without an error.
  EXPECT_EQ(record.subject.size(), 80u);
  ParseHeaderLine("To:", record);
  EXPECT_TRUE(record.to.empty());
}

TEST(HeaderLineTest, ValuesAreTheDecodedLineCleanedWhateverItHolds) {
  // Plain ASCII lines are not run through the decoder; they must come out as
  // if they were, whatever byte they hold.
  std::vector<std::string> values = {"",
                                     "   padded  value ",
                                     "(Kiss Feri)",
                                     "\"quoted\" 'text'",
                                     "=?ISO-8859-2?Q?=E1rv=ED?= ok",
                                     "t\xFBr\xF5",
                                     "\xC3\x81rv\xC3\xADz",
                                     "a=b ?= c",
                                     std::string(300, 'v')};
  // Adds 128 values with one ASCII character in the middle. The count in std::string(1, ...) keeps
  // the NUL of the first one, which a C string would end at.
  for (int c = 0; c < 0x80; ++c) values.push_back("x" + std::string(1, static_cast<char>(c)) + "y");
  for (const std::string& value : values) {
    const std::string line = "Subject:" + value;
    IndexRecord record;
    ClearIndexRecord(record);
    ParseHeaderLine(line, record);
    const std::string decoded = DecodeHeaderText(line);
    // "Subject:" is 8 characters, so a decoded line shorter than 9 has no value. At most 127
    // characters of the value are cleaned, and for the 300 letters this means that 127 go in
    // before the field cuts them again.
    const std::string expected =
        decoded.size() < 9 ? std::string() : CleanText(std::string_view(decoded).substr(8, 127));
    // The expected text is stored in a record too, so that both sides are cut to the length of the
    // field. Comparing with the plain string would fail for the long value.
    IndexRecord wanted;
    wanted.subject = expected;
    EXPECT_EQ(record.subject.view(), wanted.subject.view()) << line;
  }
}

TEST(HeaderLineTest, AParseKeptOverManyHeadersGivesEachTheRecordOfAFreshOne) {
  // A build keeps one parse for all its messages, and with it the values of
  // From and To fields seen before; each header must still come out as if
  // it were the only one. The headers share first lines but differ in what
  // follows them: a fold, the rest of a line cut at 255 characters, a cut
  // inside a UTF-8 letter.
  // 255 characters end inside the first of its letters.
  const std::string longName = "From: " + std::string(247, 'n') + " \xC3\xA9\xC3\xA9\xC3\xA9";
  // "To: " with the letter and a blank is 7 bytes, 247 more and the last one make 255. That is the
  // length of a piece of a longer line, so the half letter at the end may be the result of a cut.
  // Split at 6, the second piece has only 249 bytes and the same half letter is not at a cut.
  const std::string cutInsideLetter = "To: \xC3\xA9 " + std::string(247, 'y') + "\xC3";
  const std::vector<std::vector<std::string>> headers = {
      {"From: =?UTF-8?Q?Kiss_Zolt=C3=A1n?= <k@x.hu>", "To: \"Nagy Eva\" <n@y.hu>"},
      {"From: =?UTF-8?Q?Kiss_Zolt=C3=A1n?= <k@x.hu>", " (second line)", "To: \"Nagy Eva\" <n@y.hu>",
       "\tother@z.hu"},
      {"To: =?UTF-8?B?TmFneSDDiXZh?= <n@c3.hu>"},
      {"TO: =?UTF-8?B?TmFneSDDiXZh?= <n@c3.hu>", "Subject: =?UTF-8?B?TmFneSDDiXZh?="},
      {longName.substr(0, 255), longName.substr(255)},
      {longName.substr(0, 255)},
      {longName.substr(0, 254)},
      {"From: \"Kov\xE1"
       "cs J\xE1nos\" <kj@x.hu>"},
      {"From: =?ISO-8859-2?Q?Kov=E1cs?= <kj@x.hu>", "To: =?UTF-8?Q?Kov=C3=A1cs?= <kj@x.hu>"},
      // One text, as a line cut inside a letter and as two lines that are not.
      {cutInsideLetter},
      {cutInsideLetter.substr(0, 6), cutInsideLetter.substr(6)},
  };
  // Runs a header the way a scan does: its lines in order, then FinishHeader, which has to come
  // after the last line because a field may go on over continuation lines. The encoded bytes are
  // returned so that one comparison covers the whole record.
  auto recordOf = [](const std::vector<std::string>& lines, HeaderParse& parse) {
    IndexRecord record;
    ClearIndexRecord(record);
    for (const std::string& line : lines) ParseHeaderLine(line, record, parse);
    FinishHeader(record, parse);
    return EncodeIndexRecord(record);
  };
  // This parse lives through all rounds while a fresh one is made for each header. From the second
  // round on the kept one has met these values before, in headers that start alike but end
  // differently, so a value remembered under too short a key would show as a difference.
  HeaderParse kept;
  for (int round = 0; round < 20; ++round) {
    for (const auto& lines : headers) {
      HeaderParse fresh;
      EXPECT_EQ(recordOf(lines, kept), recordOf(lines, fresh)) << lines.front();
    }
  }
}

// --- Generating and updating -------------------------------------------------------

TEST_F(IndexBuilderTest, FolderMessageFieldByField) {
  // The body is 19 bytes: two lines of 9 with their line breaks, and the 0x1A. The size fields
  // count that last byte as part of the message.
  const std::string body = "body one\nbody two\n\x1A";
  const std::string message =
      "From: \"Kiss  Feri\" <feri@x.hu>\n"
      "Subject: =?ISO-8859-2?Q?=E1rv=ED?= ok\n"
      "Date: Mon, 12 Jan 1998 10:20:30 +0100\n"
      "\n" +
      body;
  Put("MAIN.VUD", FolderHeader() + message);
  Select(FolderKind::kFolder, "MAIN.VUD");
  const std::vector<IndexRecord> records = Build();
  EXPECT_TRUE(Shows("Generating IDX file..."));
  ASSERT_EQ(records.size(), 1u);
  const IndexRecord& r = records[0];
  EXPECT_EQ(r.offset, 128);
  EXPECT_EQ(r.size, static_cast<std::int32_t>(message.size()));
  EXPECT_EQ(r.bodySize, static_cast<std::int32_t>(body.size()));
  // The key counts minutes. The same day and time without a zone gives 9704780 in the tests below,
  // so +0100 takes 60 off, and the 30 seconds leave no trace.
  EXPECT_EQ(r.dateKey, 9704720);  // 10:20 +0100
  EXPECT_EQ(r.checksum, ChecksumOf({"body one", "body two"}));
  EXPECT_EQ(r.mark, ' ');
  EXPECT_EQ(r.from.view(), "\"Kiss Feri\" <feri@x.hu>");
  // There is no To line in this message.
  EXPECT_EQ(r.to.view(), "???");
  EXPECT_EQ(r.subject.view(), "\xA0rv\xA1 ok");
  EXPECT_EQ(r.dateText.view(), "Mon, 12 Jan 1998 10:20:30 +0100");
  EXPECT_TRUE(r.fileName.empty());
  EXPECT_EQ(r.selected + r.deleted + r.status, 0);
  // The index on disk is the records and nothing else.
  EXPECT_EQ(Get("MAIN.IDX").size(), kIndexRecordSize);
}

TEST_F(IndexBuilderTest, HeaderFieldsAndMarksOfFolderMessages) {
  const std::string body600 = Repeat("x\n", 599) + "content-disposition: attachment\n";
  // The keys can be checked against each other: 12 Jan 98 10:20 is 9704780, a day later is
  // 9706220, which is 1440 minutes more, and 10:20 +0100 is 9704720. A row with several messages
  // expects its records in file order, so it also shows how a key is carried from one to the next.
  struct {
    const char* what;
    std::string messages;
    std::vector<std::string> expected;  // Fields of each record
  } cases[] = {
      {"a header only folder has no messages", "", {}},
      {"Date wins over Time in either order",
       "Time: t1\nDate: 12 Jan 98 10:20:00\n\n\x1A"
       "Date: d2\nTime: t2\n\n\x1A"
       "Time: t3\n\n\x1A",
       {"???|???||12 Jan 98 10:20:00|9704780| ", "???|???||d2|9704780| ", "???|???||t3|9704780| "}},
      {"the first Received line with a date fixes the key",
       "Received: from a; 12 Jan 98 10:20:00\nReceived: from b; 13 Jan 98 10:20:00\n"
       "Date: 14 Jan 98 10:20:00\n\n\x1A",
       {"???|???||14 Jan 98 10:20:00|9704780| "}},
      {"the Received date follows the last \";\" of the whole field",
       "Received: from x ([193.17.41.30]:3492 helo=x)\n\tby mx.example.org (Exim 4.96)\n"
       "\tid 1qXy; Mon, 12 Jan 1998 10:20:30 +0100\nReceived: by b; 13 Jan 98 10:20:00\n\n\x1A"
       "Received: from a by b;\n    Mon, 12 Jan 1998 10:20:30 +0100\n\n\x1A"
       "Received: from a (x; y)\n\tby b;\n\tMon, 12 Jan 1998 10:20:30 +0100\n\n\x1A",
       {"???|???|||9704720| ", "???|???|||9704720| ", "???|???|||9704720| "}},
      {"a Received field without \";\" and continuations of other fields give no key",
       "Received: from a\n    Mon, 12 Jan 1998 10:20:30 +0100\n"
       "X-Note: x\n        for <x>; Sun, 19 Aug 2001 10:20:30 -0330\n"
       "        -0330 (Newfoundland Time)\nTo: Anna <a@b>\nDate: 13 Jan 98 10:20:00\n\n\x1A"
       "Received: from a\nReceived: by b; 13 Jan 98 10:20:00\n\n\x1A",
       {"???|Anna <a@b>||13 Jan 98 10:20:00|9706220| ", "???|???|||9706220| "}},
      {"From, To and Subject go on over their continuation lines; names are case-blind",
       "Subject: =?UTF-8?B?w6FydsOtenTFsXLFkQ==?=\n =?UTF-8?Q?_t=C3=BCk=C3=B6rf?=\n\tend\n"
       "from: Kiss\n Feri <feri@x.hu>\nTO: Anna\n\t<a@b>\nX-Other: x\n more\n\n\x1A"
       "SUBJECT: one\n two\nreceived: by b; 12 Jan 98 10:20:00\nDATE: d\n\n\x1A",
       {"Kiss Feri <feri@x.hu>|Anna <a@b>|\xA0rv\xA1zt\x96r\x93 t\x81k\x94rf end||0| ",
        "???|???|one two|d|9704780| "}},
      {"a long sender keeps its whole address",
       "From: David Howells <dhowells-H+wXaHxf7aLQT0dZR+AlfA@public.gmane.org>\n\n\x1A",
       {"David Howells <dhowells-H+wXaHxf7aLQT0dZR+AlfA@public.gmane.or>|???|||0| "}},
      {"undated messages carry the key before them; the first gets 0",
       "Subject: s\n\n\x1A"
       "Date: 12 Jan 98 10:20:00\n\n\x1A"
       "Subject: t\n\n\x1A",
       {"???|???|s||0| ", "???|???||12 Jan 98 10:20:00|9704780| ", "???|???|t||9704780| "}},
      // What a person calls an attachment marks, not how a part is encoded.
      {"attachment markers in header and body",
       "Content-Type: multipart/mixed; boundary=b\n\n\x1A"
       "Content-Type: application/pdf\n\n\x1A"
       "\nbegin 644 a.zip\n\x1A"
       "\nx\n.begin code91\n\x1A"
       "Content-Type: multipart/signed; boundary=s\n\n--s\n"
       "content-disposition:  Attachment; filename=a.txt\n\x1A"
       "Content-Type: text/plain\nContent-Transfer-Encoding: BASE64\n\n\x1A"
       "Content-Type: multipart/alternative; boundary=b\n\n--b\n"
       "Content-Type: text/html\nContent-Transfer-Encoding: base64\n"
       "Content-Disposition: inline\n\x1A"
       "\ncontent-type: text/plain\n\x1A",
       {"???|???|||0|*", "???|???|||0|*", "???|???|||0|*", "???|???|||0|*", "???|???|||0|*",
        "???|???|||0| ", "???|???|||0| ", "???|???|||0| "}},
      {"a marker as body line 500 is not looked at, as line 499 it is",
       "\n" + body600.substr(0, 2 * 499) + "content-disposition: attachment\n\x1A" + "\n" +
           Repeat("x\n", 498) + "content-disposition: attachment\n\x1A",
       {"???|???|||0| ", "???|???|||0|*"}},
      {"a message whose header never ends at the end of the file is not indexed",
       "Subject: a\n\n\x1A"
       "Subject: b\nTo: c\n",
       {"???|???|a||0| "}},
      {"8-bit bytes, NUL bytes and very long header lines",
       std::string("From: \xE1\0\xFF x\n", 12) + "Subject: " + Chars('s', 100000) + "\n\n\x1A",
       {std::string("\xA0\0? x|???|", 10) + Chars('s', 80) + "||0| "}},
      // Raw 8-bit text that is not UTF-8 is read in the charset that the
      // Content-Type declares, before or after the field; without one as
      // ISO-8859-2. The Hungarian letters read as before.
      {"raw 8-bit header text in the message's charset",
       "Subject: Offer: \xA3"
       "7,000\nFrom: Fran\xE7oise <f@x.fr>\n"
       "Content-Type: text/plain;\n\tcharset=\"iso-8859-1\"; format=flowed\n\n\x1A"
       "Content-Type: text/plain; charset=windows-1250\nSubject: Ale\x9A Gorki\xE8\n\n\x1A"
       "From: Ale\xB9 Gorki\xE8 <ales@x.si>\nSubject: Micha\xB3 Miros\xB3"
       "aw \xF5\xFB\n\n\x1A"
       "Subject: Forma\xE7\xE3o\nContent-Type: text/plain; charset=us-ascii\n\n\x1A",
       {"Fran\x87oise <f@x.fr>|???|Offer: \x9C"
        "7,000||0| ",
        "???|???|Ales Gorkic||0| ", "Ales Gorkic <ales@x.si>|???|Michal Miroslaw \x93\x96||0| ",
        "???|???|Forma\x87"
        "ao||0| "}},
  };
  for (const auto& c : cases) {
    Put("MAIN.VUD", FolderHeader() + c.messages);
    // Without this the index of the case before would be taken as the start of an update, and its
    // records would be mixed with those of the new folder. Removing a file that is not there is no
    // error.
    fs::remove(root_ / "MAIN.IDX");
    Select(FolderKind::kFolder, "MAIN.VUD");
    std::vector<std::string> fields;
    for (const IndexRecord& r : Build()) fields.push_back(Fields(r));
    EXPECT_EQ(fields, c.expected) << c.what;
  }
}

TEST_F(IndexBuilderTest, MessagesOfAMailbox) {
  // The "From " line belongs to its message, so the first record starts at 0 and its size is that
  // of the whole string.
  const std::string first = "From a@x Mon Jan 12 10:20:30 1998\r\nSubject: one\r\n\r\nline\r\n";
  const std::string second = "From b@x\r\nSubject: two\r\n\r\nFrom the start\r\nlast";
  Put("INBOX", first + second);
  Select(FolderKind::kMailbox, "INBOX");
  std::vector<IndexRecord> records = Build();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(IndexName(), "INBOX.IDX");
  EXPECT_EQ(records[0].offset, 0);
  EXPECT_EQ(records[0].size, static_cast<std::int32_t>(first.size()));
  // The 6 bytes are "line" with its CR LF. The line break counts in the size but not in the
  // checksum.
  EXPECT_EQ(records[0].bodySize, 6);
  EXPECT_EQ(records[0].checksum, ChecksumOf({"line"}));
  // A body line beginning "From " starts a message; the message it starts
  // ends before its header is complete and is not indexed.
  EXPECT_EQ(records[1].offset, static_cast<std::int32_t>(first.size()));
  // The second message ends just before the body line "From the start". That line opens a third
  // message whose header has no empty line before the end of the file, so no record is made for it
  // and the bytes from there on stay outside the index.
  EXPECT_EQ(records[1].size, static_cast<std::int32_t>(second.find("From the")));
  EXPECT_EQ(records[1].subject.view(), "two");

  // Every later opening looks at the unindexed tail again and adds nothing.
  SetTextMode(platform_.console);
  const std::string index = Get("INBOX.IDX");
  records = Build();
  EXPECT_TRUE(Shows("Updating IDX-file..."));
  EXPECT_EQ(records.size(), 2u);
  EXPECT_EQ(Get("INBOX.IDX"), index);
}

// The last line of a mailbox without a line break is the last line of its
// last message: the copy, the export and the viewer get it, and the index
// is up to date on the next opening.
TEST_F(IndexBuilderTest, TheLastLineOfAMailboxWithoutALineBreakBelongsToItsMessage) {
  // Both line endings are run because the sizes depend on them: the body of the second message is
  // 10 bytes with CR LF and 9 with LF.
  for (const std::string end : {"\r\n", "\n"}) {
    const std::string first =
        "From a@x Mon Jan 12 10:20:30 1998" + end + "Subject: one" + end + end + "line" + end;
    const std::string header = "From b@x" + end + "Subject: two" + end + end;
    const std::string body = "body" + end + "last";
    Put("INBOX", first + header + body);
    // An empty index file has no records, so the build starts from nothing. The second turn of the
    // loop needs this because the first one leaves an index behind.
    Put("INBOX.IDX", "");
    Select(FolderKind::kMailbox, "INBOX");
    std::vector<IndexRecord> records = Build();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].offset, static_cast<std::int32_t>(first.size()));
    EXPECT_EQ(records[1].size, static_cast<std::int32_t>(header.size() + body.size()));
    EXPECT_EQ(records[1].bodySize, static_cast<std::int32_t>(body.size()));
    EXPECT_EQ(records[1].checksum, ChecksumOf({"body", "last"}));

    // Setting the text mode clears the screen, so a notice found afterwards comes from the next
    // build and not from an earlier one.
    SetTextMode(platform_.console);
    const std::string index = Get("INBOX.IDX");
    records = Build();
    EXPECT_FALSE(Shows("Updating IDX-file..."));
    EXPECT_EQ(Get("INBOX.IDX"), index);

    // An index that left the line out (as indexes built before did) gets
    // it given to its last record, without a scan, once.
    IndexRecord shortRecord = records[1];
    // Takes the 4 bytes of "last" off both sizes. The record then ends right behind the line break
    // after "body", as if the file had no more complete lines.
    shortRecord.size -= 4;
    shortRecord.bodySize -= 4;
    const RecordBytes shortBytes = EncodeIndexRecord(shortRecord);
    // The first record is kept as built and only the second is replaced by the shortened one, so
    // the index differs from the right one in nothing but the last record. The comparison further
    // down then proves that the build restores it byte for byte.
    Put("INBOX.IDX",
        index.substr(0, kIndexRecordSize) + std::string(shortBytes.begin(), shortBytes.end()));
    SetTextMode(platform_.console);
    Build();
    EXPECT_FALSE(Shows("Updating IDX-file..."));
    EXPECT_EQ(Get("INBOX.IDX"), index);
  }
  // A tail that begins a message still being written is no such line.
  const std::string whole = "From a@x\nSubject: one\n\nline\n";
  // The unfinished tail starts with "From ", so it belongs to a new message and must not be added
  // to the size of the one before it. It is looked at again at the next opening, which is why the
  // update notice is expected here.
  Put("INBOX", whole + "From b@x");
  Put("INBOX.IDX", "");
  ASSERT_EQ(Build().size(), 1u);
  SetTextMode(platform_.console);
  EXPECT_EQ(Build().at(0).size, static_cast<std::int32_t>(whole.size()));
  EXPECT_TRUE(Shows("Updating IDX-file..."));
}

TEST_F(IndexBuilderTest, AUtf8SubjectCutAt255BytesInsideALetterStaysUtf8) {
  // The reader returns a longer line in pieces of 255 characters; here the
  // first piece ends 0 to 3 bytes into a four-byte letter.
  const std::string start = "Subject: \xC5\x91rt ";  // "őrt "
  // start is 14 bytes, so the filler brings the line to 255 - into bytes and the four-byte letter
  // begins there. With into = 3 there are 238 letters "a", and the first piece holds three bytes
  // of the letter; with 0 it ends exactly before it.
  for (std::size_t into = 0; into <= 3; ++into) {
    const std::string line =
        start + Chars('a', 255 - into - start.size()) + "\xF0\x9F\x98\x80 \xC3\xBC end";
    Put("MAIN.VUD", FolderHeader() + line + "\nTo: x\n\n\x1A");
    fs::remove(root_ / "MAIN.IDX");
    Select(FolderKind::kFolder, "MAIN.VUD");
    const std::vector<IndexRecord> records = Build();
    ASSERT_EQ(records.size(), 1u);
    // 4 characters and 76 of the filler make the 80 the field holds, so the cut letter itself lies
    // outside. What is tested is its effect on the start: if the half letter made the piece count
    // as not UTF-8, the two bytes of the first letter would be read as two characters.
    EXPECT_EQ(records[0].subject.view(), "\x93rt " + Chars('a', 76)) << into;
    EXPECT_EQ(records[0].to.view(), "x") << into;
  }
}

TEST_F(IndexBuilderTest, BytesBeforeTheFirstFromLineOfAMailboxAreNoMessage) {
  const std::string message = "From a@x Mon Jan 12 10:20:30 1998\r\nSubject: one\r\n\r\nline\r\n";
  struct {
    const char* what;
    std::string before;
    std::size_t records;
  } cases[] = {
      {"an empty line", "\r\n", 1},
      {"lines of text", "junk\nFrom: not a separator\n\n", 1},
      {"nothing", "", 1},
      {"no \"From \" line at all", "Subject: x\n\nbody\n", 0},
  };
  // The last row has text but no "From " line, so it yields no record at all. A line that starts
  // with "From:" in the second row does not begin a message either, since the blank after the word
  // is part of the separator.
  for (const auto& c : cases) {
    const bool hasMessage = c.records > 0;
    Put("INBOX", c.before + (hasMessage ? message : ""));
    fs::remove(root_ / "INBOX.IDX");
    Select(FolderKind::kMailbox, "INBOX");
    const std::vector<IndexRecord> records = Build();
    ASSERT_EQ(records.size(), c.records) << c.what;
    // With no message there is no records[0] to look at.
    if (!hasMessage) continue;
    // The first record starts behind the leading bytes, for example at 2 after an empty CR LF
    // line; it does not swallow them.
    EXPECT_EQ(records[0].offset, static_cast<std::int32_t>(c.before.size())) << c.what;
    EXPECT_EQ(records[0].size, static_cast<std::int32_t>(message.size())) << c.what;
    EXPECT_EQ(records[0].subject.view(), "one") << c.what;
    // The index reaches the end of the mailbox: the next opening uses it.
    SetTextMode(platform_.console);
    EXPECT_EQ(Build().size(), 1u) << c.what;
    // Both notices of a build contain "IDX", so this one search shows that neither a full build
    // nor an update took place.
    EXPECT_FALSE(Shows("IDX")) << c.what;
  }
}

TEST_F(IndexBuilderTest, UpdateAppendsOnlyNewMessagesAndKeepsFlags) {
  const std::string m1 = "Date: 12 Jan 98 10:20:00\n\none\n\x1A";
  const std::string m2 = "Subject: two\n\n\x1A";
  Put("MAIN.VUD", FolderHeader() + m1 + m2);
  Select(FolderKind::kFolder, "MAIN.VUD");
  ASSERT_EQ(Build().size(), 2u);
  IndexRecord first = Records()[0];
  // A fresh scan gives 0 here. The 1 written to the list can survive the later builds only if the
  // old records are left in place, so it tells an update from a full build.
  first.selected = 1;
  WriteRecord(store_.list, 0, first);

  // Up to date: the index is used as it is, and nothing is shown.
  SetTextMode(platform_.console);
  const std::string index = Get("MAIN.IDX");
  ASSERT_EQ(Build().size(), 2u);
  EXPECT_EQ(Get("MAIN.IDX"), index);
  EXPECT_FALSE(Shows("IDX"));

  Append("MAIN.VUD", "Subject: three\n\nbody\n\x1A");
  const std::vector<IndexRecord> records = Build();
  EXPECT_TRUE(Shows("Updating IDX-file..."));
  ASSERT_EQ(records.size(), 3u);
  // The first two records must be the same bytes as before the folder grew; only the part behind
  // them is new.
  EXPECT_EQ(Get("MAIN.IDX").substr(0, 2 * kIndexRecordSize), index.substr(0, 2 * kIndexRecordSize));
  EXPECT_EQ(records[0].selected, 1);
  EXPECT_EQ(records[2].offset, static_cast<std::int32_t>(128 + m1.size() + m2.size()));
  EXPECT_EQ(records[2].subject.view(), "three");
  EXPECT_EQ(records[2].dateKey, 9704780);  // carried from the last record
}

// Offsets are 32-bit: a message that runs past 2 GiB cannot be indexed, and
// no opening may add an empty or backward record for it.
TEST_F(IndexBuilderTest, AMessageRunningPastTwoGibIsNotIndexed) {
  // The big message starts 100 bytes below the limit. In the folder it is 14 bytes of header, 300
  // letters and 2 closing bytes, 316 together, and so ends 216 bytes past the limit; in the
  // mailbox its "From " line adds 7.
  constexpr std::int64_t kLastEnd = kNoReadLimit - 100;  // the indexed part ends here
  for (const FolderKind kind : {FolderKind::kFolder, FolderKind::kMailbox}) {
    for (const bool byLines : {false, true}) {
      const std::string name = kind == FolderKind::kFolder ? "BIG.VUD" : "BIG.MBX";
      {
        // The indexed message, too large to be read again at an opening,
        // begins and ends where its record says.
        std::ofstream out(root_ / name, std::ios::binary);
        out << (kind == FolderKind::kFolder ? FolderHeader() : "From x\n");
        // Seeking past the end leaves a hole. The one byte written next is the last of the indexed
        // message, 0x1A in a folder and a line break in a mailbox, so the big message starts
        // exactly at kLastEnd.
        out.seekp(kLastEnd - 1);
        out << (kind == FolderKind::kFolder ? "\x1A" : "\n");
        out << (kind == FolderKind::kFolder ? "" : "From x\n") << "Subject: big\n\n"
            << std::string(300, 'b') << "\n\x1A";
      }
      fs::resize_file(root_ / name, (std::int64_t{1} << 31) + 1000);  // sparse
      IndexRecord last;
      ClearIndexRecord(last);
      last.offset = kind == FolderKind::kFolder ? 128 : 0;
      last.size = static_cast<std::int32_t>(kLastEnd - last.offset);
      const RecordBytes bytes = EncodeIndexRecord(last);
      Select(kind, name);
      // The index is written by hand with one record that covers everything up to kLastEnd. The
      // openings then take the update path and begin at the big message, without a scan of the
      // bytes before it.
      Put(IndexName(), std::string(bytes.begin(), bytes.end()));
      // The second opening starts from what the first left on disk, so a bad record added by the
      // first would also mislead it.
      for (int opening = 0; opening < 2; ++opening) {
        CloseList(store_.list);
        if (byLines) {
          BuildIndexByLines(platform_, notices_, store_);
        } else {
          BuildIndex(platform_, notices_, store_);
        }
        EXPECT_EQ(store_.list.ListCount, 1) << name << (byLines ? " by lines" : " fast");
      }
      CloseList(store_.list);
      fs::remove(root_ / name);
    }
  }
}

// Guards against a folder message without an empty line swallowing the
// message after it (its header would run on past its 0x1A).
TEST_F(IndexBuilderTest, AFolderMessageWithoutAnEmptyLineEndsAtItsEndByte) {
  // The 0x1A is the only end this header has. The message still gets a record, with its whole
  // length as size and a body of 0 bytes, and the next one starts directly behind it.
  const std::string m1 = "Subject: one\nFrom: a@b\x1A";
  const std::string m2 = "Subject: two\n\nbody\n\x1A";
  Put("MAIN.VUD", FolderHeader() + m1 + m2);
  Select(FolderKind::kFolder, "MAIN.VUD");
  for (const bool byLines : {false, true}) {
    CloseList(store_.list);
    if (byLines) {
      BuildIndexByLines(platform_, notices_, store_);
    } else {
      BuildIndex(platform_, notices_, store_);
    }
    const std::vector<IndexRecord> records = Records();
    ASSERT_EQ(records.size(), 2u) << (byLines ? "by lines" : "fast");
    EXPECT_EQ(records[0].subject.view(), "one");
    EXPECT_EQ(records[0].from.view(), "a@b");
    EXPECT_EQ(records[0].size, static_cast<std::int32_t>(m1.size()));
    EXPECT_EQ(records[0].bodySize, 0);
    EXPECT_EQ(records[1].offset, static_cast<std::int32_t>(128 + m1.size()));
    EXPECT_EQ(records[1].subject.view(), "two");
    EXPECT_EQ(records[1].bodySize, 6);
    // The second way of building must also start from nothing; with the index left in place it
    // would find it up to date.
    fs::remove(root_ / "MAIN.IDX");
  }
}

TEST_F(IndexBuilderTest, IndexLargerThanItsFolderIsShownAndKept) {
  Put("MAIN.VUD", FolderHeader() +
                      "Subject: a\n\nbody\n\x1A"
                      "Subject: b\n\n\x1A");
  Select(FolderKind::kFolder, "MAIN.VUD");
  ASSERT_EQ(Build().size(), 2u);
  const std::string index = Get("MAIN.IDX");
  struct {
    const char* what;
    std::string folder;
    std::string index;
  } cases[] = {
      {"a truncated folder", FolderHeader() + "Subject: a\n", index},
      {"a last record pointing before the file", FolderHeader(),
       index.substr(0, 285) + std::string("\x00\x00\x00\x80", 4) + index.substr(289, 5)},
      {"a last record ending inside the folder header", Get("MAIN.VUD"),
       index.substr(0, 285) + std::string("\x00\x00\x00\x00", 4) + index.substr(289, 5)},
  };
  // In the last two rows, bytes 285 to 288 are the offset of the second record, low byte first. 00
  // 00 00 80 reads as -2147483648. With 0 the 13-byte message would end at 13, inside the 128
  // bytes of the folder header. The strings are made with a length of 4 because they contain NUL
  // bytes.
  for (const auto& c : cases) {
    Put("MAIN.VUD", c.folder);
    Put("MAIN.IDX", c.index);
    SetTextMode(platform_.console);
    // The notice waits for a key, and without one in the queue the build would end with the
    // exception from ReadKey.
    terminal_.keys.push_back(KeyState{'x', 0});
    const std::size_t records = Build().size();
    EXPECT_TRUE(Shows("Az IDX-file nagyobb mint a VUD !")) << c.what;
    // The key is gone, so the notice did wait for it.
    EXPECT_TRUE(terminal_.keys.empty()) << c.what;
    // The old index is still opened with its full number of records although it does not fit the
    // folder.
    EXPECT_EQ(records, c.index.size() / kIndexRecordSize) << c.what;
    EXPECT_EQ(Get("MAIN.IDX"), c.index) << c.what;
  }
}

TEST_F(IndexBuilderTest, IndexWithAPartRecordGetsNewRecordsOverTheExtraBytes) {
  const std::string m1 = "Subject: a\n\n\x1A";
  Put("MAIN.VUD", FolderHeader() + m1);
  Select(FolderKind::kFolder, "MAIN.VUD");
  ASSERT_EQ(Build().size(), 1u);
  // These 100 bytes are less than a record, so the file still counts as one record. The new one is
  // written at position 1, over them, and being longer leaves none of them behind.
  Append("MAIN.IDX", Chars('?', 100));
  Append("MAIN.VUD", "Subject: b\n\n\x1A");
  const std::vector<IndexRecord> records = Build();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].subject.view(), "b");
  EXPECT_EQ(Get("MAIN.IDX").size(), 2 * kIndexRecordSize);
}

TEST_F(IndexBuilderTest, UnreadableFoldersAreRunTimeErrors) {
  struct {
    const char* what;
    bool create;
    std::string bytes;
    int code;
  } cases[] = {
      {"a folder shorter than its header", true, FolderHeader().substr(0, 100),
       dos_error::kDiskRead},
      {"a missing folder", false, "", dos_error::kFileNotFound},
  };
  for (const auto& c : cases) {
    fs::remove(root_ / "MAIN.VUD");
    fs::remove(root_ / "MAIN.IDX");
    if (c.create) Put("MAIN.VUD", c.bytes);
    Select(FolderKind::kFolder, "MAIN.VUD");
    // Stays 0 when the build throws nothing, which matches neither expected code, so a build that
    // wrongly succeeds fails the test.
    int code = 0;
    try {
      Build();
    } catch (const RuntimeError& error) {
      code = error.code;
    }
    EXPECT_EQ(code, c.code) << c.what;
  }
}

TEST_F(IndexBuilderTest, ListsBeyondSixteenBits) {
  // A message is 10 bytes, 7 for the "From " line, 1 for the empty line and 2 for the body, so
  // record n starts at n * 10. 40000 is above 32767, the largest number a signed 16-bit count can
  // hold.
  Put("BIG", Repeat("From x\n\nb\n", 40000));
  Select(FolderKind::kMailbox, "BIG");
  CloseList(store_.list);
  BuildIndex(platform_, notices_, store_);
  EXPECT_EQ(store_.list.ListCount, 40000);
  SeekRecordNumber(store_.list, 39999);
  EXPECT_EQ(ReadRecord(store_.list).offset, 39999 * 10);
  // So many short bodies are checksummed many records at a time.
  const std::vector<IndexRecord> records = Records();
  EXPECT_TRUE(std::all_of(records.begin(), records.end(),
                          [](const IndexRecord& r) { return r.checksum == ChecksumOf({"b"}); }));
}

// --- Digests -----------------------------------------------------------------------

TEST_F(IndexBuilderTest, HixDigest) {
  // The articles start after the second separator; the first one and the empty line behind it
  // belong to the preamble.
  const std::string preamble = "HIX digest\n" + kHixSeparator + "\n\n" + kHixSeparator + "\n";
  // "( 2 sor )" announces two body lines, here "line one" and the row of equals signs, and that is
  // why the row is taken as text. "after" is beyond the announced lines but still belongs to the
  // article, which goes on until the next separator. The bracketed ends of the name and address
  // lines and the line count do not get into the record.
  const std::string article1 =
      "Felado : Kiss Feri [x]\nE-mail : feri@x.hu [y]\nTemakor: Hello world ( 2 sor )\n"
      "Idopont: Mon, 12 Jan 1998 10:20:30\n\n"
      "line one\n" +
      kHixSeparator + "\nafter\n";
  // From the second article on, the separator in front is part of the article, so its offset
  // points at the separator and its size includes it.
  const std::string article2 = kHixSeparator + "\nFelado : Nagy Anna\nTemakor: Second\n\ntext\n";
  Put("DIGEST", preamble + article1 + article2 + kHixSeparator + "\n\ntrailer\n");
  Select(FolderKind::kHix, "DIGEST");
  const std::vector<IndexRecord> records = Build();
  EXPECT_EQ(IndexName(), "$$MAIL$$.TMP");
  ASSERT_EQ(records.size(), 2u);
  // The 55 "=" among the announced lines does not split the article; the
  // separator after it goes into the checksum.
  EXPECT_EQ(Fields(records[0]),
            "<feri@x.hu> Kiss Feri|???|Hello world|Mon, 12 Jan 1998 10:20:30|9704780| ");
  EXPECT_EQ(records[0].offset, static_cast<std::int32_t>(preamble.size()));
  EXPECT_EQ(records[0].size, static_cast<std::int32_t>(article1.size()));
  EXPECT_EQ(records[0].checksum, ChecksumOf({"line one", kHixSeparator, "after", kHixSeparator}));
  // The topic line has no line count and yields an empty subject. There is no date either, so the
  // key comes from the first article.
  EXPECT_EQ(Fields(records[1]), "Nagy Anna|???|||9704780| ");
  EXPECT_EQ(records[1].size, static_cast<std::int32_t>(article2.size()));
  EXPECT_EQ(records[1].bodySize, 5);
}

TEST_F(IndexBuilderTest, CoderListDigest) {
  // The row of 70 dashes and the empty line after it end the preamble; the first article begins
  // right behind them.
  const std::string preamble = "Coder digest\nTopics:\n" + Chars('-', 70) + "\n\n";
  const std::string article1 = "From: a@x\nSubject: one\nDate: 12 Jan 98 10:20:00\n\nbody 1\n";
  // The separator of 30 dashes and its empty line are counted to the article that follows, so the
  // second record starts where the first article's text ends.
  const std::string article2 = Chars('-', 30) + "\n\nFrom: b@x\nSubject: two\n\nbody 2\n";
  const std::string article3 = Chars('-', 30) + "\n\nSubject: three\n\n";
  struct {
    const char* what;
    std::string closing;
    std::size_t records;
  } cases[] = {
      {"a line after the separator ends the list", Chars('-', 30) + "\nEnd of digest\n" + article3,
       2},
      {"an empty line there lets the next article begin", article3, 3},
  };
  for (const auto& c : cases) {
    Put("DIGEST", preamble + article1 + article2 + c.closing);
    Select(FolderKind::kCoderList, "DIGEST");
    const std::vector<IndexRecord> records = Build();
    ASSERT_EQ(records.size(), c.records) << c.what;
    EXPECT_EQ(Fields(records[0]), "a@x|???|one|12 Jan 98 10:20:00|9704780| ");
    EXPECT_EQ(records[0].offset, static_cast<std::int32_t>(preamble.size()));
    EXPECT_EQ(records[0].size, static_cast<std::int32_t>(article1.size()));
    EXPECT_EQ(records[1].offset, static_cast<std::int32_t>(preamble.size() + article1.size()));
    EXPECT_EQ(records[1].size, static_cast<std::int32_t>(article2.size()));
    EXPECT_EQ(Fields(records[1]), "b@x|???|two||9704780| ");
  }
}

TEST_F(IndexBuilderTest, CoderHuDigest) {
  // The row of asterisks opens the contents, and the line after it is passed over. The first
  // article starts with the line after that.
  const std::string preamble = "coder_hu #12\n********** Tartalom\nskipped\n";
  const std::string article1 = "Felado: Kovacs Bela\nTemakor: Elso\n" + kHeaderRule + "\nbody a\n";
  const std::string article2 = kCoderHuSeparator +
                               "\nFelado: Nagy\nTemakor: =?UTF-8?Q?M=C3=A1sodik?=\n" + kHeaderRule +
                               "\nbody b\n";
  // The separator is compared after upper-casing, so lower-case hex matches.
  Put("DIGEST", preamble + article1 + article2 + UpperCopy(kCoderHuSeparator).replace(1, 2, "3d") +
                    "\nFelado: unfinished\n");
  Select(FolderKind::kCoderHu, "DIGEST");
  // Set to another value first, so that the 2 found afterwards is known to come from the build.
  store_.ConversionMode = 0;
  const std::vector<IndexRecord> records = Build();
  EXPECT_EQ(store_.ConversionMode, 2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Fields(records[0]), "Kovacs Bela|???|Elso||0| ");
  EXPECT_EQ(records[0].offset, static_cast<std::int32_t>(preamble.size()));
  EXPECT_EQ(records[0].size, static_cast<std::int32_t>(article1.size()));
  EXPECT_EQ(records[0].bodySize, 7);
  EXPECT_EQ(Fields(records[1]), "Nagy|???|M\xA0sodik||0| ");
  EXPECT_EQ(records[1].size, static_cast<std::int32_t>(article2.size()));
}

// --- The fast path against the line-by-line build ----------------------------------

// Empty when two index files are the same, else where they first differ.
std::string FirstDifference(const std::string& actual, const std::string& expected) {
  if (actual == expected) return "";
  // Counts whole records only. The loop runs one step further to reach a part record at the end of
  // the longer file.
  const std::size_t records = std::max(actual.size(), expected.size()) / kIndexRecordSize;
  for (std::size_t n = 0; n <= records; ++n) {
    // substr throws when its start lies past the end, so the start is held at the size of the
    // string and a file that has ended gives an empty piece.
    const std::string a =
        actual.substr(std::min(actual.size(), n * kIndexRecordSize), kIndexRecordSize);
    const std::string e =
        expected.substr(std::min(expected.size(), n * kIndexRecordSize), kIndexRecordSize);
    if (a == e) continue;
    std::string where =
        "record " + std::to_string(n) + " of " + std::to_string(expected.size() / kIndexRecordSize);
    for (std::size_t i = 0; i < std::min(a.size(), e.size()); ++i) {
      if (a[i] != e[i]) return where + ", first at byte " + std::to_string(i);
    }
    // The bytes both pieces have are equal here, so one of them is shorter.
    return where + ", one file ends";
  }
  return "different lengths";
}

// Mail of every awkward shape, from a seed.
class MailGenerator {
 public:
  // The generator is seeded with a number the test prints on failure, so a failing mail can be
  // made again.
  explicit MailGenerator(unsigned seed) : random_(seed) {}

  std::string Folder(int messages) {
    std::string out = FolderHeader("Generated");
    for (int i = 0; i < messages; ++i) out += Message(FolderKind::kFolder) + "\x1A";
    return out;
  }
  std::string Mailbox(int messages) {
    // Now and then something before the first "From " line.
    std::string out = std::array<std::string, 4>{"", "", End(), "junk" + End()}[Pick(4)];
    for (int i = 0; i < messages; ++i)
      out += "From sender@host Mon Jan 12 10:20:30 1998" + End() + Message(FolderKind::kMailbox);
    return out;
  }
  std::string Hix(int articles) {
    std::string out = "HIX preamble\n" + kHixSeparator + "\n\n" + kHixSeparator + "\n";
    for (int i = 0; i < articles; ++i) {
      const int lines = Pick(4);
      out += "Felado : " + Name() + " [x]" + End() + "E-mail : a@b.hu [y]" + End() +
             "Temakor: " + Text(20) + " ( " + std::to_string(lines) + " sor )" + End() +
             "Idopont: " + Date() + End() + End();
      // The bound is drawn again at each turn, so the number of lines varies between the announced
      // count and two more. The body never has fewer lines than the header says, but it may have
      // separators both within the count and after it.
      for (int k = 0; k < lines + Pick(3); ++k)
        out += (Pick(4) == 0 ? kHixSeparator : BodyLine()) + End();
      out += kHixSeparator + End();
    }
    return out + (Pick(2) == 0 ? "\n" : "");
  }
  std::string CoderList(int articles) {
    std::string out = "Digest\n" + Chars('-', 70) + "\n\n";
    for (int i = 0; i < articles; ++i) {
      out += Message(FolderKind::kCoderList) + Chars('-', 30) + End();
      // Between articles the empty line is needed for the next one to begin. Only after the last
      // article may the closing text stand in its place.
      out += (i + 1 < articles || Pick(2) == 0) ? End() : "End of digest" + End();
    }
    return out;
  }
  std::string CoderHu(int articles) {
    std::string out = "coder_hu\n**********\nskipped\n";
    for (int i = 0; i < articles; ++i) {
      out +=
          "Felado: " + Name() + End() + "Temakor: " + EncodedText() + End() + kHeaderRule + End();
      for (int k = Pick(6); k > 0; --k) out += BodyLine() + End();
      out += (Pick(3) == 0 ? UpperCopy(kCoderHuSeparator).replace(4, 1, "d") : kCoderHuSeparator) +
             End();
    }
    return out;
  }

 private:
  // Gives 0 to n - 1, and n must be above 0. Taking the remainder keeps the result independent of
  // the library, whose distributions may differ; the output of mt19937 itself is fixed by the
  // standard.
  int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  std::string End() { return Pick(3) == 0 ? "\r\n" : "\n"; }
  std::string Name() { return Pick(2) ? "Kiss Feri" : "\"Nagy  Anna\" <anna@x.hu>"; }
  std::string Text(int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>('a' + Pick(26));
    return text;
  }
  // Takes all 256 byte values, so a result can contain NUL, CR, LF or 0x1A and may split its line
  // or end a folder message early.
  std::string Bytes(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(Pick(256));
    return text;
  }
  std::string EncodedText() {
    switch (Pick(5)) {
      case 0:
        return "=?ISO-8859-2?Q?=E1rv=ED?= " + Text(5);
      case 1:
        return "=?UTF-8?B?w6FydsOtenTFsXLFkQ==?=";
      case 2:
        return "=?utf-8?q?never_closed=C3";
      case 3:
        // The last byte makes the text invalid as UTF-8, so the well-formed letters before it must
        // be read as single 8-bit characters too.
        return "\xC3\x81rv\xC3\xADz \xE1";
      default:
        return Text(10);
    }
  }
  std::string Date() {
    static const char* const kDates[] = {"Mon, 12 Jan 1998 10:20:30 +0100", "12 Okt 99 08:00",
                                         "garbage", "1 Feb 2024 23:59:59", ""};
    return kDates[Pick(5)];
  }
  // A UTF-8 text of about the given number of bytes, its letters of two
  // and four bytes falling anywhere across a 255-character cut.
  std::string Utf8Text(std::size_t bytes) {
    std::string text;
    // The pieces are 1, 2 or 4 bytes long, so the text may be up to 3 bytes longer than asked but
    // does not end inside a letter.
    while (text.size() < bytes) {
      text += std::array<const char*, 4>{"\xC5\x91", "a", "\xF0\x9F\x98\x80", " "}[Pick(4)];
    }
    return text;
  }
  std::string HeaderLine() {
    // Numbers without a case of their own, 10, 11 and 21, give the plain X-Other line. Several
    // cases return more than one line, with the breaks inside; the caller adds the last break.
    switch (Pick(22)) {
      case 12:
        return "\t=?UTF-8?Q?=C3?= " + Text(5);
      case 13:
        return " continued " + EncodedText();
      case 14:
        return std::array<const char*, 4>{"subject: ", "FROM: ", "to:", "RECEIVED: x;"}[Pick(4)] +
               Text(6);
      case 15:
        return "Received: from h ([193.17.41.30]:3492)" + End() + "\tby relay" +
               (Pick(2) ? ";" + End() + "\t" : std::string(" ")) + Date();
      case 16:
        // With the 9 bytes of the field name the line is between 249 and 281 bytes long, so the
        // 255-character cut falls before, inside or after a letter, or past the end of the line.
        return "Subject: " + Utf8Text(240 + Pick(30));
      case 17:
        return "From: " + Text(Pick(40)) + " <" + Text(20 + Pick(50)) + "@host>";
      case 18:
        // The field name and its value are 253 characters, just under the length of a piece. The
        // date on the continuation line belongs to a field that is not Received and must not set
        // the key.
        return Text(250) + ": x" + End() + "    " + Date();
      case 19:
        // A Received block folded as mail servers write it, the date after
        // the last ";" on a continuation line, or no ";" at all.
        return "Received: from mail.x.hu (mail.x.hu [193.6.1.2]:3492)" + End() +
               (Pick(2) ? "\tby mx.y.hu" : "        by mx.y.hu") + " with ESMTPS id 4F2k9x" +
               End() + "\tfor <a@y.hu>" + (Pick(3) ? "; " + Date() : "");
      case 20:
        return "Subject: " + Text(30) + End() + " " + EncodedText();
      case 0:
        return "From: " + Name();
      case 1:
        return "To: " + Name();
      case 2:
        return "Subject: " + EncodedText();
      case 3:
        return "Date: " + Date();
      case 4:
        return "Time: " + Date();
      case 5:
        return "Received: from host by relay" + std::string(Pick(2) ? "; " + Date() : "");
      case 6:
        return "    " + Date();
      case 7:
        return "Content-Transfer-Encoding: base64";
      case 8:
        return "X-Long: " + Text(Pick(2) ? 300 : 5000);
      case 9:
        return "X-Bytes: " + Bytes(20);
      default:
        return "X-Other: " + Text(8);
    }
  }
  std::string BodyLine() {
    // The lengths lie around the limits of the readers: 254, 255 and 256 characters around a
    // piece, and 4097, one more than 4 KB. Other cases look like markers or separators although
    // they are body text.
    switch (Pick(16)) {
      case 0:
        return "";
      case 1:
        return Text(Pick(2) ? 255 : 254);
      case 2:
        return Text(256 + Pick(400));
      case 3:
        return Text(4097);
      case 4:
        return "content-transfer-encoding: base64";
      case 5:
        return "begin 644 file.zip";
      case 6:
        // A CR that is not followed by LF is part of the text and ends no line.
        return "mid\rline\r\rwith CR";
      case 7:
        // The length of 8 is needed to keep the NUL and what follows it.
        return std::string("nul\0byte", 8);
      case 8:
        return Bytes(40);
      case 9:
        return Chars('-', 30);
      case 10:
        // The very long line comes up once in about 128 body lines, which keeps the generated
        // files small enough.
        return Pick(8) == 0 ? Text(100000) : Text(70);
      case 11:
        // Begins a message in a mailbox and is plain text in the other kinds.
        return "From inside the body";
      default:
        return Text(Pick(90));
    }
  }
  std::string Message(FolderKind kind) {
    std::string out;
    // Counts down to 0 inclusive, so a header has 1 to 8 calls of HeaderLine and is not empty.
    for (int i = Pick(8); i >= 0; --i) out += HeaderLine() + End();
    // Now and then a header without its empty line, which swallows what follows.
    if (Pick(12) != 0) out += End();
    const int lines = Pick(10) == 0 ? 450 + Pick(120) : Pick(12);
    for (int i = 0; i < lines; ++i) {
      std::string line = BodyLine();
      // A 0x1A in a folder message would end it; in other files it is a character.
      if (kind != FolderKind::kFolder && Pick(20) == 0) line += "\x1A";
      out += line + End();
    }
    // What follows then stands on the same line: the 0x1A in a folder, but in a mailbox the next
    // "From " line, which no longer begins a line and so joins two messages into one.
    if (Pick(10) == 0) out += Text(5);  // a last line without a line break
    return out;
  }

  std::mt19937 random_;
};

TEST_F(IndexBuilderTest, FastPathGivesTheRecordsOfTheLineByLineBuild) {
  struct {
    FolderKind kind;
    const char* name;
  } kinds[] = {
      {FolderKind::kFolder, "GEN.VUD"}, {FolderKind::kMailbox, "GEN"}, {FolderKind::kHix, "GEN"},
      {FolderKind::kCoderList, "GEN"},  {FolderKind::kCoderHu, "GEN"},
  };
  for (unsigned seed = 1; seed <= 12; ++seed) {
    for (const auto& k : kinds) {
      // The kind is added so that the five kinds of one seed do not draw the same numbers.
      MailGenerator generate(seed * 7919 + static_cast<unsigned>(k.kind));
      const int count = 10 + static_cast<int>(seed) * 4;
      std::string bytes;
      switch (k.kind) {
        case FolderKind::kFolder:
          bytes = generate.Folder(count);
          break;
        case FolderKind::kMailbox:
          bytes = generate.Mailbox(count);
          break;
        case FolderKind::kHix:
          bytes = generate.Hix(count);
          break;
        case FolderKind::kCoderList:
          bytes = generate.CoderList(count);
          break;
        default:
          bytes = generate.CoderHu(count);
          break;
      }
      // Now and then cut the file anywhere.
      if (seed % 4 == 0) bytes.resize(bytes.size() * 3 / 4);
      Put(k.name, bytes);
      Select(k.kind, k.name);
      const std::string index = IndexName();

      // Gives the index file of a full build made by the given way. The list is closed and the
      // index removed first, as otherwise the later ways would only find the finished index of the
      // first.
      auto build = [&](auto&& run) {
        CloseList(store_.list);
        fs::remove(root_ / index);
        run();
        return Get(index);
      };
      // This result is the measure for the others. The tests with expected values above tie down
      // what a build should say; this one asks only that the builds agree.
      const std::string byLines = build([&] { BuildIndexByLines(platform_, notices_, store_); });
      const std::string fast = build([&] { BuildIndex(platform_, notices_, store_); });
      const std::string parallel = build([&] {
        BuildIndexWith(platform_, notices_, store_, IndexBuildOptions{8, 0});
      });
      // Pieces of a few hundred bytes, each keeping at most two records
      // waiting: most messages run over the end of their piece, a header
      // without its empty line swallows the starts of later pieces, each
      // thread scans piece after piece in the buffers of the one before, and
      // the threads wait for the join.
      const std::string pieces = build([&] {
        BuildIndexWith(platform_, notices_, store_, IndexBuildOptions{8, 0, 300, 2});
      });
      const std::string where =
          "kind " + std::to_string(KindNumber(k.kind)) + " seed " + std::to_string(seed);
      // Two empty files would pass the comparisons, so the reference must hold something.
      ASSERT_GT(byLines.size(), 0u) << where;
      EXPECT_EQ(FirstDifference(fast, byLines), "") << where;
      EXPECT_EQ(FirstDifference(parallel, byLines), "") << where;
      EXPECT_EQ(FirstDifference(pieces, byLines), "") << where << " in small pieces";

      std::vector<std::uint8_t> encoded;
      // Scans the same bytes from memory, with neither a file nor a list. Its records already have
      // the carried date keys, so they are encoded as they come.
      for (const IndexRecord& record : ScanFolderBytes(
               {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, k.kind)) {
        const RecordBytes one = EncodeIndexRecord(record);
        encoded.insert(encoded.end(), one.begin(), one.end());
      }
      EXPECT_EQ(FirstDifference(std::string(encoded.begin(), encoded.end()), byLines), "") << where;

      // Small blocks put block ends inside lines, CR LF pairs and bodies,
      // where noted bytes must be checksummed before the block is read over (0 is
      // the usual large block); in blocks of 8191 bytes the line ends found
      // 4 KB at a time run out just before the block does. Half the seeds
      // scan without AVX2, as processors without it do.
      const std::size_t blockSize = std::array<std::size_t, 5>{0, 61, 256, 4093, 8191}[seed % 5];
      const bool avx2 = seed % 2 == 0;
      EXPECT_EQ(FirstDifference(ScanInBlocks(k.name, k.kind, blockSize, avx2), byLines), "")
          << where << " blocks of " << blockSize << (avx2 ? "" : " without AVX2");
    }
  }
}

// The parallel build cuts the file into parts and each thread looks for the
// first message of its part; in a sparse file most parts have none.
TEST_F(IndexBuilderTest, ParallelBuildOfSparseFilesMatchesTheLineByLineBuild) {
  // Long enough that a part of the file cut for one thread can lie wholly inside this one line.
  const std::string big(200000, 'x');
  // A message without its separators; the cases put a "From " line in front of it or a 0x1A behind
  // it.
  const std::string small = "From: a@b.hu\nSubject: small\n\nbody\n";
  struct {
    const char* what;
    FolderKind kind;
    const char* name;
    std::string bytes;
  } cases[] = {
      {"one message over every part", FolderKind::kMailbox, "GEN",
       "From a Mon Jan 12 10:20:30 1998\n" + small + big + "\n"},
      {"a big message between small ones", FolderKind::kMailbox, "GEN",
       "From a x\n" + small + "From b x\n" + small + big + "\nFrom c x\n" + small},
      {"a big folder message", FolderKind::kFolder, "GEN.VUD",
       FolderHeader("F") + small + "\x1A" + small + big + "\n\x1A" + small + "\x1A"},
      // A line of more than 255 characters comes in pieces; a piece that
      // begins "From " begins a message although no LF stands before it.
      {"a message begun inside a long line", FolderKind::kMailbox, "GEN",
       "From a x\n" + small + std::string(100000, 'y') + std::string(255 - 100000 % 255, 'z') +
           "From inside\n" + small + big + "\n"},
  };
  // In the last case the filler ends on a multiple of 255: 100000 leaves 40, so 215 more
  // characters make 100215 = 393 * 255. "From inside" then stands at the start of a piece, and a
  // thread that starts in the middle of the line can know this only by counting from where the
  // line began.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put(c.name, c.bytes);
    Select(c.kind, c.name);
    auto build = [&](auto&& run) {
      CloseList(store_.list);
      fs::remove(root_ / IndexName());
      run();
      return Get(IndexName());
    };
    const std::string byLines = build([&] { BuildIndexByLines(platform_, notices_, store_); });
    for (const int threads : {3, 8, 16}) {
      const std::string parallel = build([&] {
        BuildIndexWith(platform_, notices_, store_, IndexBuildOptions{threads, 0});
      });
      EXPECT_EQ(FirstDifference(parallel, byLines), "") << threads << " threads";
      // Many pieces without a message, and pieces inside a big one.
      const std::string pieces = build([&] {
        BuildIndexWith(platform_, notices_, store_, IndexBuildOptions{threads, 0, 4096, 1});
      });
      EXPECT_EQ(FirstDifference(pieces, byLines), "") << threads << " threads, small pieces";
    }
    // Makes sure that the comparisons above were not between empty files.
    EXPECT_GE(byLines.size(), kIndexRecordSize);
    CloseList(store_.list);
  }
}

TEST_F(IndexBuilderTest, ParallelUpdateMatchesTheLineByLineUpdate) {
  MailGenerator generate(99);
  const std::string first = generate.Folder(30);
  // The header is cut off because these messages are appended to a folder that already has one.
  const std::string more = generate.Folder(60).substr(kFolderHeaderSize);
  Select(FolderKind::kFolder, "GEN.VUD");
  // Both runs start from the same first folder and an index built line by line. Only the update
  // after the append differs, so a difference in the files can come from nothing else.
  auto update = [&](auto&& run) {
    CloseList(store_.list);
    Put("GEN.VUD", first);
    fs::remove(root_ / "GEN.IDX");
    BuildIndexByLines(platform_, notices_, store_);
    CloseList(store_.list);
    Append("GEN.VUD", more);
    run();
    return Get("GEN.IDX");
  };
  const std::string byLines = update([&] { BuildIndexByLines(platform_, notices_, store_); });
  const std::string parallel = update([&] {
    BuildIndexWith(platform_, notices_, store_, IndexBuildOptions{5, 0});
  });
  // More records than the 30 messages written first show that the update did add some, so the
  // comparison covers new records as well.
  EXPECT_GT(byLines.size(), 30 * kIndexRecordSize);
  EXPECT_EQ(FirstDifference(parallel, byLines), "");
}

}  // namespace
}  // namespace tarnwick
