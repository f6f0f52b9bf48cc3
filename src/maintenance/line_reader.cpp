/*
 * Gathers each line in CurrentLine from a buffer that ReadLine refills when it is used up, so a
 * line may span two fills. ReadLine sets the end flags but does not clear them; a caller that goes
 * on to the next message resets AtMessageEnd itself.
 */
#include "maintenance/line_reader.h"

#include <algorithm>

#include "store/records.h"

namespace tarnwick {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;
constexpr std::size_t kLineLength = 255;

}  // namespace

WholeFileLineReader::WholeFileLineReader(File& file, FolderKind kind)
    : file_(file), buffer_(kBufferSize) {
  stops_['\r'] = true;
  stops_['\n'] = true;
  stops_[0x1A] = kind == FolderKind::kFolder;
}

void WholeFileLineReader::ReadLine() {
  std::string& line = CurrentLine;
  line.clear();
  for (;;) {
    if (pos_ >= count_) {
      count_ = file_.ReadSome(buffer_.data(), buffer_.size());
      pos_ = 0;
      if (count_ == 0) {
        AtMessageEnd = true;
        AtFileEnd = true;
        return;
      }
    }
    // The characters up to the next CR, LF or 0x1A, as many as the line holds.
    const std::size_t end = std::min(count_, pos_ + (kLineLength - line.size()));
    std::size_t at = pos_;
    while (at < end && !stops_[buffer_[at]]) ++at;
    line.append(reinterpret_cast<const char*>(buffer_.data() + pos_), at - pos_);
    pos_ = at;
    if (at == end) {
      // The line end is not consumed here: 255 characters and an LF give a full piece, then an
      // empty line.
      if (line.size() >= kLineLength) return;
      continue;
    }
    const std::uint8_t stop = buffer_[pos_++];
    if (stop == '\r') continue;
    if (stop == 0x1A) AtMessageEnd = true;
    return;
  }
}

}  // namespace tarnwick
