// The parallel scan of index building.
//
// Messages are independent: each checksum starts from 0, and only the date
// key is carried from one message to the next. The file is cut into pieces
// of equal size, and each piece is scanned by a worker thread: it looks for
// the first point of its piece where a message may begin (just past a 0x1A
// in a folder, at a "From " line in a mailbox) and scans from there as if a
// message began there, up to the end of its piece. The search is done by
// the workers, so that a sparse file, whose points lie far apart, costs no
// more than the scan. The main thread joins the pieces in file order as
// their records come: a piece is taken from the first of its messages at
// which the scan before it arrives; where that scan arrives elsewhere (a
// header without an end swallowed the point), it goes on in the main thread
// until it meets a message of the piece. The records are therefore those of
// one scan from the start; undated messages get the carried key as the
// pieces are joined.
//
// The workers take the pieces in file order, and at most a few pieces per
// thread in which messages begin wait to be joined (in a sparse file most
// pieces lie inside one message and hold none: they do not count, so that
// the workers scan far-apart messages side by side); a piece keeps at most
// a given number of records waiting, and the worker of any piece but the
// one being joined waits while it has that many. So a build holds, whatever
// the size of the file, a block and a header parse per thread and the
// records of a few pieces.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/cores.h"
#include "store/index_scan.h"

namespace tarnwick {
namespace {

constexpr std::int64_t kNoStop = std::numeric_limits<std::int64_t>::max();
// Threads are worth it only for parts of at least this size.
constexpr std::int64_t kMinPartBytes = std::int64_t{1} << 20;
constexpr int kMaxThreads = 16;
// Each worker reads its pieces in blocks of this size, and looks for their
// first messages in pieces of the search block's size.
constexpr std::size_t kWorkerBlock = std::size_t{128} << 10;
constexpr std::size_t kSearchBlock = std::size_t{16} << 10;
// Each worker keeps a small table of header values: it costs more memory
// per slot than it saves time once the work is spread over many threads.
constexpr std::size_t kWorkerMemoSlots = 256;
// Records are handed from a worker to the main thread this many at a time.
constexpr std::size_t kBatchRecords = 64;
// Pieces with messages that may wait to be joined, per thread: a worker
// that the system stops for a while holds the others back only once they
// are that far ahead.
constexpr std::size_t kPiecesAheadPerThread = 4;

// The first place at or after from, and before limit, where a message may
// begin: just past a 0x1A, or at a "From " line; nothing when there is none.
std::optional<std::int64_t> NextMessagePoint(File& file, FolderKind kind, std::int64_t from,
                                             std::int64_t limit, std::vector<char>& block) {
  const std::string_view mark =
      kind == FolderKind::kFolder ? std::string_view("\x1A", 1) : "\nFrom ";
  // A "From " line is found by the LF before it, and a 0x1A is the byte
  // before the point; both searches begin one byte early.
  std::int64_t at = from - 1;
  while (at < limit) {
    file.Seek(at);
    const std::size_t got = file.ReadSome(block.data(), block.size());
    const void* hit = ::memmem(block.data(), got, mark.data(), mark.size());
    if (hit != nullptr) {
      const std::int64_t point = at + (static_cast<const char*>(hit) - block.data()) + 1;
      if (point >= limit) return std::nullopt;
      return point;
    }
    if (got < block.size()) return std::nullopt;
    at += static_cast<std::int64_t>(got - (mark.size() - 1));
  }
  return std::nullopt;
}

struct FoundRecord {
  IndexRecord record;
  std::int64_t start = 0;  // where its message begins
};
using RecordBatch = std::vector<FoundRecord>;

struct Piece {
  std::int64_t from = 0;
  std::int64_t to = 0;            // the piece's messages begin before it
  std::int64_t stopAt = kNoStop;  // its scan stops at the first message there
  // Under the lock: the records made and not yet taken, oldest first.
  std::deque<RecordBatch> batches;
  std::size_t waiting = 0;  // records in batches
  bool done = false;
  bool counted = false;  // among the pieces with messages that wait
  // Set by the worker before done, read by the main thread after it.
  bool found = false;  // a message may begin in the piece
  ScanStop stop;
  std::exception_ptr failure;
};

// The records of a worker's piece cannot be given any more: the scan is
// being stopped.
struct ScanStopped : std::exception {
  const char* what() const noexcept override { return "the scan was stopped"; }
};

// The workers and the pieces they scan. The destructor stops the workers
// and waits for them, also when the main thread leaves by an exception.
class PieceScan {
 public:
  PieceScan(Platform& platform, std::string_view path, FolderKind kind,
            const std::vector<std::int64_t>& cuts, std::int64_t end, int threads,
            const IndexBuildOptions& options);
  ~PieceScan();
  PieceScan(const PieceScan&) = delete;
  PieceScan& operator=(const PieceScan&) = delete;

