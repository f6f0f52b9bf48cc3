#pragma once
// Mail that other programs add to the shown list while it is shown: files
// the gateway delivers into the new-mail directory, and messages appended
// to a folder or mailbox file. The list is read again only when its
// directory or file has changed since the list last read it, and then only
// for what is new.

#include <cstdint>

#include "platform/platform.h"
#include "store/notices.h"
#include "store/store.h"

namespace tarnwick {

// Remembers how the shown list's directory or file looks. Called before the
// list is built from it, so that mail arriving during the build is found by
// the first check after it. Only the new-mail list, folders and mailboxes
// are watched.
void RememberShownListStamp(Platform& platform, Store& store);

// The shown list's directory or file has changed since it was remembered:
// one look at its stamp, nothing read.
bool ShownListChanged(Platform& platform, const Store& store);

struct ArrivalCheck {
  bool looked = false;       // the list was read again, and may have changed
  std::int32_t arrived = 0;  // messages added to it
};

// When the shown list's directory or file has changed, takes the mail that
// arrived into ListFile and puts the list in its order again, its counters
// counted anew; the cursor is the caller's. The new-mail list gets records
// for the new files (flags from the new-mail index); a folder or mailbox
// that grew has its index brought up to date as opening it does, without
// the note, under the same read lock: while another program holds its lock
// the file is looked at again at the next check instead of waited for. A
// file that shrank is left to the next opening of the list.
ArrivalCheck AddArrivedMail(Platform& platform, StoreNotices& notices, Store& store);

}  // namespace tarnwick
