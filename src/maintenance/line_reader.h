#pragma once
// A line reader over a whole message file, for the commands that read every
// line of a large folder from its start to its end. Its lines and end flags
// are exactly those of ReadFolderLine without a read limit (CR dropped,
// pieces of at most 255 characters, 0x1A ending a message in a folder
// file); it reads a megabyte at a time and finds line ends a run at a time.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/records.h"

namespace tarnwick {

class WholeFileLineReader {
 public:
  // Reads the file from its current position; kind is the FolderKind.
  WholeFileLineReader(File& file, FolderKind kind);

  void ReadLine();

  std::string CurrentLine;
  bool AtMessageEnd = false;
  bool AtFileEnd = false;

 private:
  File& file_;
  std::array<bool, 256> stops_{};
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;
  std::size_t count_ = 0;
};

}  // namespace tarnwick
