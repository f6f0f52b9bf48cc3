#include "maintenance/record_table.h"

namespace tarnwick {

std::vector<IndexRecord> ReadAllRecords(MessageList& list) {
  const std::size_t count = static_cast<std::size_t>(std::max<std::int32_t>(list.ListCount, 0));
  std::vector<std::uint8_t> bytes(count * kIndexRecordSize);
  SeekRecordNumber(list, 0);
  if (!bytes.empty()) list.ListFile.ReadExact(bytes.data(), bytes.size());
  std::vector<IndexRecord> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    records.push_back(DecodeIndexRecord(std::span<const std::uint8_t, kIndexRecordSize>(
        bytes.data() + i * kIndexRecordSize, kIndexRecordSize)));
  }
  list.recordReads += static_cast<long>(count);
  return records;
}

void AppendRecordBytes(std::vector<char>& bytes, const IndexRecord& record) {
  const RecordBytes encoded = EncodeIndexRecord(record);
  bytes.insert(bytes.end(), encoded.begin(), encoded.end());
}

}  // namespace tarnwick
