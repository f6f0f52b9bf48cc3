#pragma once
// Importing a mail archive into the new-mail directory: an mbox file or a
// Maildir, every message once, however often it is imported.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/incoming.h"
#include "platform/status.h"

namespace tarnwick::gateway {

struct ImportCounts {
  int imported = 0;
  int alreadyThere = 0;
  int refused = 0;  // not a message (no header lines)
  // A line for each message larger than MAX_MESSAGE_MB, not imported.
  std::vector<std::string> tooLarge;
};

// Called with the bytes read so far of all the sources, for a progress bar.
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

// Looks at a path; fails when it is neither a file nor a Maildir.
Status OpenImportSource(const std::string& path, ImportSource& source);

// Copies the messages into the directory, each read and written block by
// block, none of more than limit bytes; returns the first error that
// stops the import (the messages before it are in place), ok when none.
// stop is asked between blocks: the message in hand is then left out.
Status ImportSourceInto(const ImportSource& source, const std::string& newMailDirectory,
                        SeenList& seen, ImportCounts& counts, std::int64_t& done,
                        const ImportProgress& progress, std::uint64_t limit,
                        const std::function<bool()>& stop);

// Where the messages of an mbox text go as it is split.
struct MboxSink {
  std::function<void()> begin;                // a message begins
  std::function<void(std::string_view)> add;  // its next bytes
  std::function<void()> end;                  // it is complete
};

// Splits an mbox text, handed over chunk by chunk, into its messages, as
// the transport handed them over: the "From " lines taken away, ">From "
// lines unquoted, LF line ends. Only the start of a line is held, however
// long the line is.
class MboxSplitter {
 public:
  explicit MboxSplitter(MboxSink sink);
  void Add(std::string_view chunk);
  // The end of the text: the last message is complete.
  void Finish();

 private:
  static constexpr std::size_t kLineStart = 4096;
  enum class LongLine { kNone, kContent, kSkipped };
  bool Separator(std::string_view line);
  void WholeLine();
  void LongLineStart();
  void LongLinePiece(std::string_view piece);
  void Content();
  void EndMessage();
  void Emit(std::string_view bytes);

  MboxSink sink_;
  std::string line_;  // the start of the line in hand
  LongLine longLine_ = LongLine::kNone;
  bool heldCr_ = false;     // a long line's CR that may be its end
  bool heldEmpty_ = false;  // an empty line that may be the mbox's, before a separator
  bool inMessage_ = false;
  bool addedAny_ = false;  // of the message in hand
  bool previousEmpty_ = true;
};

// The messages of an mbox text, as the transport handed them over.
std::vector<std::string> SplitMbox(std::string_view text);

}  // namespace tarnwick::gateway
