/*
 * Checks BlockLineReader against FolderReader, with no expected lines written out by hand. Each
 * case's bytes go to m.txt, one helper reads the range through FolderReader and the other through
 * BlockLineReader, and the two lists of Line must be equal. Since the position after every line is
 * compared too, a reader that returns the right text but miscounts dropped bytes still fails.
 */
#include "store/block_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../work_dir.h"
#include "store/records.h"

namespace tarnwick {
namespace {

// A line as the reader gave it, the position after it and whether the
// message ended with it.
struct Line {
  std::string text;
  std::int64_t position = 0;
  bool ended = false;
  friend bool operator==(const Line&, const Line&) = default;
};

// GoogleTest finds this by its name and argument type when a comparison fails; 40 characters and
// the full length keep the 702-byte line's report short.
void PrintTo(const Line& line, std::ostream* out) {
  *out << "\"" << line.text.substr(0, 40) << "\" (" << line.text.size() << ") @" << line.position
       << (line.ended ? " end" : "");
}

// The store's FolderReader, its 255-character pieces joined: what the
// block reader must return.
std::vector<Line> ByFolderReader(FileSystem& files, FolderKind kind, std::int64_t start,
                                 std::int64_t end) {
  FolderReader reader;
  StartReader(reader, OpenFile(files, "m.txt", OpenMode::kRead), kind, start, end);
  std::vector<Line> lines;
  do {
    ReadFolderLine(reader);
    std::string text = reader.CurrentLine;
    // A line of exactly 255 characters comes as a full piece and then an empty one, so the test is
    // >= 255: the empty piece is joined here instead of counting as a line.
    while (reader.CurrentLine.size() >= 255 && !reader.AtMessageEnd) {
      ReadFolderLine(reader);
      text += reader.CurrentLine;
    }
    lines.push_back({text, reader.Position(), reader.AtMessageEnd});
  } while (!reader.AtMessageEnd);
  return lines;
}

std::vector<Line> ByBlocks(FileSystem& files, FolderKind kind, std::int64_t start, std::int64_t end,
                           std::size_t blockSize) {
  File file = OpenFile(files, "m.txt", OpenMode::kRead);
  BlockLineReader reader(file, blockSize);
  reader.Start(kind, start, end);
  std::vector<Line> lines;
  do {
    const std::string_view text = reader.Next();
    // The view owns no characters, so the text is copied before the next call.
    lines.push_back({std::string(text), reader.Position(), reader.AtMessageEnd});
  } while (!reader.AtMessageEnd);
  return lines;
}

TEST(BlockLineReaderTest, GivesTheFolderReadersLinesJoinedInEveryBlockSize) {
  WorkDir dir;
  FileSystem files;
  const std::string longLine = std::string(700, 'x') + "\r\n";
  struct {
    const char* what;
    std::string bytes;
    FolderKind kind;
    // The range is given in bytes, end excluded: 7 to 13 yields "ab" and "cde". An end beyond the
    // file, such as 1000000, is allowed.
    std::int64_t start, end;
  } cases[] = {
      {"CR LF lines, last one with its line end", "ab\r\ncd\r\n", FolderKind::kNewMail, 0, 8},
      {"no line end at the end", "ab\ncd", FolderKind::kMailbox, 0, 5},
      {"CR dropped wherever it stands", "a\rb\r\r\nc\r\rd\r", FolderKind::kMailbox, 0, 12},
      {"a long line and lines of 255",
       longLine + std::string(255, 'y') + "\n" + std::string(510, 'z') + "\n", FolderKind::kMailbox,
       0, 1000000},
      {"0x1A ends a folder message", "h\r\nlast\x1Anext\n", FolderKind::kFolder, 0, 1000},
      {"0x1A is a character elsewhere",
       "a\x1A"
       "b\n",
       FolderKind::kMailbox, 0, 1000},
      {"a range in the middle, cut inside a line", "From x\nab\ncdef\nFrom y\n",
       FolderKind::kMailbox, 7, 13},
      {"nothing to read", "abc", FolderKind::kMailbox, 3, 3},
  };
  for (const auto& c : cases) {
    dir.Write("m.txt", c.bytes);
    const std::vector<Line> expected = ByFolderReader(files, c.kind, c.start, c.end);
    // Blocks of 1 put a boundary between any two bytes, CR and LF included; 4096 holds each case
    // whole.
    for (const std::size_t blockSize : {1, 2, 3, 7, 64, 4096}) {
      EXPECT_EQ(ByBlocks(files, c.kind, c.start, c.end, blockSize), expected)
          << c.what << ", blocks of " << blockSize;
    }
  }
}

}  // namespace
}  // namespace tarnwick
