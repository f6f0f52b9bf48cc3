#pragma once
// What index building shares between its fast path (index_builder.cpp with
// index_fast_scan.cpp) and the plain line-by-line algorithm
// (index_by_lines.cpp). The line-by-line build reads every line through
// ReadFolderLine exactly as the store's reader returns it; it is kept as the
// reference against which tests and the benchmark check the fast path,
// whose records must be byte for byte the same.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "store/index_builder.h"
#include "store/store.h"

namespace tarnwick {

// --- Choosing how to build ------------------------------------------------------

struct IndexBuildOptions {
  // Threads for a large folder or mailbox; 0 takes the machine's cores, and
  // a machine of one or two cores builds in one thread.
  int threads = 0;
  // Smaller scans stay in one thread: starting threads costs more than it gains.
  std::int64_t parallelMinBytes = std::int64_t{4} << 20;
  // A parallel build scans the file in pieces of about this size (as many
  // as threads in a smaller file), each thread a few pieces ahead of the
  // records being joined; a piece keeps at most pieceRecords records
  // waiting. Tests take small pieces so that many are joined.
  std::int64_t pieceBytes = std::int64_t{512} << 10;
  std::size_t pieceRecords = 1024;
  // "Updating IDX-file..." is shown before new records are appended; mail
  // added while the list is shown is taken in without it.
  bool noteUpdate = true;
};

// BuildIndex with the given threading; BuildIndex uses the defaults.
void BuildIndexWith(Platform& platform, StoreNotices& notices, Store& store,
                    const IndexBuildOptions& options);
// The same build, one ReadFolderLine call per line through store.reader.
void BuildIndexByLines(Platform& platform, StoreNotices& notices, Store& store);

// The records a fresh build makes of a folder, mailbox or digest file held in
// memory (kind 2 bytes begin with the 128-byte header; a shorter buffer has no
// messages). Nothing is shown and no file is touched.
std::vector<IndexRecord> ScanFolderBytes(std::span<const std::uint8_t> bytes, FolderKind kind);

// --- Shared steps -----------------------------------------------------------------

// Where the messages of a build are read from.
struct BuildStart {
  File folder;
  std::int64_t folderSize = 0;
  std::int64_t position = 0;  // where the first new message begins
  std::int32_t lastKey = 0;   // the date key carried to undated messages
  bool generating = false;    // a fresh list: a digest's preamble comes first
  // Flags of the records of an index rebuilt from scratch because it no longer
  // described its folder.
  std::optional<StatusCarry> carry;
};

// Opens the folder and ListFile and decides between an index that is up to
// date, one that is larger than its folder (an alert) and one that needs
// new records. Returns nothing when no message is to be read;
// the folder file is then closed and ListFile stays open with ListCount set.
std::optional<BuildStart> StartBuild(Platform& platform, StoreNotices& notices, Store& store,
                                     bool noteUpdate = true);

// Records appended to ListFile behind its ListCount records, in large writes.
struct RecordOutput {
  explicit RecordOutput(MessageList& list);
  MessageList& list;
  std::vector<std::uint8_t> pending;
};
void PutRecord(RecordOutput& output, const IndexRecord& record);
void FinishOutput(RecordOutput& output);

// True when the line, in any letter case, shows an attachment.
bool ShowsAttachment(std::string_view line);

// --- The fast scan ------------------------------------------------------------------

// A point between two messages: where the next message begins and where the
// reader stands (past the "From " line of a mailbox message already read).
struct ScanPoint {
  std::int64_t msgStart = 0;
  std::int64_t position = 0;
};

struct ScanStop {
  ScanPoint at;             // the first message not scanned
  bool buildEnded = false;  // the layout's end of the list was reached
};

// Bytes to scan: a file (read in large blocks from any offset) or a buffer.
struct ScanSource {
  File* file = nullptr;
  std::span<const std::uint8_t> bytes;
  // Bytes of a file read at a time; 0 takes the usual 1 MB. Tests take small
  // blocks so that lines and bodies run across their ends.
  std::size_t blockSize = 0;
  // Checksums are computed with AVX2 where the processor has it; tests turn
  // it off to check the SSE2 code that other x86-64 processors run.
  bool avx2 = true;
};

// Gets each record as it is made, with the offset of its message. Its dateKey
// is the message's own, 0 when it has none; the caller carries the last key
// forward to such messages.
using RecordHandler = std::function<void(const IndexRecord& record, std::int64_t start)>;

// Where the first message of a mailbox begins: at its first "From " line at
// or after from, as the scan reads lines.
std::int64_t FirstMailboxMessage(const ScanSource& source, std::int64_t from);

// Scans messages of the given kind from a point, as the line-by-line build
// would, until the layout ends the list or the next message would begin at
// or after stopAt. With skipPreamble the digest's preamble is read first.
ScanStop ScanMessages(const ScanSource& source, FolderKind kind, ScanPoint from, bool skipPreamble,
                      std::int64_t stopAt, const RecordHandler& handler);

// What a scan keeps from one call to the next: the buffers of its block of
// the file and of its records, and its header parse with the values it has
// taken. A thread that scans piece after piece of a file keeps one, so that
// it neither allocates them again nor decodes every sender again.
struct FastScan;
class ScanBuffers {
 public:
  // memoSlots: the slots of the header parse's table of values.
  explicit ScanBuffers(std::size_t memoSlots = HeaderValueMemo::kDefaultSlots);
  ~ScanBuffers();
  ScanBuffers(const ScanBuffers&) = delete;
  ScanBuffers& operator=(const ScanBuffers&) = delete;
  FastScan& scan() { return *scan_; }

 private:
  std::unique_ptr<FastScan> scan_;
};

// The same scan in the buffers of earlier ones.
ScanStop ScanMessages(ScanBuffers& buffers, const ScanSource& source, FolderKind kind,
                      ScanPoint from, bool skipPreamble, std::int64_t stopAt,
                      const RecordHandler& handler);

// --- The parallel scan --------------------------------------------------------------

// Threads for a build: one for a digest, a small file or a machine of one
// or two cores.
int ThreadsFor(FolderKind kind, const BuildStart& start, const IndexBuildOptions& options);

// Passes on the records of the messages from start.position on, in file
// order, as one scan from there produces them, made by the given number of
// threads; the records come while the threads scan on. An exception from
// emit stops the threads.
void ScanInParallel(Platform& platform, std::string_view path, FolderKind kind, BuildStart& start,
                    int threads, const IndexBuildOptions& options, const RecordHandler& emit);

}  // namespace tarnwick
