/*
 * Reads index records out of ListFile, either all into one vector or through the small window of
 * ListRecordReader, and encodes them again for an index file.
 */
#include "maintenance/record_table.h"

#include <algorithm>

#include "store/list_blocks.h"

namespace tarnwick {

std::vector<IndexRecord> ReadAllRecords(MessageList& list) {
  std::vector<IndexRecord> records;
  // A negative ListCount counts as empty; cast to size_t it would ask for an enormous reservation.
  records.reserve(static_cast<std::size_t>(std::max<std::int32_t>(list.ListCount, 0)));
  std::vector<std::uint8_t> bytes;
  // In pieces that stay in the processor's cache while they are decoded.
  ForEachRecordBlock(list, bytes, [&](std::size_t, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) records.push_back(RecordIn(bytes, i));
  });
  return records;
}

ListRecordReader::ListRecordReader(MessageList& list, std::int32_t first)
    : list_(list), next_(std::max<std::int32_t>(first, 0)) {}

bool ListRecordReader::Next(IndexRecord& record) {
  if (next_ >= list_.ListCount) return false;
  // True on the first call as well, as the window starts with no records. With 600 records and a
  // start at 300, the first fill holds 300 to 555 and the second the last 44.
  if (next_ >= bufferFirst_ + bufferCount_ || next_ < bufferFirst_) {
    bufferFirst_ = next_;
    bufferCount_ = std::min(kBufferRecords, list_.ListCount - next_);
    bytes_.resize(static_cast<std::size_t>(bufferCount_) * kIndexRecordSize);
    // The position is set anew for every fill, so ListFile may be read elsewhere between two
    // calls.
    SeekRecordNumber(list_, bufferFirst_);
    list_.ListFile.ReadExact(bytes_.data(), bytes_.size());
    list_.recordReads += bufferCount_;
  }
  record = RecordIn(bytes_, static_cast<std::size_t>(next_ - bufferFirst_));
  ++next_;
  return true;
}

IndexRecord LastRecordOf(MessageList& list) {
  SeekRecordNumber(list, list.ListCount - 1);
  return ReadRecord(list);
}

void AppendRecordBytes(std::vector<char>& bytes, const IndexRecord& record) {
  const RecordBytes encoded = EncodeIndexRecord(record);
  bytes.insert(bytes.end(), encoded.begin(), encoded.end());
}

}  // namespace tarnwick
