/*
 * Reads a byte range of a file line by line through one reused block. Start sets the range, and
 * each call of Next returns a line, with Refill fetching more when the block is used up. A line
 * lying whole in the block is returned as a view into it; one broken by a block end or a stray
 * carriage return is put together in gathered_. Either view is good only until the next call,
 * which clears gathered_ and may overwrite the block.
 */
#include "store/block_lines.h"

#include <algorithm>

#include "store/records.h"
#include "store/simd/line_stops.h"

namespace tarnwick {

BlockLineReader::BlockLineReader(File& file, std::size_t blockSize)
    : file_(file), block_(blockSize > 0 ? blockSize : kLineBlockSize) {}

void BlockLineReader::Start(FolderKind kind, std::int64_t start, std::int64_t end) {
  subEnds_ = kind == FolderKind::kFolder;
  base_ = start;
  pos_ = 0;
  count_ = 0;
  end_ = end;
  AtMessageEnd = false;
  file_.Seek(start);
}

bool BlockLineReader::Refill() {
  // Advances by the bytes really read, so after a short read the next block starts exactly where
  // that one ended.
  base_ += static_cast<std::int64_t>(count_);
  pos_ = 0;
  count_ = 0;
  if (base_ >= end_) return false;
  const auto want = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(block_.size()), end_ - base_));
  count_ = file_.ReadSome(block_.data(), want);
  return count_ > 0;
}

void BlockLineReader::Gather(std::size_t from, std::size_t to) {
  gathered_.append(block_.data() + from, to - from);
}

std::string_view BlockLineReader::Next() {
  gathered_.clear();
  bool gathering = false;
  // Outside folders the line feed is simply repeated, so 0x1A stays in the line as text.
  const char third = subEnds_ ? '\x1A' : '\n';
  for (;;) {
    if (pos_ >= count_ && !Refill()) {
      AtMessageEnd = true;
      // A last line without a line end is still returned, together with AtMessageEnd.
      return gathering ? std::string_view(gathered_) : std::string_view();
    }
    const char* p = block_.data() + pos_;
    const std::size_t n = count_ - pos_;
    const std::size_t stop = simd::FindLineStop(p, n, third);
    if (stop == n) {
      // The line goes on in the next block.
      Gather(pos_, count_);
      gathering = true;
      pos_ = count_;
      continue;
    }
    std::size_t consumed = stop + 1;
    if (p[stop] == '\r') {
      if (stop + 1 >= n || p[stop + 1] != '\n') {
        // A carriage return inside the line, or at the end of the block
        // (a line feed after it is then found first in the next): dropped.
        Gather(pos_, pos_ + stop);
        gathering = true;
        pos_ += consumed;
        continue;
      }
      consumed = stop + 2;
    } else if (p[stop] == '\x1A' && subEnds_) {
      AtMessageEnd = true;
    }
    const std::size_t from = pos_;
    pos_ += consumed;
    if (!gathering) return std::string_view(p, stop);
    Gather(from, from + stop);
    return gathered_;
  }
}

}  // namespace tarnwick
