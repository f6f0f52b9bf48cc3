#include "maintenance/line_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "store/records.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// Every line and end flag the same as ReadFolderLine returns, on files made of
// the bytes that matter: CR, LF, 0x1A and runs that cross the 255 limit
// and the buffer's end.
TEST(WholeFileLineReader, SameLinesAsReadFolderLine) {
  WorkDir dir;
  FileSystem files;
  std::mt19937 random(7);
  const char pieces[] = {'\r', '\n', '\x1A', 'a', 'b'};
  for (int round = 0; round < 32; ++round) {
    std::string bytes;
    const std::size_t length = round == 0 ? 0 : (round < 30 ? random() % 3000 : 1'100'000);
    while (bytes.size() < length) {
      const char c = pieces[random() % 5];
      bytes.append(c >= 'a' ? random() % 300 : 1, c);
    }
    dir.Write("F", bytes);
    for (const FolderKind kind : {FolderKind::kFolder, FolderKind::kMailbox}) {
      File plain = OpenFile(files, "F", OpenMode::kRead);
      WholeFileLineReader fast(plain, kind);
      FolderReader reader;
      StartReader(reader, OpenFile(files, "F", OpenMode::kRead), kind, 0, kNoReadLimit);
      for (int line = 0;; ++line) {
        reader.AtMessageEnd = false;
        fast.AtMessageEnd = false;
        ReadFolderLine(reader);
        fast.ReadLine();
        ASSERT_EQ(fast.CurrentLine, reader.CurrentLine) << "round " << round << " line " << line;
        ASSERT_EQ(fast.AtMessageEnd, reader.AtMessageEnd) << "round " << round << " line " << line;
        ASSERT_EQ(fast.AtFileEnd, reader.AtFileEnd) << "round " << round << " line " << line;
        if (reader.AtFileEnd) break;
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick
