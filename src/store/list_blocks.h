#pragma once
// ListFile read and written in large blocks, in file order: the commands
// that walk over every record of a list of a million records would spend
// their time in a seek and a read per record otherwise.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "store/records.h"

namespace tarnwick {

constexpr std::size_t kBlockRecords = 4096;

// Hands the records of ListFile to visit a block at a time, in file order,
// as their bytes in `bytes`: visit(first, n) gets record numbers first to
// first + n - 1. Visit may change the bytes and write them back.
template <typename Visit>
void ForEachRecordBlock(MessageList& list, std::vector<std::uint8_t>& bytes, Visit visit) {
  const std::size_t count = static_cast<std::size_t>(std::max<std::int32_t>(list.ListCount, 0));
  bytes.resize(std::min(count, kBlockRecords) * kIndexRecordSize);
  for (std::size_t first = 0; first < count; first += kBlockRecords) {
    const std::size_t n = std::min(kBlockRecords, count - first);
    SeekRecordNumber(list, static_cast<std::int32_t>(first));
    list.ListFile.ReadExact(bytes.data(), n * kIndexRecordSize);
    list.recordReads += static_cast<long>(n);
    visit(first, n);
  }
}

// Record i of a block.
inline std::span<const std::uint8_t, kIndexRecordSize> RecordBytesIn(
    const std::vector<std::uint8_t>& bytes, std::size_t i) {
  return std::span<const std::uint8_t, kIndexRecordSize>(bytes.data() + i * kIndexRecordSize,
                                                         kIndexRecordSize);
}
inline IndexRecord RecordIn(const std::vector<std::uint8_t>& bytes, std::size_t i) {
  return DecodeIndexRecord(RecordBytesIn(bytes, i));
}

// Writes the byte at `flag` of the block's records `changed` (ascending
// indexes into the block whose first record is `first`) back to ListFile.
// A write costs about as much as a few thousand bytes it carries, so flags
// a few records apart go back in one write, with the bytes between them as
// they were read.
void WriteFlagBytes(MessageList& list, std::size_t first, const std::vector<std::uint8_t>& bytes,
                    const std::vector<std::size_t>& changed, std::size_t flag);

}  // namespace tarnwick
