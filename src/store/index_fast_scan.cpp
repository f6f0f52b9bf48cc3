// The fast scan of index building. It reads the folder in large blocks and
// finds line ends many bytes at a time, but returns every line exactly as
// ReadFolderLine would: pieces of at most 255 characters, CR dropped
// wherever it stands, 0x1A ending a message only in a folder file, and the
// same end flags and positions. Lines are passed on as views into the block
// where they can be.
//
// The body checksums are not computed line by line. The checksum is one long
// dependency chain, each byte waiting for the multiply and xor of the byte
// before it (about two cycles a byte), and any work done beside it per line
// (finding line ends, the "From " test, the attachment test) adds to that
// time instead of overlapping it. But every message's checksum starts from
// 0, so the checksums of different messages are independent chains. The scan
// therefore only notes which bytes of the block each body's checksum
// covers, and the noted runs of several messages are checksummed later in
// one loop, one byte of each per step, which the processor works through
// side by side.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ascii.h"
#include "platform/text.h"
#include "store/header_fields.h"
#include "store/index_builder.h"
#include "store/index_scan.h"
#include "store/simd/checksum_lanes.h"
#include "store/simd/processor.h"
#include "store/simd/stop_bits.h"

namespace tarnwick {
namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr std::size_t kMaxLine = 255;
constexpr std::int64_t kAttachmentScanLines = 500;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kEndOfMessage = 0x1A;
// Stop bits (see NextStop) are made for this many 64-byte words at a time.
constexpr std::size_t kWordBytes = simd::kStopWordBytes;
constexpr std::size_t kStopWords = 64;
// The first word of stop bits when none are made: no word of a block comes
// near it.
constexpr std::size_t kNoStops = static_cast<std::size_t>(-1) / 2;

// --- Checksumming noted bytes side by side ----------------------------------------

// Bytes of a block whose every byte but CR and LF goes through the checksum
// step. A body's lines, read one after the other, are such a run: stepping
// over a line's pieces one after another equals stepping over the whole
// line, and the reader never returns a CR or LF as part of a line.
struct ChecksumRun {
  const std::uint8_t* at = nullptr;
  const std::uint8_t* end = nullptr;
  std::uint32_t value = 0;           // the checksum over the bytes before at
  std::int32_t* checksum = nullptr;  // where the finished checksum goes
};

// Checksum lanes: runs checksummed side by side, eight 32-bit checksums
// (simd/checksum_lanes.h). On x86-64 they are one AVX2 vector or two SSE2
// ones (which every x86-64 has); elsewhere plain locals. Either way the
// chains, not the instructions around them, set the pace.
using simd::kLanes;
// Each lane steps over kChunk bytes at a time. A lane whose run has fewer
// left steps over a copy of them filled up with LF, which changes no
// checksum: so every lane moves on a whole chunk at a time, and the end of a
// run costs one short copy rather than a byte-by-byte rest in every lane.
using simd::kChunk;

struct RunLane {
  const std::uint8_t* start = nullptr;  // the run's first byte
  std::size_t left = 0;  // bytes of the run from the lane's chunk on; 0 when it is idle
  std::int32_t* checksum = nullptr;
  std::array<std::uint8_t, kChunk> tail{};  // the last chunk of the run, filled up
};

struct RunLanes {
  std::array<RunLane, kLanes> lanes;
  // The checksums, and the lanes' next chunks (a lane's tail when its
  // run has less left).
  simd::ChecksumLanes sums;
};

// The lanes step over at most this many bytes before their runs are looked
// at again; an idle lane steps over as many LF bytes.
constexpr std::size_t kMaxRound = 64 * kChunk;
constexpr std::array<std::uint8_t, kMaxRound> MakeIdleBytes() {
  std::array<std::uint8_t, kMaxRound> bytes{};
  for (std::uint8_t& b : bytes) b = kLf;
  return bytes;
}
constexpr std::array<std::uint8_t, kMaxRound> kIdleBytes = MakeIdleBytes();

// n bytes from at on a run's own, where the chain's latency is all that
// counts.
std::uint32_t ChecksumAlone(std::uint32_t value, const std::uint8_t* at, std::size_t n) {
  for (const std::uint8_t* end = at + n; at < end; ++at) value = simd::ChecksumStep(value, *at);
  return value;
}

// The lane's last bytes, fewer than a chunk, behind LF bytes that fill it
// up. Where the run has a whole chunk, the chunk that ends it is taken
// and its first bytes are replaced, which costs no call.
void FillTail(RunLanes& f, int k) {
  RunLane& lane = f.lanes[k];
  const std::uint8_t* end = f.sums.at[k] + lane.left;
  const std::size_t fill = kChunk - lane.left;
  if (static_cast<std::size_t>(end - lane.start) >= kChunk) {
    simd::FillTailWithLf(lane.tail.data(), end, lane.left);
  } else {
    std::memset(lane.tail.data(), kLf, fill);
    std::memcpy(lane.tail.data() + fill, f.sums.at[k], lane.left);
  }
  f.sums.at[k] = lane.tail.data();
  lane.left = kChunk;
}

// Sets lane k to the next run, its last chunk filled up where it is short;
// or makes the lane idle when no run is left, and returns false.
bool TakeRun(RunLanes& f, int k, const std::vector<ChecksumRun>& runs, std::size_t& next) {
  RunLane& lane = f.lanes[k];
  if (next == runs.size()) {
    f.sums.at[k] = kIdleBytes.data();
    lane.left = 0;
    return false;
  }
  const ChecksumRun& run = runs[next++];
  lane.start = run.at;
  lane.left = static_cast<std::size_t>(run.end - run.at);
  lane.checksum = run.checksum;
  f.sums.at[k] = run.at;
  f.sums.values[k] = run.value;
  if (lane.left < kChunk) FillTail(f, k);
  return true;
}

// Adds every run to its checksum. The lanes take runs in turn, a lane
// whose run ends taking the next. Each run is its own chain, so any order
// produces the same checksums. Runs much longer than the others go first, so
// that the lanes run out of work at about the same time and little is left
// to checksum in too few; a full sort would cost more than it saves. The last
// run left is finished on its own.
void ChecksumRuns(std::vector<ChecksumRun>& runs, bool avx2) {
  std::ptrdiff_t total = 0;
  for (const ChecksumRun& run : runs) total += run.end - run.at;
  const std::ptrdiff_t longer =
      2 * total / static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, runs.size()));
  std::partition(runs.begin(), runs.end(),
                 [longer](const ChecksumRun& run) { return run.end - run.at > longer; });
  RunLanes f;
  std::size_t next = 0;
  int busy = 0;
  // Every lane steps over as many whole chunks as the shortest run left has.
  std::size_t least = kMaxRound;
  for (int k = 0; k < kLanes; ++k) {
    if (!TakeRun(f, k, runs, next)) continue;
    ++busy;
    least = std::min(least, f.lanes[k].left);
  }
  while (busy > 1) {
    const std::size_t chunks = least / kChunk;
    simd::ChecksumChunks(f.sums, chunks, avx2);
    const std::size_t stepped = chunks * kChunk;
    least = kMaxRound;
    for (int k = 0; k < kLanes; ++k) {
      RunLane& lane = f.lanes[k];
      if (lane.left == 0) continue;  // idle
      lane.left -= stepped;
      if (lane.left == 0) {
        *lane.checksum = static_cast<std::int32_t>(f.sums.values[k]);
        if (!TakeRun(f, k, runs, next)) {
          --busy;
          continue;
        }
      } else {
        f.sums.at[k] += stepped;
        if (lane.left < kChunk) FillTail(f, k);
      }
      least = std::min(least, lane.left);
    }
  }
  for (int k = 0; k < kLanes; ++k) {
    const RunLane& lane = f.lanes[k];
    if (lane.left > 0)
      *lane.checksum =
          static_cast<std::int32_t>(ChecksumAlone(f.sums.values[k], f.sums.at[k], lane.left));
  }
  runs.clear();
}

