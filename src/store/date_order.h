#pragma once
// The date order of the list: every list is first shown oldest first.

#include "platform/platform.h"
#include "store/store.h"

namespace tarnwick {

// Reads every record's dateKey, sorts the record numbers by it (stable,
// undated messages first) into OrderTable, switches DateOrderActive on and
// counts the selected and deleted messages and their sizes anew.
void SortListByDate(Platform& platform, Store& store);
// Back to file order: OrderTable is the identity and DateOrderActive off.
void UseFileOrder(Store& store);

}  // namespace tarnwick
