#pragma once
// The steps every rewrite of a list's file shares (removing marked mail,
// sorting): the list checked against the file under the lock, so that a
// list another program made stale never decides what is copied where, and
// the new index made from the written file, so that it is what a fresh
// build of the new file makes.

#include <functional>

#include "platform/platform.h"
#include "platform/safe_rewrite.h"
#include "store/store.h"

namespace tarnwick {

// Reported when the written file does not hold what the rewrite meant to
// write; the folder is left as it was.
constexpr std::string_view kNotAsPlanned =
    "The new folder is not as planned; the folder is left as it was!";

// Mailboxes are copied over in place, since other programs append to them
// through descriptors of their own; the program's folders are renamed.
RewriteTarget RewriteTargetOf(FolderKind kind);

// The lock is held and the folder may be written; otherwise says why in a
// box and returns false.
bool ReadyToRewrite(Platform& platform, const SafeRewrite& rewrite);

// Under the rewrite's lock: every message of the list (ListFile, read in
// file order through a fixed buffer) is still where its record says, with
// the size and body checksum the record holds, as a fresh build of the
// file finds them. When anything differs the file was changed by another
// program: the box says so, the index is rebuilt from the file
// (messages found again keep their read and replied flags), the list is to
// be built again (DeletedCount -1) and false is returned.
bool ListStillMatchesFile(Platform& platform, Store& store);

// The records a rewrite means to write, in file order, one at a time:
// sets the next in `record`, false after the last.
using PlannedRecords = std::function<bool(IndexRecord& record)>;

// Writes the new index of a rewrite to its index work file as the records
// are made: the folder's work file scanned as a fresh build makes it, each
// record of the planned ones keeping its flags and mark; mail beyond them
// (appended since the list was built) is indexed too. False when the
// written file does not hold the planned messages where they were meant to
// be: nothing may be committed.
bool WriteIndexOfWrittenFolder(Platform& platform, SafeRewrite& rewrite, FolderKind kind,
                               const PlannedRecords& planned);

}  // namespace tarnwick