// --- Reading blocks and noting body bytes -------------------------------------------

// The body being scanned, whose bytes from `from` on are noted rather than
// checksummed. A line that the end of the block cuts is read into scratch,
// and its bytes in the block are gone before the scan knows whether it is a
// body line; such a line is checksummed on its own once it is, and noting
// starts again behind it.
struct BodyChecksums {
  std::int32_t* checksum = nullptr;  // the body's checksum; null between bodies
  bool noting = false;
  std::size_t from = 0;
  std::vector<ChecksumRun> runs;  // ended bodies' runs in the block, not yet checksummed
  bool avx2 = false;              // the runs are checksummed by the AVX2 kernel
  std::size_t ended = 0;          // bodies ended so far
  std::size_t summed = 0;         // bodies whose checksums are made: the first `summed` ended
};

// Checksums every queued run: every body ended so far then has its checksum.
void ChecksumQueued(BodyChecksums& bodies) {
  ChecksumRuns(bodies.runs, bodies.avx2);
  bodies.summed = bodies.ended;
}

void QueueRun(BodyChecksums& bodies, const std::uint8_t* at, const std::uint8_t* end,
              std::int32_t* checksum) {
  if (end <= at) return;
  bodies.runs.push_back({at, end, static_cast<std::uint32_t>(*checksum), checksum});
}

struct BlockReader {
  File* file = nullptr;  // null: all the bytes are in memory from the start
  std::vector<std::uint8_t> storage;
  const std::uint8_t* data = nullptr;
  std::size_t count = 0;  // bytes in the block
  std::size_t pos = 0;    // next unread byte of the block
  std::size_t end = 0;    // count, or less where ReadLimit falls inside the block
  std::int64_t base = 0;  // file offset of data[0]
  // The stop bits of the block's 64-byte words from stopsFirst on (see
  // NextStop); the last word is there so that a line that runs into the
  // next word is found without a branch.
  std::size_t stopsFirst = kNoStops;
  std::array<std::uint64_t, kStopWords + 1> stops{};
  bool subEndsMessage = false;
  bool AtFileEnd = false;
  bool AtMessageEnd = false;
  bool endedAtSub = false;  // the message ended with the 0x1A just before pos
  std::string scratch;
  std::string_view line;
  BodyChecksums bodies;

  std::int64_t Position() const { return base + static_cast<std::int64_t>(pos); }
};

void LimitBlock(BlockReader& r) {
  r.end = r.count;
  const std::int64_t available = kNoReadLimit - r.base;
  if (available < static_cast<std::int64_t>(r.count))
    r.end = available < 0 ? 0 : static_cast<std::size_t>(available);
  r.stopsFirst = kNoStops;
}

// Before the block is overwritten every noted byte in it is checksummed. The
// bytes from lineStart on belong to a line still being read.
void ChecksumBlock(BlockReader& r, std::size_t lineStart) {
  BodyChecksums& bodies = r.bodies;
  if (bodies.checksum != nullptr && bodies.noting) {
    QueueRun(bodies, r.data + bodies.from, r.data + lineStart, bodies.checksum);
  }
  ChecksumQueued(bodies);
  bodies.noting = bodies.noting && lineStart == r.count;
  bodies.from = 0;
}

void Refill(BlockReader& r, std::size_t lineStart) {
  ChecksumBlock(r, lineStart);
  r.base += static_cast<std::int64_t>(r.count);
  r.pos = 0;
  r.count = r.file != nullptr ? r.file->ReadSome(r.storage.data(), r.storage.size()) : 0;
  LimitBlock(r);
}

void StartBlockReader(BlockReader& r, const ScanSource& source, FolderKind kind,
                      std::int64_t offset) {
  r.file = source.file;
  r.subEndsMessage = kind == FolderKind::kFolder;
  r.bodies.avx2 = source.avx2 && simd::ProcessorHasAvx2();
  r.base = offset;
  r.pos = 0;
  if (r.file != nullptr) {
    r.storage.resize(source.blockSize > 0 ? source.blockSize : kBlockSize);
    r.data = r.storage.data();
    r.file->Seek(offset);
    r.count = r.file->ReadSome(r.storage.data(), r.storage.size());
  } else {
    static constexpr std::uint8_t kNoBytes[1] = {0};
    const std::size_t from = std::min(source.bytes.size(), static_cast<std::size_t>(offset));
    r.data = source.bytes.empty() ? kNoBytes : source.bytes.data() + from;
    r.count = source.bytes.size() - from;
  }
  LimitBlock(r);
}

// The body whose checksum is made from here on.
void StartBody(BlockReader& r, std::int32_t& checksum) {
  r.endedAtSub = false;
  r.bodies.checksum = &checksum;
  r.bodies.noting = true;
  r.bodies.from = r.pos;
}

// The line just read is a body line.
void ChecksumBodyLine(BlockReader& r) {
  BodyChecksums& bodies = r.bodies;
  if (bodies.noting) return;
  UpdateChecksum(*bodies.checksum, r.line);
  bodies.noting = true;
  bodies.from = r.pos;
}

// The body's checksummed bytes end at the file offset endAt.
void EndBody(BlockReader& r, std::int64_t endAt) {
  BodyChecksums& bodies = r.bodies;
  const std::int64_t end = endAt - r.base;
  if (bodies.noting && end > static_cast<std::int64_t>(bodies.from)) {
    QueueRun(bodies, r.data + bodies.from, r.data + end, bodies.checksum);
  }
  ++bodies.ended;
  bodies.checksum = nullptr;
  bodies.noting = false;
}

// Line ends are found through a bit for every LF, CR and (in a folder)
// 0x1A byte of the block, 64 bytes to a word, made for a few KB at a time
// just before the scan reads them. A line is then found in the word where
// it begins or the next, with no loop and no branch that depends on how long
// the line is: header and body lines are short and many, and a search per
// line, ending at a different step each time, was mispredicted at nearly
// every line.

