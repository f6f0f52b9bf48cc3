/*
 * Finds and selects records by running a test over ListFile block by block in file order. The hits
 * are kept as one byte for each record number, and FirstPicked then walks the list positions to
 * learn which hit comes first as the list is shown. Selecting changes the flag byte in the block
 * just read, writes back the changed ones and keeps the caller's counters in step. FindInList
 * alone tries a few positions record by record before it reads the whole file.
 */
#include "store/list_search.h"

#include <array>
#include <string>
#include <vector>

#include "store/header_fields.h"
#include "store/list_blocks.h"

namespace tarnwick {
namespace {

// Positions looked at one record at a time before the whole list is read:
// a search again (Ctrl+F7) often finds the next match close by.
constexpr std::int32_t kNearbyPositions = 64;

// The pattern must already be upper case, since only the text is converted. Texts of up to 256
// characters are converted on the stack, which saves an allocation for each field of a long list.
bool Contains(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return false;
  std::array<char, 256> onStack;
  if (text.size() > onStack.size()) return UpperCopy(text).find(pattern) != std::string::npos;
  const std::string_view upper = UpperInto(text, onStack.data());
  return upper.find(pattern) != std::string_view::npos;
}

void ClearSelection(ListCounters& counters) {
  counters.SelectedCount = 0;
  counters.SelectedSize = 0;
  counters.SelectedBodySize = 0;
}

// A negative ListCount gives 0, where the bare cast would ask for a huge vector.
std::size_t Count(const MessageList& list) {
  return static_cast<std::size_t>(std::max<std::int32_t>(list.ListCount, 0));
}

// Whether the record at list position p is one of `picked` (by record number).
bool PickedAt(const MessageList& list, const std::vector<std::uint8_t>& picked, std::int32_t p) {
  const std::int32_t number = RecordNumberOf(list, p);
  return number >= 0 && static_cast<std::size_t>(number) < picked.size() &&
         picked[static_cast<std::size_t>(number)] != 0;
}

// The first position from `start` on, stepping by `step`, whose record is picked.
std::int32_t FirstPicked(const MessageList& list, const std::vector<std::uint8_t>& picked,
                         std::int32_t start, int step) {
  // Both bounds are checked whatever the step, so a start outside the list ends at once with -1.
  for (std::int32_t p = start; p >= 0 && p < list.ListCount; p += step) {
    if (PickedAt(list, picked, p)) return p;
  }
  return -1;
}

// Sets the selected byte of every record of ListFile to what wanted(record)
// returns, writing back only the records whose byte changes.
template <typename Wanted>
void SetSelectedFlags(MessageList& list, Wanted wanted) {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> changed;
  ForEachRecordBlock(list, bytes, [&](std::size_t first, std::size_t n) {
    changed.clear();
    for (std::size_t i = 0; i < n; ++i) {
      // wanted returns 1 or 0 for the new flag, or a negative value to leave the record as it is.
      const int want = wanted(first + i, RecordIn(bytes, i));
      if (want < 0) continue;
      std::uint8_t& flag = bytes[i * kIndexRecordSize + kSelectedFlagOffset];
      // A flag that already has the wanted value is not listed in changed, so it costs no write.
      if (flag == want) continue;
      flag = static_cast<std::uint8_t>(want);
      changed.push_back(i);
    }
    WriteFlagBytes(list, first, bytes, changed, kSelectedFlagOffset);
  });
}

}  // namespace

void AddToSelection(ListCounters& counters, const IndexRecord& record) {
  ++counters.SelectedCount;
  counters.SelectedSize += record.size;
  counters.SelectedBodySize += record.bodySize;
}

void TakeFromSelection(ListCounters& counters, const IndexRecord& record) {
  --counters.SelectedCount;
  counters.SelectedSize -= record.size;
  counters.SelectedBodySize -= record.bodySize;
}

bool MatchesSearch(const IndexRecord& record, std::string_view pattern, bool starRule) {
  if (starRule && pattern == "*") return record.mark == '*';
  return Contains(record.from.view(), pattern) || Contains(record.to.view(), pattern) ||
         Contains(record.subject.view(), pattern);
}

// With from 10 and step +1 the loop looks at positions 11 to 74; if none matches, p is 75 and the
// rest is answered from the whole file. A from of -1 with step +1 starts at the first position.
std::int32_t FindInList(MessageList& list, std::int32_t from, int step, const RecordTest& picks) {
  const std::int32_t start = from + step;
  std::int32_t p = start;
  for (std::int32_t looked = 0; looked < kNearbyPositions && p >= 0 && p < list.ListCount;
       ++looked, p += step) {
    if (picks(ReadRecord(list, p))) return p;
  }
  // The walk left the list within the nearby positions, so there is nothing more to read.
  if (p < 0 || p >= list.ListCount) return -1;
  std::vector<std::uint8_t> picked(Count(list), 0);
  std::vector<std::uint8_t> bytes;
  ForEachRecordBlock(list, bytes, [&](std::size_t first, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) picked[first + i] = picks(RecordIn(bytes, i)) ? 1 : 0;
  });
  // The pass above tests every record, also those behind the start; beginning at p keeps such hits
  // out of the answer.
  return FirstPicked(list, picked, p, step);
}

std::int32_t SelectInList(MessageList& list, ListCounters& counters, bool skipDeleted,
                          const RecordTest& picks) {
  std::vector<std::uint8_t> picked(Count(list), 0);
  SetSelectedFlags(list, [&](std::size_t number, const IndexRecord& record) {
    // A record passed over keeps its flag, so a selection made earlier stays and this one adds to
    // it.
    if (!picks(record) || (skipDeleted && record.deleted)) return -1;
    // The record still holds its flag from before this call, so one selected earlier is not
    // counted twice.
    if (!record.selected) AddToSelection(counters, record);
    picked[number] = 1;
    return 1;
  });
  return FirstPicked(list, picked, 0, +1);
}

std::int32_t SelectRecordNumbers(MessageList& list, ListCounters& counters,
                                 const std::vector<std::uint8_t>& picked) {
  std::vector<std::uint8_t> selected(Count(list), 0);
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> changed;
  // Only the records picked are decoded: a search picks few of a long list.
  ForEachRecordBlock(list, bytes, [&](std::size_t first, std::size_t n) {
    changed.clear();
    // picked may be shorter than the list; records past its end count as not picked.
    for (std::size_t i = 0; i < n && first + i < picked.size(); ++i) {
      if (picked[first + i] == 0) continue;
      const IndexRecord record = RecordIn(bytes, i);
      if (record.deleted) continue;
      // Noted before the test for already selected, so such a record can still be the position
      // returned.
      selected[first + i] = 1;
      if (record.selected) continue;
      AddToSelection(counters, record);
      bytes[i * kIndexRecordSize + kSelectedFlagOffset] = 1;
      changed.push_back(i);
    }
    WriteFlagBytes(list, first, bytes, changed, kSelectedFlagOffset);
  });
  return FirstPicked(list, selected, 0, +1);
}

void SelectAllInList(MessageList& list, ListCounters& counters) {
  // The counters start from zero because each record not deleted is added below, whether or not it
  // was selected before.
  ClearSelection(counters);
  SetSelectedFlags(list, [&](std::size_t, const IndexRecord& record) {
    if (record.deleted) return 0;
    AddToSelection(counters, record);
    return 1;
  });
}

void UnselectAllInList(MessageList& list, ListCounters& counters) {
  ClearSelection(counters);
  SetSelectedFlags(list, [](std::size_t, const IndexRecord&) { return 0; });
}

}  // namespace tarnwick
