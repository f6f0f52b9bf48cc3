#pragma once
// Moving message text between the store's files.

#include <string_view>

#include "platform/platform.h"
#include "platform/text.h"
#include "store/store.h"

namespace tarnwick {

// Makes the message of CurrentRecord available as one plain text file for
// the viewer, the editor and the digest lists: in the directory kinds its
// own file (nothing is written); otherwise a copy of its lines with CR LF
// ends written into workFile. messageFile names the file afterwards.
void PrepareMessageFile(Platform& platform, Store& store, std::string_view workFile,
                        ShortText<255>& messageFile);

}  // namespace tarnwick