// Makes the stop bits of the words from first on. A word that the block's
// end cuts has none past it, and words past the end have none.
void FillStops(BlockReader& r, std::size_t first) {
  r.stopsFirst = first;
  const std::uint8_t third = r.subEndsMessage ? kEndOfMessage : kLf;
  const std::size_t at = first * kWordBytes;
  const std::size_t whole =
      std::min(r.stops.size(), at < r.count ? (r.count - at) / kWordBytes : std::size_t{0});
  simd::StopWords(r.stops.data(), r.data + at, whole, third, r.bodies.avx2);
  for (std::size_t w = whole; w < r.stops.size(); ++w) {
    const std::size_t from = at + w * kWordBytes;
    const std::size_t n = from < r.count ? std::min(kWordBytes, r.count - from) : 0;
    r.stops[w] = n == 0 ? 0 : simd::StopBitsPlain(r.data + from, n, third);
  }
}

// The stop bits of the word are made (and so are those of the next).
bool InStopWindow(const BlockReader& r, std::size_t word) {
  // Unsigned: a word before stopsFirst is far outside too.
  return word - r.stopsFirst < kStopWords;
}

// How far from pos the first LF, CR or folder 0x1A stands in the block, or
// n when none does within n bytes (at least n bytes are in the block).
inline std::size_t NextStop(BlockReader& r, std::size_t n) {
  std::size_t word = r.pos / kWordBytes;
  if (!InStopWindow(r, word)) FillStops(r, word);
  const std::uint64_t* bits = r.stops.data() + (word - r.stopsFirst);
  const std::uint64_t here = bits[0] & (~std::uint64_t{0} << (r.pos % kWordBytes));
  const std::uint64_t next = bits[1];
  std::size_t stop = 0;
  if ((here | next) != 0) {
    // Masks, not a branch: whether the line ends in its first word is as
    // good as random, and the compiler makes a branch of a plain select.
    const std::uint64_t inNext = std::uint64_t{0} - static_cast<std::uint64_t>(here == 0);
    const std::uint64_t hits = (here & ~inNext) | (next & inNext);
    stop = static_cast<std::size_t>(inNext & kWordBytes) +
           static_cast<std::size_t>(std::countr_zero(hits));
  } else {
    // A line longer than a word or two: on word by word.
    for (stop = 2 * kWordBytes;; stop += kWordBytes) {
      if (word * kWordBytes + stop >= r.pos + n) return n;
      const std::size_t at = word + stop / kWordBytes;
      if (!InStopWindow(r, at)) FillStops(r, at);
      const std::uint64_t more = r.stops[at - r.stopsFirst];
      if (more != 0) {
        stop += static_cast<std::size_t>(std::countr_zero(more));
        break;
      }
    }
  }
  return std::min(n, word * kWordBytes + stop - r.pos);
}

// The line being gathered: a view into the block while it lies contiguous in
// it, else a copy in scratch (a dropped CR inside it, or a block boundary).
struct LineGather {
  std::size_t viewStart = 0;
  std::size_t viewLength = 0;
  bool inScratch = false;
  std::size_t gathered = 0;
};

void Keep(BlockReader& r, LineGather& g, std::size_t from, std::size_t length) {
  if (length == 0) return;
  if (!g.inScratch && g.viewLength == 0) {
    g.viewStart = from;
    g.viewLength = length;
  } else {
    if (!g.inScratch) {
      r.scratch.assign(reinterpret_cast<const char*>(r.data + g.viewStart), g.viewLength);
      g.inScratch = true;
    }
    r.scratch.append(reinterpret_cast<const char*>(r.data + from), length);
  }
  g.gathered += length;
}

void MoveToScratch(BlockReader& r, LineGather& g) {
  if (g.inScratch || g.viewLength == 0) return;
  r.scratch.assign(reinterpret_cast<const char*>(r.data + g.viewStart), g.viewLength);
  g.inScratch = true;
}

void FinishLine(BlockReader& r, const LineGather& g) {
  r.line = g.inScratch ? std::string_view(r.scratch)
                       : std::string_view(reinterpret_cast<const char*>(r.data + g.viewStart),
                                          g.viewLength);
}

enum class LineStop { kPiece, kLf, kCr, kEndOfMessage };

// The next line, as ReadFolderLine returns it.
void ReadLine(BlockReader& r) {
  LineGather g;
  std::size_t lineStart = r.pos;
  for (;;) {
    if (r.pos >= r.count) {
      MoveToScratch(r, g);  // the block is about to be overwritten
      Refill(r, lineStart);
      lineStart = 0;
      if (r.count == 0) {
        r.AtMessageEnd = true;
        r.AtFileEnd = true;
        FinishLine(r, g);
        return;
      }
    }
    if (r.pos >= r.end) {
      r.AtMessageEnd = true;
      FinishLine(r, g);
      return;
    }
    const std::size_t limit = std::min(r.end, r.pos + (kMaxLine - g.gathered));
    const std::size_t stop = r.pos + NextStop(r, limit - r.pos);
    LineStop reason = LineStop::kPiece;
    if (stop < limit) {
      reason = r.data[stop] == kLf   ? LineStop::kLf
               : r.data[stop] == kCr ? LineStop::kCr
                                     : LineStop::kEndOfMessage;
    }
    Keep(r, g, r.pos, stop - r.pos);
    r.pos = stop;
    switch (reason) {
      case LineStop::kLf:
        ++r.pos;
        FinishLine(r, g);
        return;
      case LineStop::kEndOfMessage:
        ++r.pos;
        r.AtMessageEnd = true;
        r.endedAtSub = true;
        FinishLine(r, g);
        return;
      case LineStop::kCr:
        ++r.pos;
        break;
      case LineStop::kPiece:
        if (g.gathered == kMaxLine) {
          FinishLine(r, g);
          return;
        }
        break;
    }
  }
}

