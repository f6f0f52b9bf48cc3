#pragma once
// Searching and selecting over the shown list. Each command reads ListFile
// in large blocks in file order and maps the records it picks through the
// date order, so that on a list of a million records it takes a fraction
// of a second, and finds what a walk over the list positions would find.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "store/list_model.h"
#include "store/records.h"

namespace tarnwick {

using RecordTest = std::function<bool(const IndexRecord&)>;

// The selection counters with the record selected, or unselected.
void AddToSelection(ListCounters& counters, const IndexRecord& record);
void TakeFromSelection(ListCounters& counters, const IndexRecord& record);

// The record matches an upper-cased search pattern: it occurs in the
// upper-cased from, to or subject (case ignored for a-z only). With the
// star rule, "*" alone finds the messages that carry an attachment mark.
// An empty pattern matches nothing.
bool MatchesSearch(const IndexRecord& record, std::string_view pattern, bool starRule);

// The first list position after `from` (step +1) or before it (step -1),
// walking towards the end or the start of the list without wrapping, whose
// record the test picks; -1 when there is none.
std::int32_t FindInList(MessageList& list, std::int32_t from, int step, const RecordTest& picks);

// Selects every record the test picks (skipping those marked deleted
// when asked), adding those not yet selected to the counters. Returns the
// first list position selected so, or -1 when the test picked none.
std::int32_t SelectInList(MessageList& list, ListCounters& counters, bool skipDeleted,
                          const RecordTest& picks);

// Selects the records whose number `picked` marks with a byte other than 0
// (a vector of ListCount bytes, by record number), skipping those marked
// deleted, adding those not yet selected to the counters. Returns the first
// list position selected so, or -1 when none was.
std::int32_t SelectRecordNumbers(MessageList& list, ListCounters& counters,
                                 const std::vector<std::uint8_t>& picked);

// Every record not marked deleted selected, the deleted ones unselected,
// the counters and sums counted anew.
void SelectAllInList(MessageList& list, ListCounters& counters);
// Every record unselected, the counters and sums cleared.
void UnselectAllInList(MessageList& list, ListCounters& counters);

}  // namespace tarnwick
