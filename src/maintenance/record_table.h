#pragma once
// The records of ListFile read at once, in file order, for the commands
// that walk over every message of a list.

#include <cstdint>
#include <vector>

#include "store/records.h"

namespace tarnwick {

std::vector<IndexRecord> ReadAllRecords(MessageList& list);
// The encoded records, one after the other, as an index file holds them.
void AppendRecordBytes(std::vector<char>& bytes, const IndexRecord& record);

}  // namespace tarnwick
