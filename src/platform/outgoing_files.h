#pragma once
// Files that another program picks up while this one writes them: the mail
// gateway takes every new file of its directory, and reads the outbox
// mailbox file. A file is published only when it is complete, and a
// mailbox gets a message in one piece under its lock.

#include <string_view>

#include "platform/files.h"

namespace tarnwick {

enum class PublishOutcome {
  kPublished,  // the file stands under its final name, complete and on disk
  kNameTaken,  // a file of that name (or of the working name) exists already
};

// Writes bytes under workingDosPath (a name the gateway does not take, in
// the same directory), forces them to the disk and renames the file to its
// final name, never replacing an existing file. Nothing is left behind
// when it fails: a write error raises the run-time error after the working
// file is erased.
PublishOutcome PublishNewFile(const FileSystem& files, std::string_view finalDosPath,
                              std::string_view workingDosPath, std::string_view bytes);

// Appends bytes to the end of a file (created when missing) in one write,
// holding the file's write lock (fcntl, as mail programs lock a mailbox)
// while it writes, and forces them to the disk. A write error (a full disk)
// cuts the file back to its old end before the run-time error is raised.
void AppendUnderLock(const FileSystem& files, std::string_view dosPath, std::string_view bytes);

// Writes bytes into a file made anew that only the user may read (0600),
// never through a link at its name: a file the program keeps for a while
// (a forwarded attachment) that is no one else's to read. A file left at
// the name from before is replaced.
void WritePrivateFile(const FileSystem& files, std::string_view dosPath, std::string_view bytes);

}  // namespace tarnwick