  // False when the system gave no thread at all.
  bool Started() const { return !workers_.empty(); }
  std::size_t Count() const { return pieces_.size(); }
  // The next batch of records of piece k, in file order, into batch (whose
  // records so far are dropped); false when the piece has no more. Piece k
  // is the one being joined from now on.
  bool TakeBatch(std::size_t k, RecordBatch& batch);
  // A piece whose records are all taken; its scan's failure is raised here.
  const Piece& Finished(std::size_t k) const;

 private:
  void Work(File& file);
  void ScanPiece(std::size_t k, File& file, ScanBuffers& buffers, std::vector<char>& search,
                 RecordBatch& batch);
  void Publish(std::size_t k, RecordBatch& batch);
  // Piece k no longer counts among the pieces that wait.
  void Uncount(std::size_t k);

  const FolderKind kind_;
  const std::size_t pieceRecords_;
  const std::size_t ahead_;
  std::vector<Piece> pieces_;
  std::vector<File> files_;
  std::vector<std::thread> workers_;

  std::mutex mutex_;
  std::condition_variable forMain_;     // records or the end of the piece being joined
  std::condition_variable forWorkers_;  // the piece being joined moved on, or a stop
  std::size_t next_ = 0;                // the next piece to scan
  std::size_t joining_ = 0;             // the piece being joined
  std::size_t waitingPieces_ = 0;       // pieces counted, not yet joined
  bool stopping_ = false;
  std::vector<RecordBatch> spare_;  // emptied batches, kept to reuse their memory
};

PieceScan::PieceScan(Platform& platform, std::string_view path, FolderKind kind,
                     const std::vector<std::int64_t>& cuts, std::int64_t end, int threads,
                     const IndexBuildOptions& options)
    : kind_(kind),
      pieceRecords_(std::max<std::size_t>(1, options.pieceRecords)),
      ahead_(kPiecesAheadPerThread * static_cast<std::size_t>(threads)),
      pieces_(cuts.size()) {
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const bool last = k + 1 == cuts.size();
    pieces_[k].from = cuts[k];
    pieces_[k].to = last ? end : cuts[k + 1];
    pieces_[k].stopAt = last ? kNoStop : cuts[k + 1];
  }
  for (int t = 0; t < threads; ++t)
    files_.push_back(OpenFile(platform.files, path, OpenMode::kRead));
  for (File& file : files_) {
    // When the system grants no more threads, those started do the work.
    try {
      workers_.emplace_back(&PieceScan::Work, this, std::ref(file));
    } catch (const std::system_error&) {
      break;
    }
  }
}

PieceScan::~PieceScan() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  forWorkers_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void PieceScan::Work(File& file) {
  ScanBuffers buffers(kWorkerMemoSlots);
  std::vector<char> search(kSearchBlock);
  RecordBatch batch;
  for (;;) {
    std::size_t k = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      forWorkers_.wait(
          lock, [&] { return stopping_ || next_ >= pieces_.size() || waitingPieces_ < ahead_; });
      if (stopping_ || next_ >= pieces_.size()) return;
      k = next_++;
      // Counted until its search finds no message in it, or it is joined.
      pieces_[k].counted = true;
      ++waitingPieces_;
    }
    ScanPiece(k, file, buffers, search, batch);
  }
}

