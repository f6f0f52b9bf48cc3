#pragma once
// Importing a mail archive into the new-mail directory: an mbox file or a
// Maildir, every message once, however often it is imported.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gateway/incoming.h"

namespace tarnwick::gateway {

struct ImportCounts {
  int imported = 0;
  int alreadyThere = 0;
  int refused = 0;  // not a message (no header lines)
};

// Told the bytes read so far of all the sources, for a progress bar.
using ImportProgress = std::function<void(std::int64_t done)>;

// The messages of one source, each in its bytes as stored: the messages of
// an mbox file (its "From " lines removed and ">From " lines unquoted), the
// files of a Maildir's new and cur, or a file of one message.
struct ImportSource {
  std::string path;
  bool isMaildir = false;
  std::int64_t bytes = 0;          // size of the file, or of the Maildir's messages
  std::vector<std::string> files;  // the Maildir's messages in name order
};

// Looks at a path; gives the reason when it is neither a file nor a Maildir.
std::string OpenImportSource(const std::string& path, ImportSource& source);

// Copies the messages into the directory; gives the reason of the first
// error that stops the import (the messages before it are in place).
std::string ImportSourceInto(const ImportSource& source, const std::string& newMailDirectory,
                             SeenList& seen, ImportCounts& counts, std::int64_t& done,
                             const ImportProgress& progress);

// The messages of an mbox text, as the transport handed them over.
std::vector<std::string> SplitMbox(std::string_view text);

}  // namespace tarnwick::gateway
