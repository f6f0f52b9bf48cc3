/*
 * Pins down the index record's byte layout and the way folder files are read line by line. The
 * record tests hold one sample in two forms, as fields and as bytes laid out by hand, and check
 * encoding and decoding against each other's form, so an error shared by both directions still
 * shows. The reader tests write bytes to a temporary file, read lines until the message ends and
 * compare text, end flags and final position. A change to the file format has to be made in both
 * forms of the sample.
 */
#include "store/records.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// A record with a different value in every field, and its bytes put
// together by hand at the offsets of the file format.
IndexRecord SampleRecord() {
  IndexRecord record;
  record.from = "Feri";
  record.to = "Anna B";
  record.subject = "Re: hi";
  record.dateText = "12 Jan 98";
  // Four different bytes, so a wrong byte order shows: in the file they stand as 04 03 02 01.
  record.dateKey = 0x01020304;
  record.size = 0x7FFFFFFE;
  record.bodySize = -2;
  record.fileName = "A1.CNM";
  record.mark = '*';
  record.selected = 1;
  record.deleted = 1;
  record.offset = 0x00ABCDEF;
  record.status = 3;
  // The value is above the largest int32, so the cast turns it negative while keeping its bits;
  // the encoded bytes are EF CD AB 89.
  record.checksum = static_cast<std::int32_t>(0x89ABCDEF);
  return record;
}

// Built without the encoder, on purpose: the offsets are written out as numbers, so a field that
// moves in the code fails the tests.
std::vector<std::uint8_t> SampleBytes() {
  std::vector<std::uint8_t> bytes(kIndexRecordSize, 0);
  // A text is a length byte followed by its characters: "Feri" at 0 becomes 04 and four letters.
  // The rest of the field stays 0 from the vector's initial fill.
  auto text = [&](std::size_t at, std::string_view value) {
    bytes[at] = static_cast<std::uint8_t>(value.size());
    for (std::size_t i = 0; i < value.size(); ++i)
      bytes[at + 1 + i] = static_cast<std::uint8_t>(value[i]);
  };
  // Lowest byte first, whatever the byte order of the machine.
  auto int32 = [&](std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  // Each text field takes its capacity plus the length byte: 63 + 1 puts the second at 64, and 80
  // + 1 after 128 puts the date text at 209.
  text(0, "Feri");
  text(64, "Anna B");
  text(128, "Re: hi");
  text(209, "12 Jan 98");
  int32(254, 0x01020304);
  int32(258, 0x7FFFFFFE);
  int32(262, 0xFFFFFFFE);
  text(266, "A1.CNM");
  bytes[282] = '*';
  bytes[283] = 1;
  bytes[284] = 1;
  // The number follows the single byte at 284 directly. The format has no padding, so numbers may
  // stand at odd offsets.
  int32(285, 0x00ABCDEF);
  bytes[289] = 3;
  int32(290, 0x89ABCDEF);
  return bytes;
}

// Texts are compared by their views, that is up to their length, and each field has its own check,
// so a failure names the field that differs.
void ExpectSameRecord(const IndexRecord& a, const IndexRecord& b) {
  EXPECT_EQ(a.from.view(), b.from.view());
  EXPECT_EQ(a.to.view(), b.to.view());
  EXPECT_EQ(a.subject.view(), b.subject.view());
  EXPECT_EQ(a.dateText.view(), b.dateText.view());
  EXPECT_EQ(a.dateKey, b.dateKey);
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(a.bodySize, b.bodySize);
  EXPECT_EQ(a.fileName.view(), b.fileName.view());
  EXPECT_EQ(a.mark, b.mark);
  EXPECT_EQ(a.selected, b.selected);
  EXPECT_EQ(a.deleted, b.deleted);
  EXPECT_EQ(a.offset, b.offset);
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.checksum, b.checksum);
}

TEST(RecordsTest, EncodesEveryFieldAtItsOffset) {
  const RecordBytes encoded = EncodeIndexRecord(SampleRecord());
  const std::vector<std::uint8_t> expected = SampleBytes();
  for (std::size_t i = 0; i < kIndexRecordSize; ++i)
    EXPECT_EQ(encoded[i], expected[i]) << "byte " << i;
}

TEST(RecordsTest, DecodesEveryFieldFromItsOffset) {
  const std::vector<std::uint8_t> bytes = SampleBytes();
  ExpectSameRecord(DecodeIndexRecord(std::span<const std::uint8_t, kIndexRecordSize>(
                       bytes.data(), kIndexRecordSize)),
                   SampleRecord());
}

// Covers both ends of a length: a text longer than its field when encoding, and a length byte
// larger than the field when decoding.
TEST(RecordsTest, TextsAtFullCapacityAndDamagedLengths) {
  IndexRecord record;
  record.from = std::string(100, 'f');  // cut to 63
  record.subject = std::string(80, 's');
  RecordBytes bytes = EncodeIndexRecord(record);
  // The field from covers bytes 0 to 63: the length, then 63 characters, the last of them in byte
  // 63.
  EXPECT_EQ(bytes[0], 63);
  EXPECT_EQ(bytes[63], 'f');
  EXPECT_EQ(bytes[64], 0);  // the length of to follows straight on
  EXPECT_EQ(bytes[128], 80);
  EXPECT_EQ(bytes[208], 's');
  // A length byte beyond the capacity reads no further than the field.
  bytes[64] = 200;
  const IndexRecord decoded = DecodeIndexRecord(bytes);
  // The length 200 is cut to the capacity of 63, so decoding stops at byte 127, ahead of the
  // subject.
  EXPECT_EQ(decoded.to.size(), 63u);
  EXPECT_EQ(decoded.from.view(), std::string(63, 'f'));
}

