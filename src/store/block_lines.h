#pragma once
// Whole lines of one message, read from its file a large block at a time.
// The lines are those that ReadFolderLine returns with the pieces of a line
// longer than 255 characters joined again: carriage returns dropped, a line
// feed ends the line, in a folder file 0x1A ends the message, and a message
// whose last byte is a line feed ends with an empty line. A line that lies
// within one block is handed out where it lies; only a line that runs over
// the end of a block, or holds a carriage return other than the one before
// its line feed, is gathered into a buffer of the reader's, which grows to
// the longest such line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "store/records.h"

namespace tarnwick {

constexpr std::size_t kLineBlockSize = std::size_t{1} << 20;

class BlockLineReader {
 public:
  // Reads through file (which stays the caller's) in blocks of blockSize.
  explicit BlockLineReader(File& file, std::size_t blockSize = kLineBlockSize);

  // Reads the range from start up to end of the file, of FolderKind kind.
  void Start(FolderKind kind, std::int64_t start, std::int64_t end);

  // The next line; it stays valid until the next call. AtMessageEnd tells
  // whether the message ended with it.
  std::string_view Next();

  // The file position after the last line read (its line end included).
  std::int64_t Position() const { return base_ + static_cast<std::int64_t>(pos_); }
  bool AtMessageEnd = false;

 private:
  bool Refill();
  void Gather(std::size_t from, std::size_t to);

  File& file_;
  std::vector<char> block_;
  std::size_t count_ = 0;  // bytes in the block
  std::size_t pos_ = 0;    // next unread byte of the block
  std::int64_t base_ = 0;  // file offset of the block's first byte
  std::int64_t end_ = 0;
  bool subEnds_ = false;  // 0x1A ends the message (a folder file)
  std::string gathered_;
};

}  // namespace tarnwick