// A read error is kept with the piece and raised in the main thread when
// it comes to the piece.
void PieceScan::ScanPiece(std::size_t k, File& file, ScanBuffers& buffers,
                          std::vector<char>& search, RecordBatch& batch) {
  Piece& piece = pieces_[k];
  batch.clear();
  try {
    std::optional<std::int64_t> start = piece.from;
    if (k > 0) start = NextMessagePoint(file, kind_, piece.from, piece.to, search);
    if (!start) {
      Uncount(k);
    } else {
      piece.found = true;
      const ScanSource source{&file, {}, kWorkerBlock};
      piece.stop = ScanMessages(buffers, source, kind_, {*start, *start}, false, piece.stopAt,
                                [&](const IndexRecord& record, std::int64_t at) {
                                  batch.push_back({record, at});
                                  if (batch.size() == kBatchRecords) Publish(k, batch);
                                });
    }
    if (!batch.empty()) Publish(k, batch);
  } catch (const ScanStopped&) {
    return;
  } catch (...) {
    piece.failure = std::current_exception();
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  piece.done = true;
  if (k == joining_) forMain_.notify_one();
}

void PieceScan::Publish(std::size_t k, RecordBatch& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  Piece& piece = pieces_[k];
  forWorkers_.wait(lock,
                   [&] { return stopping_ || k == joining_ || piece.waiting < pieceRecords_; });
  if (stopping_) throw ScanStopped{};
  piece.waiting += batch.size();
  piece.batches.push_back(std::move(batch));
  batch = RecordBatch();
  if (!spare_.empty()) {
    batch = std::move(spare_.back());
    spare_.pop_back();
  }
  if (k == joining_) forMain_.notify_one();
}

void PieceScan::Uncount(std::size_t k) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!pieces_[k].counted) return;
    pieces_[k].counted = false;
    --waitingPieces_;
  }
  forWorkers_.notify_all();
}

bool PieceScan::TakeBatch(std::size_t k, RecordBatch& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (joining_ != k) {
    for (std::size_t joined = joining_; joined < k; ++joined) {
      if (pieces_[joined].counted) {
        pieces_[joined].counted = false;
        --waitingPieces_;
      }
    }
    joining_ = k;
    forWorkers_.notify_all();
  }
  if (batch.capacity() > 0) {
    batch.clear();
    spare_.push_back(std::move(batch));
    batch = RecordBatch();
  }
  Piece& piece = pieces_[k];
  forMain_.wait(lock, [&] { return !piece.batches.empty() || piece.done; });
  if (piece.batches.empty()) return false;
  batch = std::move(piece.batches.front());
  piece.batches.pop_front();
  piece.waiting -= batch.size();
  return true;
}

const Piece& PieceScan::Finished(std::size_t k) const {
  const Piece& piece = pieces_[k];
  if (piece.failure) std::rethrow_exception(piece.failure);
  return piece;
}

std::vector<std::int64_t> EqualCuts(std::int64_t begin, std::int64_t end, std::int64_t parts) {
  std::vector<std::int64_t> cuts;
  for (std::int64_t k = 0; k < parts; ++k) {
    const std::int64_t cut = begin + (end - begin) * k / parts;
    if (cuts.empty() || cut > cuts.back()) cuts.push_back(cut);
  }
  return cuts;
}

// As many pieces as threads, or more for a large file.
std::int64_t PiecesFor(std::int64_t bytes, int threads, const IndexBuildOptions& options) {
  const std::int64_t pieceBytes = std::max<std::int64_t>(1, options.pieceBytes);
  return std::max<std::int64_t>(threads, (bytes + pieceBytes - 1) / pieceBytes);
}