// The next line as ReadLine returns it. The common line, whole in the block
// and ended by LF or CR LF (or a folder's 0x1A) within 255 characters, or a
// piece of 255 characters, is taken here; any other goes through ReadLine.
inline void ReadBodyLine(BlockReader& r) {
  const std::uint8_t* p = r.data + r.pos;
  const std::size_t available = r.pos < r.end ? r.end - r.pos : 0;
  const std::size_t limit = std::min(available, kMaxLine);
  const std::size_t stop = NextStop(r, limit);
  std::size_t consumed = 0;
  if (stop == limit) {
    if (limit < kMaxLine) {
      ReadLine(r);  // the line goes on in the next block, or ReadLimit ends it
      return;
    }
    consumed = kMaxLine;
  } else if (p[stop] == kLf) {
    consumed = stop + 1;
  } else if (p[stop] == kEndOfMessage) {
    consumed = stop + 1;
    r.AtMessageEnd = true;
    r.endedAtSub = true;
  } else if (stop + 1 < available && p[stop + 1] == kLf) {
    consumed = stop + 2;  // CR LF
  } else {
    ReadLine(r);  // a CR inside the line, which the line drops
    return;
  }
  r.line = std::string_view(reinterpret_cast<const char*>(p), stop == limit ? limit : stop);
  r.pos += consumed;
}

// The rest of a folder message, up to and past its 0x1A: all of it is body
// lines, already noted for the checksum, so only the 0x1A is looked for.
void SkipToMessageEnd(BlockReader& r) {
  for (;;) {
    if (r.pos >= r.count) {
      Refill(r, r.count);
      if (r.count == 0) {
        r.AtMessageEnd = true;
        r.AtFileEnd = true;
        break;
      }
    }
    if (r.pos >= r.end) {
      r.AtMessageEnd = true;
      break;
    }
    const void* sub = std::memchr(r.data + r.pos, kEndOfMessage, r.end - r.pos);
    if (sub == nullptr) {
      r.pos = r.end;
      continue;
    }
    r.pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(sub) - r.data) + 1;
    r.AtMessageEnd = true;
    r.endedAtSub = true;
    break;
  }
  r.line = std::string_view("", 0);
}

using text::IsRunOf;
using text::StartsWith;

std::string_view Characters(std::string_view line, std::int64_t first, std::int64_t last) {
  if (first < 1) first = 1;
  if (last > static_cast<std::int64_t>(line.size())) last = static_cast<std::int64_t>(line.size());
  if (last < first) return std::string_view("", 0);  // never a null text
  return line.substr(static_cast<std::size_t>(first - 1),
                     static_cast<std::size_t>(last - first + 1));
}

const std::string& CoderHuHeaderEnd() {
  static const std::string separator = [] {
    std::string text;
    for (int i = 0; i < 27; ++i) text += "- ";
    return text + "-";
  }();
  return separator;
}

const std::string& CoderHuArticleEnd() {
  static const std::string separator = [] {
    std::string text;
    for (int i = 0; i < 25; ++i) text += "=3D";
    return text + "=";
  }();
  return separator;
}

enum class Scan { kMessage, kEndBuild };

// A record made but not yet passed on: its checksum may still wait in a run.
struct PendingRecord {
  IndexRecord record;
  std::int64_t start = 0;
};

// Runs are checksummed when the block is about to be overwritten, all of a
// block's bodies together, so that the lanes are kept full. A block may hold
// very many short messages; this bounds how many records wait at once.
constexpr std::size_t kMaxPending = 256;

// The records waiting, oldest first, in slots of fixed size: the runs point
// into them, so they never move, and a slot is taken again without being
// allocated. At most kMaxPending wait at once (HandOnMessage sees to that).
struct PendingRecords {
  std::vector<PendingRecord> slots = std::vector<PendingRecord>(kMaxPending);
  std::size_t first = 0;
  std::size_t count = 0;

  bool empty() const { return count == 0; }
  std::size_t size() const { return count; }
  PendingRecord& front() { return slots[first]; }
  // A slot as the last message left it: the scan clears what it needs.
  PendingRecord& push_back() {
    PendingRecord& slot = slots[(first + count) % kMaxPending];
    ++count;
    return slot;
  }
  void pop_front() {
    first = (first + 1) % kMaxPending;
    --count;
  }
  void pop_back() { --count; }
};

}  // namespace

