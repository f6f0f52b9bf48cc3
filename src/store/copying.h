#pragma once
// Moving message text between the store's files: filing the current message
// into a folder, a mailbox file or the new-mail directory, making it one
// plain text file for the outside programs, and copying bytes between files.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "store/notices.h"
#include "store/store.h"

namespace tarnwick {

// Makes the message of the record (of the shown list) available as one
// plain text file for the viewer, the editor and the digest lists: in the
// directory kinds its own file (nothing is written); otherwise a copy of its
// lines with CR LF ends written into workFile. messageFile names the file
// afterwards.
void PrepareMessageFile(Platform& platform, Store& store, const IndexRecord& record,
                        std::string_view workFile, ShortText<255>& messageFile);
// The lines PrepareMessageFile copies out of a folder or mailbox, with CR
// LF ends, written into out: for a viewer that reads them as they come.
void WriteStoredMessage(Platform& platform, Store& store, const IndexRecord& record,
                        TextWriter& out);

// Sets store.reader up on the message of the record (of the shown list): its
// own file from the start in the directory kinds, else its range of the
// shown file.
void OpenMessage(Platform& platform, Store& store, const IndexRecord& record);

// Writes the message of the record as readable text into an open text file.
// The reading layer supplies it (the message export with an empty quote
// prefix); copying into the new-mail directory uses it.
using MessageExporter = std::function<void(TextWriter& file, const IndexRecord& record)>;

// Where a message is filed: TargetKind kNewMail is the new-mail directory
// (TargetPath is that directory, ending in "\"); any other kind is a folder
// or mailbox file (TargetPath is the file).
struct CopyTarget {
  FolderKind TargetKind = FolderKind::kFolder;
  std::string_view TargetPath;
};

// Appends the message of the record (in the shown list) to the target.
// Into a folder or mailbox file the target's index, when it is up to date,
// gets a matching record at its end. Into the new-mail directory the message
// is written by exportMessage as a new "y1234567.cnm" file.
//
// True only when the whole message was written and flushed. False when
// another program holds the target's lock (kTargetLocked), the target could
// not be opened (kTargetMissing) or, in the new-mail directory, created
// (kNewMailFileNotMade), or when writing it failed (a full disk, a
// read-only file; kWriteFailed): what had been written is taken back, so
// the target, its index and the source are as they were, and a move must
// leave its source alone. Every failure is reported here, once, as an
// alert. The record's mark may become "*" when the copy sees an
// attachment; writing it back to the list is the caller's.
bool AppendToFolder(Platform& platform, StoreNotices& notices, Store& store, IndexRecord& record,
                    const CopyTarget& target, const MessageExporter& exportMessage);

// The index file beside a folder or mailbox file: a three-letter extension
// (".vud") is replaced by ".IDX"; a path without one (a mailbox such as
// "mbox") gets ".IDX" appended. Opening a list and filing into it both take
// the index from here.
std::string IndexPathOf(std::string_view folderPath);

// Copies count bytes from the current position of source to the current
// position of target. A source that cannot deliver them is a read error.
void CopyBytes(File& source, File& target, std::int64_t count);

}  // namespace tarnwick
