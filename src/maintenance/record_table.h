#pragma once
// The records of ListFile read in file order, for the commands that walk
// over every message of a list.

#include <cstdint>
#include <vector>

#include "store/records.h"

namespace tarnwick {

// Every record at once (the commands that keep them all: filters, sorting).
std::vector<IndexRecord> ReadAllRecords(MessageList& list);

// The records one by one, from a given record number on, through a buffer
// of a fixed number of records: memory that does not grow with the list.
class ListRecordReader {
 public:
  static constexpr std::int32_t kBufferRecords = 256;
  explicit ListRecordReader(MessageList& list, std::int32_t first = 0);
  // The next record; false after the last of the list's ListCount.
  bool Next(IndexRecord& record);
  // The number of the record Next gave last.
  std::int32_t Number() const { return next_ - 1; }

 private:
  MessageList& list_;
  std::vector<std::uint8_t> bytes_;
  std::int32_t next_;             // the number of the next record to return
  std::int32_t bufferFirst_ = 0;  // the number of the buffer's first record
  std::int32_t bufferCount_ = 0;
};

// The list's last record; the list is not empty.
IndexRecord LastRecordOf(MessageList& list);

// The encoded records, one after the other, as an index file holds them.
void AppendRecordBytes(std::vector<char>& bytes, const IndexRecord& record);

}  // namespace tarnwick