struct FastScan {
  BlockReader reader;
  FolderKind kind = FolderKind::kFolder;
  // The records from the first not passed on; the last is the message being
  // scanned. Each has one body, and the first is body number handedOn.
  PendingRecords pending;
  std::size_t handedOn = 0;
  IndexRecord* record = nullptr;
  std::int64_t msgEnd = 0;
  std::int64_t bodyStart = 0;
  std::int64_t lineCount = 0;
  std::int64_t articleLines = 0;
  HeaderParse header;
};

namespace {

// Lines that show an attachment begin with C, B or "." in either case; the
// first character is tested here, inline, because almost no line does.
bool MayShowAttachment(std::string_view line) {
  if (line.empty()) return false;
  const char first = static_cast<char>(line[0] & ~0x20);  // a-z to A-Z; "." becomes 0x0E
  return first == 'C' || first == 'B' || first == ('.' & ~0x20);
}

void CheckAttachment(FastScan& scan) {
  if (MayShowAttachment(scan.reader.line) && ShowsAttachment(scan.reader.line)) {
    scan.record->mark = '*';
  }
}

// Returns where the first message begins.
std::int64_t SkipPreamble(FastScan& scan) {
  BlockReader& r = scan.reader;
  if (scan.kind == FolderKind::kMailbox || scan.kind == FolderKind::kMailbox2) {
    // Bytes before the first "From " line are no message.
    std::int64_t lineStart = 0;
    do {
      lineStart = r.Position();
      ReadLine(r);
    } while (!r.AtFileEnd && !StartsWith(r.line, "From "));
    return lineStart;
  }
  if (scan.kind == FolderKind::kCoderList) {
    do {
      ReadLine(r);
    } while (!r.AtFileEnd && !IsRunOf(r.line, '-', 70));
    ReadLine(r);
  } else if (scan.kind == FolderKind::kCoderHu) {
    do {
      ReadLine(r);
    } while (!r.AtFileEnd && !StartsWith(r.line, "**********"));
    ReadLine(r);
  } else if (scan.kind == FolderKind::kHix) {
    bool afterEmptyLine = false;
    for (;;) {
      ReadLine(r);
      if (r.AtFileEnd || (afterEmptyLine && IsRunOf(r.line, '=', 55))) break;
      afterEmptyLine = r.line.empty();
    }
  }
  return r.Position();
}

// Every body line is checksummed up to the 0x1A, which is not.
void ScanFolderBody(FastScan& scan) {
  BlockReader& r = scan.reader;
  StartBody(r, scan.record->checksum);
  while (!r.AtMessageEnd && scan.lineCount < kAttachmentScanLines - 1) {
    ReadBodyLine(r);
    ++scan.lineCount;
    ChecksumBodyLine(r);
    CheckAttachment(scan);
  }
  if (!r.AtMessageEnd) SkipToMessageEnd(r);
  EndBody(r, r.Position() - (r.endedAtSub ? 1 : 0));
  scan.msgEnd = r.Position();
}

// The line of 30 "-" that ends the body is not checksummed.
void ScanCoderListBody(FastScan& scan) {
  BlockReader& r = scan.reader;
  StartBody(r, scan.record->checksum);
  while (!r.AtMessageEnd) {
    scan.msgEnd = r.Position();
    ReadBodyLine(r);
    ++scan.lineCount;
    if (IsRunOf(r.line, '-', 30)) {
      EndBody(r, scan.msgEnd);
      ReadLine(r);
      return;
    }
    ChecksumBodyLine(r);
    if (scan.lineCount < kAttachmentScanLines) CheckAttachment(scan);
  }
  EndBody(r, r.Position());
}

// The "From " line that begins the next message is not checksummed; the last
// line of the file is, and belongs to the message, line break or not.
void ScanMailboxBody(FastScan& scan) {
  BlockReader& r = scan.reader;
  StartBody(r, scan.record->checksum);
  while (!r.AtMessageEnd) {
    scan.msgEnd = r.Position();
    ReadBodyLine(r);
    if (StartsWith(r.line, "From ")) {
      EndBody(r, scan.msgEnd);
      return;
    }
    ++scan.lineCount;
    ChecksumBodyLine(r);
    if (scan.lineCount < kAttachmentScanLines) CheckAttachment(scan);
  }
  scan.msgEnd = r.Position();
  EndBody(r, r.Position());
}

Scan ScanMailMessage(FastScan& scan) {
  BlockReader& r = scan.reader;
  IndexRecord& record = *scan.record;
  do {
    ReadBodyLine(r);  // as ReadLine, fast for the common line
    ParseHeaderLine(r.line, record, scan.header);
    CheckAttachment(scan);
    if (r.AtFileEnd) return Scan::kEndBuild;
    // A folder message without an empty line ends at its 0x1A all the same.
  } while (!r.line.empty() && !(scan.kind == FolderKind::kFolder && r.AtMessageEnd));
  FinishHeader(record, scan.header);
  scan.bodyStart = r.Position();
  if (record.dateKey == 0) record.dateKey = ParseDateKey(record.dateText);
  if (scan.kind == FolderKind::kFolder) {
    ScanFolderBody(scan);
  } else if (scan.kind == FolderKind::kCoderList) {
    ScanCoderListBody(scan);
  } else {
    ScanMailboxBody(scan);
  }
  return Scan::kMessage;
}

void ReadHixHeaderLine(FastScan& scan) {
  IndexRecord& record = *scan.record;
  const std::string_view line = scan.reader.line;
  const auto length = static_cast<std::int64_t>(line.size());
  const std::size_t at = line.find(" [");
  const std::int64_t bracket =
      at == std::string_view::npos ? length + 1 : static_cast<std::int64_t>(at) + 1;
  if (StartsWith(line, "Felado : ")) {
    record.from = CleanText(DecodeHeaderText(Characters(line, 10, bracket - 1)));
  } else if (StartsWith(line, "E-mail : ")) {
    // Appended piece by piece: the same text as "<" + ... + "> " + from, which
    // GCC 12 at -O3 wrongly warns about (-Wrestrict).
    std::string from = "<";
    from += Characters(line, 10, bracket - 1);
    from += "> ";
    from += record.from.view();
    record.from = from;
  } else if (StartsWith(line, "Temakor: ")) {
    const std::size_t open = line.rfind('(');
    const std::int64_t p = open == std::string_view::npos ? 0 : static_cast<std::int64_t>(open) + 1;
    scan.articleLines = TextToInt(Characters(line, p + 2, length - 6));
    record.subject =
        p == 0 ? std::string() : CleanText(DecodeHeaderText(Characters(line, 10, p - 2)));
  } else if (StartsWith(line, "Idopont:")) {
    record.dateText = Characters(line, 10, 89);
  }
}

// The separator line of 55 "=" that ends the article is checksummed.
Scan ScanHixArticle(FastScan& scan) {
  BlockReader& r = scan.reader;
  IndexRecord& record = *scan.record;
  scan.articleLines = 0;
  do {
    ReadLine(r);
    ++scan.lineCount;
    ReadHixHeaderLine(scan);
  } while (!r.line.empty());
  if (scan.lineCount == 1) return Scan::kEndBuild;
  record.dateKey = ParseDateKey(record.dateText);
  scan.bodyStart = r.Position();
  StartBody(r, record.checksum);
  // The announced lines are taken whatever they hold; past the end of the
  // file they are empty and change nothing.
  for (std::int64_t i = 0; i <= scan.articleLines && !r.AtFileEnd; ++i) {
    ReadLine(r);
    ChecksumBodyLine(r);
    CheckAttachment(scan);
  }
  do {
    scan.msgEnd = r.Position();
    ReadLine(r);
    ChecksumBodyLine(r);
    CheckAttachment(scan);
  } while (!r.AtFileEnd && !IsRunOf(r.line, '=', 55));
  EndBody(r, r.Position());
  return Scan::kMessage;
}

// The "=3D" separator line that ends the article is checksummed.
Scan ScanCoderHuArticle(FastScan& scan) {
  BlockReader& r = scan.reader;
  IndexRecord& record = *scan.record;
  do {
    ReadLine(r);
    ++scan.lineCount;
    if (StartsWith(r.line, "Felado: ")) {
      record.from = CleanText(DecodeHeaderText(Characters(r.line, 9, kMaxLine)));
    }
    if (StartsWith(r.line, "Temakor: ")) {
      record.subject = CleanText(DecodeHeaderText(Characters(r.line, 10, kMaxLine)));
    }
    if (r.AtMessageEnd || r.AtFileEnd) return Scan::kEndBuild;
  } while (r.line != CoderHuHeaderEnd());
  scan.bodyStart = r.Position();
  StartBody(r, record.checksum);
  do {
    scan.msgEnd = r.Position();
    ReadLine(r);
    ChecksumBodyLine(r);
    CheckAttachment(scan);
  } while (!r.AtFileEnd && !ascii::EqualsCaseBlind(r.line, CoderHuArticleEnd()));
  EndBody(r, r.Position());
  return Scan::kMessage;
}

Scan ScanMessage(FastScan& scan) {
  switch (scan.kind) {
    case FolderKind::kHix:
      return ScanHixArticle(scan);
    case FolderKind::kCoderHu:
      return ScanCoderHuArticle(scan);
    default:
      return ScanMailMessage(scan);
  }
}

bool ListEnds(const FastScan& scan) {
  if (scan.kind == FolderKind::kCoderList && !scan.reader.line.empty()) return true;
  return scan.reader.AtFileEnd || scan.reader.Position() >= kNoReadLimit;
}

// Passes on, in file order, the records whose checksums are made.
void HandOnChecksummed(FastScan& scan, const RecordHandler& handler) {
  while (!scan.pending.empty() && scan.handedOn < scan.reader.bodies.summed) {
    const PendingRecord& first = scan.pending.front();
    handler(first.record, first.start);
    scan.pending.pop_front();
    ++scan.handedOn;
  }
}

// After a message.
void HandOnMessage(FastScan& scan, const RecordHandler& handler) {
  if (scan.pending.size() >= kMaxPending) ChecksumQueued(scan.reader.bodies);
  HandOnChecksummed(scan, handler);
}

ScanStop FinishScan(FastScan& scan, const RecordHandler& handler, ScanStop stop) {
  ChecksumQueued(scan.reader.bodies);
  HandOnChecksummed(scan, handler);
  return stop;
}

// Makes a scan kept from an earlier call ready for the next one: it keeps
// the buffers of its block, slots and line scratch, and its header parse with
// the values it has taken; the rest is reset. A scan that ended inside
// a header left that header's fields open: they are ended on a record that
// nobody reads.
void ResetForScan(FastScan& scan) {
  IndexRecord unread;
  FinishHeader(unread, scan.header);
  BlockReader& r = scan.reader;
  std::vector<std::uint8_t> storage = std::move(r.storage);
  std::string scratch = std::move(r.scratch);
  std::vector<ChecksumRun> runs = std::move(r.bodies.runs);
  r = BlockReader();
  r.storage = std::move(storage);
  r.scratch = std::move(scratch);
  runs.clear();
  r.bodies.runs = std::move(runs);
  scan.pending.first = 0;
  scan.pending.count = 0;
  scan.handedOn = 0;
  scan.record = nullptr;
  scan.msgEnd = scan.bodyStart = scan.lineCount = scan.articleLines = 0;
}

}  // namespace

