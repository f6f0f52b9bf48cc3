/*
 * Turns the list's stored records into a vector, block by block, in which the index is the record
 * number, and encodes single records back onto the end of a byte buffer.
 */
#include "maintenance/record_table.h"

#include <algorithm>

#include "store/list_blocks.h"

namespace tarnwick {

std::vector<IndexRecord> ReadAllRecords(MessageList& list) {
  std::vector<IndexRecord> records;
  // A negative count is taken as 0; cast to size_t it would ask for an enormous reserve.
  records.reserve(static_cast<std::size_t>(std::max<std::int32_t>(list.ListCount, 0)));
  std::vector<std::uint8_t> bytes;
  // In pieces that stay in the processor's cache while they are decoded.
  ForEachRecordBlock(list, bytes, [&](std::size_t, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) records.push_back(RecordIn(bytes, i));
  });
  return records;
}

void AppendRecordBytes(std::vector<char>& bytes, const IndexRecord& record) {
  const RecordBytes encoded = EncodeIndexRecord(record);
  bytes.insert(bytes.end(), encoded.begin(), encoded.end());
}

}  // namespace tarnwick
