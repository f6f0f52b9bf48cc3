#pragma once
// Sorting a folder file itself by date: the messages are rewritten in the
// date order of the list, so that file order and date order agree.

#include "platform/platform.h"
#include "platform/settings.h"
#include "store/store.h"

namespace tarnwick {

// Rewrites the shown folder or mailbox file and its index with the messages
// in date order; the bytes before the first message (a folder's 128-byte
// header) stay in front. A digest is refused. The new files replace the old
// ones only once both are whole (platform/safe_rewrite.h). The caller then
// closes ListFile and builds the list again.
void SortFolderFile(Platform& platform, Store& store, const Settings& settings);

}  // namespace tarnwick
