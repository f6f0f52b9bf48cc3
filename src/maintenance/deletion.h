#pragma once
// Removing the messages marked deleted from a folder, mailbox or digest
// file, and writing a slimmed copy of a folder.

#include "platform/platform.h"
#include "platform/settings.h"
#include "store/store.h"

namespace tarnwick {

// Removes the marked messages of the shown list for good, after asking
// "Delete marked mails now?". The messages before the first marked one stay
// as they are; the kept ones after it move down, their records with them.
// The new folder and index replace the old ones only once both are written
// whole (platform/safe_rewrite.h). Afterwards DeletedCount is -1 and the
// caller closes ListFile and builds the list again (or ends the program).
void DeleteMarkedMails(Platform& platform, Store& store, const Settings& settings);

// Writes "-packed-.vud" in FOLDER_DIR: the shown folder without its
// Received and folded header lines and without the data of uuencoded and
// base64 attachments; "-packed-.idx" beside it is empty, so that the copy
// gets its index when first opened. The shown folder is not changed.
void PackFolder(Platform& platform, Store& store, const Settings& settings);

// Messages of a rewrite that could not be done, shown in a red box.
void ShowRewriteProblem(Platform& platform, std::string_view text);

}  // namespace tarnwick
