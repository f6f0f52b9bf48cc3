#include "store/date_order.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "store/list_blocks.h"

namespace tarnwick {
namespace {

void CountRecord(const IndexRecord& record, ListCounters& counters) {
  if (record.selected != 0) {
    ++counters.SelectedCount;
    counters.SelectedSize += record.size;
    counters.SelectedBodySize += record.bodySize;
  }
  if (record.deleted != 0) ++counters.DeletedCount;
}

// One sequential pass over ListFile in file order: KeyTable[p] := the
// dateKey of record p, and the list counters counted anew.
void ReadDateTable(MessageList& list, ListCounters& counters) {
  counters = ListCounters{};
  const auto count = static_cast<std::size_t>(std::max(list.ListCount, 0));
  list.KeyTable.assign(count, 0);
  std::vector<std::uint8_t> bytes;
  ForEachRecordBlock(list, bytes, [&](std::size_t first, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const IndexRecord record = RecordIn(bytes, i);
      list.KeyTable[first + i] = record.dateKey;
      CountRecord(record, counters);
    }
  });
}

// Orders the record numbers ascending by their signed keys, equal keys in
// file order: the order a stable insertion sort produces, in O(n log n). The
// keys are permuted along with the record numbers.
void SortByKey(MessageList& list) {
  const std::size_t count = list.KeyTable.size();
  std::vector<std::int32_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  const std::vector<std::int32_t>& keys = list.KeyTable;
  std::stable_sort(order.begin(), order.end(), [&keys](std::int32_t a, std::int32_t b) {
    return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
  });
  std::vector<std::int32_t> sortedKeys(count);
  for (std::size_t p = 0; p < count; ++p) sortedKeys[p] = keys[static_cast<std::size_t>(order[p])];
  list.OrderTable = std::move(order);
  list.KeyTable = std::move(sortedKeys);
}

}  // namespace

void SortListByDate(StoreNotices& notices, Store& store) {
  MessageList& list = store.list;
  notices.Note(StoreNote::kReadingDateTable);
  ReadDateTable(list, store.counters);
  notices.Note(StoreNote::kSortingByDate);
  SortByKey(list);
  list.DateOrderActive = true;
  SeekRecordNumber(list, 0);
}

void UseFileOrder(Store& store) {
  MessageList& list = store.list;
  list.OrderTable.resize(static_cast<std::size_t>(std::max(list.ListCount, 0)));
  std::iota(list.OrderTable.begin(), list.OrderTable.end(), 0);
  list.DateOrderActive = false;
}

void RestoreListOrder(Store& store) {
  MessageList& list = store.list;
  ReadDateTable(list, store.counters);
  if (list.DateOrderActive) {
    SortByKey(list);
  } else {
    UseFileOrder(store);
  }
  SeekRecordNumber(list, 0);
}

}  // namespace tarnwick
