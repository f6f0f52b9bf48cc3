/*
 * Puts changed flag bytes of one block back into ListFile, with a single write for flags lying
 * close together.
 */
#include "store/list_blocks.h"

namespace tarnwick {

void WriteFlagBytes(MessageList& list, std::size_t first, const std::vector<std::uint8_t>& bytes,
                    const std::vector<std::size_t>& changed, std::size_t flag) {
  constexpr std::size_t kLargestGap = 24;  // records between two flags of one write
  for (std::size_t k = 0; k < changed.size();) {
    const std::size_t from = changed[k];
    std::size_t to = from;
    // Changed records 3, 10 and 40 give two writes: 3 to 10 together, then 40, whose gap of 30
    // exceeds 24.
    for (++k; k < changed.size() && changed[k] - to <= kLargestGap; ++k) to = changed[k];
    const std::size_t at = from * kIndexRecordSize + flag;
    list.ListFile.Seek(static_cast<std::int64_t>(first * kIndexRecordSize + at));
    list.ListFile.Write(bytes.data() + at, (to - from) * kIndexRecordSize + 1);
  }
}

}  // namespace tarnwick
