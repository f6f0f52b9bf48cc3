#include "maintenance/record_table.h"

#include <algorithm>

namespace tarnwick {

std::vector<IndexRecord> ReadAllRecords(MessageList& list) {
  constexpr std::size_t kChunkRecords = 4096;
  const std::size_t count = static_cast<std::size_t>(std::max<std::int32_t>(list.ListCount, 0));
  std::vector<IndexRecord> records;
  records.reserve(count);
  std::vector<std::uint8_t> bytes(std::min(count, kChunkRecords) * kIndexRecordSize);
  SeekRecordNumber(list, 0);
  // In pieces that stay in the processor's cache while they are decoded.
  for (std::size_t first = 0; first < count; first += kChunkRecords) {
    const std::size_t n = std::min(kChunkRecords, count - first);
    list.ListFile.ReadExact(bytes.data(), n * kIndexRecordSize);
    for (std::size_t i = 0; i < n; ++i) {
      records.push_back(DecodeIndexRecord(std::span<const std::uint8_t, kIndexRecordSize>(
          bytes.data() + i * kIndexRecordSize, kIndexRecordSize)));
    }
  }
  list.recordReads += static_cast<long>(count);
  return records;
}

void AppendRecordBytes(std::vector<char>& bytes, const IndexRecord& record) {
  const RecordBytes encoded = EncodeIndexRecord(record);
  bytes.insert(bytes.end(), encoded.begin(), encoded.end());
}

}  // namespace tarnwick