ScanBuffers::ScanBuffers(std::size_t memoSlots) : scan_(std::make_unique<FastScan>()) {
  scan_->header.memo = HeaderValueMemo(memoSlots);
}
ScanBuffers::~ScanBuffers() = default;

std::int64_t FirstMailboxMessage(const ScanSource& source, std::int64_t from) {
  FastScan scan;
  scan.kind = FolderKind::kMailbox;
  StartBlockReader(scan.reader, source, scan.kind, from);
  return SkipPreamble(scan);
}

ScanStop ScanMessages(const ScanSource& source, FolderKind kind, ScanPoint from, bool skipPreamble,
                      std::int64_t stopAt, const RecordHandler& handler) {
  ScanBuffers buffers;
  return ScanMessages(buffers, source, kind, from, skipPreamble, stopAt, handler);
}

ScanStop ScanMessages(ScanBuffers& buffers, const ScanSource& source, FolderKind kind,
                      ScanPoint from, bool skipPreamble, std::int64_t stopAt,
                      const RecordHandler& handler) {
  FastScan& scan = buffers.scan();
  ResetForScan(scan);
  scan.kind = kind;
  BlockReader& r = scan.reader;
  StartBlockReader(r, source, kind, from.position);
  std::int64_t msgStart = skipPreamble ? SkipPreamble(scan) : from.msgStart;
  for (;;) {
    if (msgStart >= stopAt) return FinishScan(scan, handler, {{msgStart, r.Position()}, false});
    PendingRecord& pending = scan.pending.push_back();
    pending.start = msgStart;
    IndexRecord& record = pending.record;
    scan.record = &record;
    r.AtMessageEnd = false;
    r.endedAtSub = false;
    ClearIndexRecord(record);
    record.fileName = "";
    record.offset = static_cast<std::int32_t>(msgStart);
    scan.lineCount = 0;
    // A message that runs into the 32-bit ReadLimit is cut off there and is
    // not indexed, as in the line-by-line build.
    if (ScanMessage(scan) == Scan::kEndBuild || r.Position() >= kNoReadLimit) {
      scan.pending.pop_back();
      return FinishScan(scan, handler, {{msgStart, r.Position()}, true});
    }
    record.size = static_cast<std::int32_t>(scan.msgEnd - msgStart);
    record.bodySize = static_cast<std::int32_t>(scan.msgEnd - scan.bodyStart);
    HandOnMessage(scan, handler);
    if (ListEnds(scan)) return FinishScan(scan, handler, {{scan.msgEnd, r.Position()}, true});
    msgStart = scan.msgEnd;
  }
}

}  // namespace tarnwick