// Joins the records of the pieces in file order; returns false when the
// layout ended the list.
class PieceJoin {
 public:
  PieceJoin(PieceScan& pieces, File& folder, FolderKind kind, const RecordHandler& emit)
      : pieces_(pieces), source_{&folder, {}, kWorkerBlock}, kind_(kind), emit_(emit) {}

  // Passes on every record; where the pieces end before the list does
  // (their last message was not where the scan arrived), the main thread
  // scans on to the end.
  void Join() {
    bool going = JoinFirst();
    for (std::size_t k = 1; going && k < pieces_.Count(); ++k) going = JoinPiece(k);
    if (going) ScanOnTo(kNoStop);
  }

 private:
  // The first piece begins where the build does.
  bool JoinFirst() {
    while (pieces_.TakeBatch(0, batch_)) {
      for (const FoundRecord& found : batch_) emit_(found.record, found.start);
    }
    state_ = pieces_.Finished(0).stop;
    return !state_.buildEnded;
  }

  // The main thread's own scan from where the records so far end.
  bool ScanOnTo(std::int64_t stopAt) {
    state_ = ScanMessages(buffers_, source_, kind_, state_.at, false, stopAt, emit_);
    return !state_.buildEnded;
  }

  bool JoinPiece(std::size_t k) {
    bool joined = false;
    while (pieces_.TakeBatch(k, batch_)) {
      for (const FoundRecord& found : batch_) {
        if (!joined) {
          if (found.start > state_.at.msgStart && !ScanOnTo(found.start)) return false;
          // The scan arrived behind this message, which it swallowed.
          if (found.start != state_.at.msgStart) continue;
          joined = true;
        }
        emit_(found.record, found.start);
      }
    }
    const Piece& piece = pieces_.Finished(k);
    if (!piece.found) return true;  // no message begins in it
    if (!joined && state_.at.msgStart < piece.stop.at.msgStart &&
        !ScanOnTo(piece.stop.at.msgStart)) {
      return false;
    }
    // Past the piece's last message: it has nothing more to pass on.
    if (joined || state_.at.msgStart == piece.stop.at.msgStart) state_ = piece.stop;
    return !state_.buildEnded;
  }

  PieceScan& pieces_;
  const ScanSource source_;
  const FolderKind kind_;
  const RecordHandler& emit_;
  ScanBuffers buffers_;
  RecordBatch batch_;
  ScanStop state_;  // where the records passed on so far end
};

}  // namespace

int ThreadsFor(FolderKind kind, const BuildStart& start, const IndexBuildOptions& options) {
  if (kind != FolderKind::kFolder && kind != FolderKind::kMailbox && kind != FolderKind::kMailbox2)
    return 1;
  const std::int64_t bytes = start.folderSize - start.position;
  if (bytes < options.parallelMinBytes) return 1;
  if (options.threads > 0) return std::min(options.threads, kMaxThreads);
  const int cores = AvailableCores();
  if (cores <= 2) return 1;
  const std::int64_t parts = std::max<std::int64_t>(1, bytes / kMinPartBytes);
  return static_cast<int>(std::min<std::int64_t>({cores, kMaxThreads, parts}));
}

void ScanInParallel(Platform& platform, std::string_view path, FolderKind kind, BuildStart& start,
                    int threads, const IndexBuildOptions& options, const RecordHandler& emit) {
  const std::vector<std::int64_t> cuts =
      EqualCuts(start.position, start.folderSize,
                PiecesFor(start.folderSize - start.position, threads, options));
  PieceScan pieces(platform, path, kind, cuts, start.folderSize, threads, options);
  const ScanSource source{&start.folder, {}};
  if (!pieces.Started()) {
    ScanMessages(source, kind, {start.position, start.position}, false, kNoStop, emit);
    return;
  }
  PieceJoin(pieces, start.folder, kind, emit).Join();
}

}  // namespace tarnwick
