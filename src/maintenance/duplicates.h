#pragma once
// Selecting the messages of the shown list that repeat an earlier one. Only
// selected flags change; the user works on the selection afterwards.

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "store/store.h"

namespace tarnwick {

// In a folder, mailbox or digest file messages are compared by their
// Message-ID line (the body checksum where a message has none); in the
// directory kinds by SelectDuplicatesByChecksum.
void SelectDuplicates(Platform& platform, Store& store);
// Messages compared by their body checksum and body size.
void SelectDuplicatesByChecksum(Platform& platform, Store& store);

// The record numbers, ascending, of the records that repeat an earlier one:
// record i repeats record j < i when their keys, checksums, senders,
// recipients and subjects (and, when asked, body sizes) are equal and
// neither is marked deleted. Records are grouped by all of these at once,
// so a list of any length takes one pass.
std::vector<std::int32_t> FindDuplicates(const std::vector<IndexRecord>& records,
                                         const std::vector<std::int32_t>& keys,
                                         bool compareBodySize);

}  // namespace tarnwick
