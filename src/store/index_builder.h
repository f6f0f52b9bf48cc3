#pragma once
// Index building: makes ListFile describe every message of a folder file,
// mailbox file or digest, one index record per message. A folder's index
// lives beside it and grows by appending; a digest's list is made afresh in
// the list temporary file each time it is opened.

#include <string_view>

#include "platform/keys.h"
#include "platform/platform.h"
#include "store/store.h"

namespace tarnwick {

// Works on store.shown (CurrentPath, CurrentKind, IndexPath). On return
// ListFile is open and ListCount holds its records; the folder file is closed.
void BuildIndex(Platform& platform, KeyState& key, Store& store);

// One header line: sets fields of the record.
void ParseHeaderLine(std::string_view line, IndexRecord& record);
// Upper-cases the line in place and sets the record's mark to "*" when the
// line shows an encoded attachment.
void CheckAttachmentLine(std::string& line, IndexRecord& record);

}  // namespace tarnwick