// Starts from the sample, where these fields are all set, so a field that is cleared and one that
// is kept can be told apart.
TEST(RecordsTest, ClearIndexRecordKeepsPositionSizesAndName) {
  IndexRecord record = SampleRecord();
  ClearIndexRecord(record);
  EXPECT_EQ(record.from.view(), "???");
  EXPECT_EQ(record.to.view(), "???");
  EXPECT_TRUE(record.subject.empty());
  EXPECT_TRUE(record.dateText.empty());
  EXPECT_EQ(record.mark, ' ');
  EXPECT_EQ(record.selected + record.deleted + record.status, 0);
  EXPECT_EQ(record.checksum, 0);
  EXPECT_EQ(record.dateKey, 0);
  EXPECT_EQ(record.size, 0x7FFFFFFE);
  EXPECT_EQ(record.bodySize, -2);
  EXPECT_EQ(record.fileName.view(), "A1.CNM");
  EXPECT_EQ(record.offset, 0x00ABCDEF);
}

class FolderReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "records-test-XXXXXX").string();
    // mkdtemp writes the directory's name over the X characters in place, so it needs a buffer it
    // may change.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Every line the reader returns from offset with the limit, each followed by
  // "|" and the flags set after it ("M" message end, "F" file end).
  std::vector<std::string> Lines(const std::string& bytes, FolderKind kind, std::int64_t offset = 0,
                                 std::int64_t limit = kNoReadLimit, std::size_t maxLines = 20) {
    const std::string path = (root_ / "f.vud").string();
    // The stream is a temporary and is closed at the end of this statement, so the bytes are in
    // the file before the reader opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    FolderReader reader;
    StartReader(reader, OpenFile(files_, path, OpenMode::kRead), kind, offset, limit);
    std::vector<std::string> lines;
    // maxLines keeps a reader that never reports the message end from looping forever.
    while (!reader.AtMessageEnd && lines.size() < maxLines) {
      ReadFolderLine(reader);
      lines.push_back(reader.CurrentLine + "|" + (reader.AtMessageEnd ? "M" : "") +
                      (reader.AtFileEnd ? "F" : ""));
    }
    // The reader is gone when Lines returns, so its position is kept for the tests that check it.
    position_ = reader.Position();
    return lines;
  }

  FileSystem files_;
  fs::path root_;
  std::int64_t position_ = 0;
};

TEST_F(FolderReaderTest, LinesAsCallersRelyOnThem) {
  // Exactly the longest piece. The piece is full before the LF is seen, so the LF then yields an
  // empty line of its own.
  const std::string a255(255, 'a');
  // Three pieces of 255, 255 and 90 characters; the different letters show that none is lost or
  // repeated at a cut.
  const std::string b600 = std::string(255, 'b') + std::string(255, 'c') + std::string(90, 'd');
  struct {
    const char* what;
    std::string bytes;
    FolderKind kind;
    std::vector<std::string> expected;
  } cases[] = {
      {"600 characters come in pieces",
       b600 + "\n",
       FolderKind::kMailbox,
       {std::string(255, 'b') + "|", std::string(255, 'c') + "|", std::string(90, 'd') + "|",
        "|MF"}},
      {"255 characters and LF, then an empty line",
       a255 + "\nx",
       FolderKind::kMailbox,
       {a255 + "|", "|", "x|MF"}},
      {"CR dropped wherever it stands", "a\rb\r\nc\r", FolderKind::kFolder, {"ab|", "c|MF"}},
      {"0x1A ends a folder message, the last line with it",
       "h\nlast\x1Anext",
       FolderKind::kFolder,
       {"h|", "last|M"}},
      {"0x1A is a character in a mailbox",
       "a\x1A"
       "b\n",
       FolderKind::kMailbox,
       {"a\x1A"
        "b|",
        "|MF"}},
      {"an empty file", "", FolderKind::kFolder, {"|MF"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.bytes, c.kind), c.expected) << c.what;
}

TEST_F(FolderReaderTest, StopsAtReadLimitAndPositionAfterTheEnd) {
  // A message of 7 bytes from offset 2 that ends without a line break.
  EXPECT_EQ(Lines("..ab\ncdeFrom x\n", FolderKind::kMailbox, 2, 2 + 6),
            (std::vector<std::string>{"ab|", "cde|M"}));
  EXPECT_EQ(position_, 8);
  // The position after a folder message is just past its 0x1A.
  Lines(
      "a\x1A"
      "b",
      FolderKind::kFolder);
  // The "a" is byte 0 and the 0x1A byte 1, so the next message starts at 2.
  EXPECT_EQ(position_, 2);
}

TEST_F(FolderReaderTest, LinesAcrossBufferBoundaries) {
  // Lines of 100 characters straddle every 4096-byte block.
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += std::string(99, static_cast<char>('A' + i % 26)) + "\r\n";
  // The default of 20 lines would stop long before the end, hence 200.
  const std::vector<std::string> lines = Lines(bytes, FolderKind::kMailbox, 0, kNoReadLimit, 200);
  // The 100 lines and the empty one after the last LF, which carries the end flags.
  ASSERT_EQ(lines.size(), 101u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(lines[i], std::string(99, static_cast<char>('A' + i % 26)) + "|");
  EXPECT_EQ(lines[100], "|MF");
  EXPECT_EQ(position_, static_cast<std::int64_t>(bytes.size()));
}

}  // namespace
}  // namespace tarnwick
