#pragma once
// The date order of the list: every list is first shown oldest first.

#include "store/notices.h"
#include "store/store.h"

namespace tarnwick {

// Reads every record's dateKey, sorts the record numbers by it (stable,
// undated messages first) into OrderTable, switches DateOrderActive on and
// counts the selected and deleted messages and their sizes anew. Both
// steps are noted (kReadingDateTable, kSortingByDate).
void SortListByDate(StoreNotices& notices, Store& store);
// Back to file order: OrderTable is the identity and DateOrderActive off.
void UseFileOrder(Store& store);
// The list in the order it is shown in again after records were added or
// changed: sorted by date anew while date order is active, else in file
// order; the counters counted anew. Nothing is shown.
void RestoreListOrder(Store& store);

}  // namespace tarnwick
