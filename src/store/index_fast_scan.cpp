// The fast scan of index building. It reads the folder in large blocks and
// finds line ends with memchr, but gives every line exactly as ReadFolderLine
// would: pieces of at most 255 characters, CR dropped wherever it stands,
// 0x1A ending a message only in a folder file, and the same end flags and
// positions. Lines are handed on as views into the block where they can be,
// and the body of a folder message past its first 499 lines, where only the
// checksum matters, is folded without cutting it into lines.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "store/header_fields.h"
#include "store/index_builder.h"
#include "store/index_scan.h"

namespace tarnwick {
namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr std::size_t kMaxLine = 255;
constexpr std::int64_t kAttachmentScanLines = 500;
constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kEndOfMessage = 0x1A;

struct BlockReader {
  File* file = nullptr;  // null: all the bytes are in memory from the start
  std::vector<std::uint8_t> storage;
  const std::uint8_t* data = nullptr;
  std::size_t count = 0;  // bytes in the block
  std::size_t pos = 0;    // next unread byte of the block
  std::size_t end = 0;    // count, or less where ReadLimit falls inside the block
  std::int64_t base = 0;  // file offset of data[0]
  // The next CR and 0x1A at or after some earlier position of this block
  // (count when there is none); searched again once pos has passed them.
  std::size_t crAt = kUnknown;
  std::size_t subAt = kUnknown;
  bool subEndsMessage = false;
  bool AtFileEnd = false;
  bool AtMessageEnd = false;
  std::string scratch;
  std::string_view line;

  std::int64_t Position() const { return base + static_cast<std::int64_t>(pos); }
};

void LimitBlock(BlockReader& r) {
  r.end = r.count;
  const std::int64_t room = kNoReadLimit - r.base;
  if (room < static_cast<std::int64_t>(r.count)) r.end = room < 0 ? 0 : static_cast<std::size_t>(room);
  r.crAt = kUnknown;
  r.subAt = kUnknown;
}

void Refill(BlockReader& r) {
  r.base += static_cast<std::int64_t>(r.count);
  r.pos = 0;
  r.count = r.file != nullptr ? r.file->ReadSome(r.storage.data(), r.storage.size()) : 0;
  LimitBlock(r);
}

void StartBlockReader(BlockReader& r, const ScanSource& source, int kind, std::int64_t offset) {
  r.file = source.file;
  r.subEndsMessage = kind == kind::kFolder;
  r.base = offset;
  r.pos = 0;
  if (r.file != nullptr) {
    r.storage.resize(kBlockSize);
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

std::size_t NextByte(const BlockReader& r, std::size_t& cache, std::uint8_t byte) {
  if (cache == kUnknown || cache < r.pos) {
    const void* hit = std::memchr(r.data + r.pos, byte, r.count - r.pos);
    cache = hit != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - r.data)
                           : r.count;
  }
  return cache;
}

// The line being gathered: a view into the block while it is one stretch of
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

void FoldLineInto(std::uint32_t& value, std::string_view line) {
  auto checksum = static_cast<std::int32_t>(value);
  UpdateChecksum(checksum, line);
  value = static_cast<std::uint32_t>(checksum);
}

enum class LineStop { kPiece, kLf, kCr, kEndOfMessage };

// The next line, as ReadFolderLine gives it.
void ReadLine(BlockReader& r) {
  LineGather g;
  for (;;) {
    if (r.pos >= r.count) {
      MoveToScratch(r, g);  // the block is about to be overwritten
      Refill(r);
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
    std::size_t stop = limit;
    LineStop reason = LineStop::kPiece;
    if (const void* lf = std::memchr(r.data + r.pos, kLf, limit - r.pos)) {
      stop = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - r.data);
      reason = LineStop::kLf;
    }
    if (const std::size_t cr = NextByte(r, r.crAt, kCr); cr < stop) {
      stop = cr;
      reason = LineStop::kCr;
    }
    if (r.subEndsMessage) {
      if (const std::size_t sub = NextByte(r, r.subAt, kEndOfMessage); sub < stop) {
        stop = sub;
        reason = LineStop::kEndOfMessage;
      }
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

// Bytes that end the run of plain characters of a line: LF and CR, and in a
// folder file 0x1A.
struct LineStops {
  std::array<bool, 256> stops{};
  explicit LineStops(bool subEndsMessage) {
    stops[kLf] = true;
    stops[kCr] = true;
    stops[kEndOfMessage] = subEndsMessage;
  }
};
const LineStops kFolderStops{true};
const LineStops kTextStops{false};

// The next line as ReadLine gives it, with folded set to the checksum start
// folded over the line. The common line, whole in the block and ended by LF
// or CR LF (or a folder's 0x1A) within 255 characters, is read and folded in
// one pass; any other goes through ReadLine.
void ReadFoldedLine(BlockReader& r, std::uint32_t start, std::uint32_t& folded) {
  const std::uint8_t* p = r.data + r.pos;
  const std::size_t room = r.pos < r.end ? r.end - r.pos : 0;
  const std::size_t limit = std::min(room, kMaxLine);
  const std::array<bool, 256>& stops = r.subEndsMessage ? kFolderStops.stops : kTextStops.stops;
  std::uint32_t value = start;
  std::size_t i = 0;
  while (i < limit && !stops[p[i]]) {
    value = (value * 3u) ^ p[i];
    ++i;
  }
  std::size_t consumed = 0;
  if (i < limit && p[i] == kLf) {
    consumed = i + 1;
  } else if (i < limit && p[i] == kCr && i + 1 < room && p[i + 1] == kLf) {
    consumed = i + 2;
  } else if (i < limit && p[i] == kEndOfMessage) {
    consumed = i + 1;
    r.AtMessageEnd = true;
  } else if (i == kMaxLine) {
    consumed = i;
  } else {
    ReadLine(r);
    folded = start;
    FoldLineInto(folded, r.line);
    return;
  }
  r.line = std::string_view(reinterpret_cast<const char*>(p), i);
  r.pos += consumed;
  folded = value;
}

std::uint32_t FoldWithoutLineEnds(std::uint32_t checksum, const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    if (b == kCr || b == kLf) continue;
    checksum = (checksum * 3u) ^ b;
  }
  return checksum;
}

// The rest of a folder message: every byte up to its 0x1A folded into the
// checksum but CR and LF, which no line the reader gives contains.
void FoldToMessageEnd(BlockReader& r, std::int32_t& checksum) {
  auto value = static_cast<std::uint32_t>(checksum);
  for (;;) {
    if (r.pos >= r.count) {
      Refill(r);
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
    const std::size_t stop =
        sub != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(sub) - r.data)
                       : r.end;
    value = FoldWithoutLineEnds(value, r.data + r.pos, stop - r.pos);
    r.pos = stop;
    if (sub != nullptr) {
      ++r.pos;
      r.AtMessageEnd = true;
      break;
    }
  }
  checksum = static_cast<std::int32_t>(value);
  r.line = std::string_view("", 0);
}

bool IsRunOf(std::string_view line, char c, std::size_t count) {
  return line.size() == count && line.find_first_not_of(c) == std::string_view::npos;
}

bool StartsWith(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (line[i] != prefix[i]) return false;
  }
  return true;
}

// The line after CheckAttachmentLine has upper-cased it, compared with an
// upper-case text.
bool EqualsUpperCased(std::string_view line, std::string_view upper) {
  if (line.size() != upper.size()) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

std::string_view Characters(std::string_view line, std::int64_t first, std::int64_t last) {
  if (first < 1) first = 1;
  if (last > static_cast<std::int64_t>(line.size())) last = static_cast<std::int64_t>(line.size());
  if (last < first) return std::string_view("", 0);  // never a null text
  return line.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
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

struct FastScan {
  BlockReader reader;
  int kind = kind::kFolder;
  IndexRecord record;
  std::int64_t msgEnd = 0;
  std::int64_t bodyStart = 0;
  std::int64_t lineCount = 0;
  std::int64_t articleLines = 0;
};

void CheckAttachment(FastScan& scan) {
  if (ShowsAttachment(scan.reader.line)) scan.record.mark = '*';
}

void FoldLine(FastScan& scan) { UpdateChecksum(scan.record.checksum, scan.reader.line); }

void SkipPreamble(FastScan& scan) {
  BlockReader& r = scan.reader;
  if (scan.kind == kind::kCoderList) {
    do {
      ReadLine(r);
    } while (!r.AtFileEnd && !IsRunOf(r.line, '-', 70));
    ReadLine(r);
  } else if (scan.kind == kind::kCoderHu) {
    do {
      ReadLine(r);
    } while (!r.AtFileEnd && !StartsWith(r.line, "**********"));
    ReadLine(r);
  } else if (scan.kind == kind::kHix) {
    bool afterEmptyLine = false;
    for (;;) {
      ReadLine(r);
      if (r.AtFileEnd || (afterEmptyLine && IsRunOf(r.line, '=', 55))) break;
      afterEmptyLine = r.line.empty();
    }
  }
}

std::uint32_t ChecksumValue(const FastScan& scan) { return static_cast<std::uint32_t>(scan.record.checksum); }
void SetChecksum(FastScan& scan, std::uint32_t value) { scan.record.checksum = static_cast<std::int32_t>(value); }

void ScanFolderBody(FastScan& scan) {
  BlockReader& r = scan.reader;
  while (!r.AtMessageEnd && scan.lineCount < kAttachmentScanLines - 1) {
    std::uint32_t folded = 0;
    ReadFoldedLine(r, ChecksumValue(scan), folded);
    ++scan.lineCount;
    SetChecksum(scan, folded);
    CheckAttachment(scan);
  }
  if (!r.AtMessageEnd) FoldToMessageEnd(r, scan.record.checksum);
  scan.msgEnd = r.Position();
}

void ScanCoderListBody(FastScan& scan) {
  BlockReader& r = scan.reader;
  while (!r.AtMessageEnd) {
    scan.msgEnd = r.Position();
    std::uint32_t folded = 0;
    ReadFoldedLine(r, ChecksumValue(scan), folded);
    ++scan.lineCount;
    if (IsRunOf(r.line, '-', 30)) {
      ReadLine(r);
      break;
    }
    SetChecksum(scan, folded);
    if (scan.lineCount < kAttachmentScanLines) CheckAttachment(scan);
  }
}

void ScanMailboxBody(FastScan& scan) {
  BlockReader& r = scan.reader;
  while (!r.AtMessageEnd) {
    scan.msgEnd = r.Position();
    std::uint32_t folded = 0;
    ReadFoldedLine(r, ChecksumValue(scan), folded);
    if (StartsWith(r.line, "From ")) break;
    ++scan.lineCount;
    SetChecksum(scan, folded);
    if (scan.lineCount < kAttachmentScanLines) CheckAttachment(scan);
  }
}

Scan ScanMailMessage(FastScan& scan) {
  BlockReader& r = scan.reader;
  IndexRecord& record = scan.record;
  do {
    ReadLine(r);
    ParseHeaderLine(r.line, record);
    CheckAttachment(scan);
    if (r.AtFileEnd) return Scan::kEndBuild;
  } while (!r.line.empty());
  scan.bodyStart = r.Position();
  if (record.dateKey == 0) record.dateKey = ParseDateKey(record.dateText);
  if (scan.kind == kind::kFolder) {
    ScanFolderBody(scan);
  } else if (scan.kind == kind::kCoderList) {
    ScanCoderListBody(scan);
  } else {
    ScanMailboxBody(scan);
  }
  return Scan::kMessage;
}

void ReadHixHeaderLine(FastScan& scan) {
  IndexRecord& record = scan.record;
  const std::string_view line = scan.reader.line;
  const auto length = static_cast<std::int64_t>(line.size());
  const std::size_t at = line.find(" [");
  const std::int64_t bracket = at == std::string_view::npos ? length + 1 : static_cast<std::int64_t>(at) + 1;
  if (StartsWith(line, "Felado : ")) {
    record.from = CleanText(DecodeHeaderText(Characters(line, 10, bracket - 1)));
  } else if (StartsWith(line, "E-mail : ")) {
    record.from = "<" + std::string(Characters(line, 10, bracket - 1)) + "> " + record.from.str();
  } else if (StartsWith(line, "Temakor: ")) {
    const std::size_t open = line.rfind('(');
    const std::int64_t p = open == std::string_view::npos ? 0 : static_cast<std::int64_t>(open) + 1;
    scan.articleLines = TextToInt(Characters(line, p + 2, length - 6));
    record.subject = p == 0 ? std::string() : CleanText(DecodeHeaderText(Characters(line, 10, p - 2)));
  } else if (StartsWith(line, "Idopont:")) {
    record.dateText = Characters(line, 10, 89);
  }
}

Scan ScanHixArticle(FastScan& scan) {
  BlockReader& r = scan.reader;
  IndexRecord& record = scan.record;
  scan.articleLines = 0;
  do {
    ReadLine(r);
    ++scan.lineCount;
    ReadHixHeaderLine(scan);
  } while (!r.line.empty());
  if (scan.lineCount == 1) return Scan::kEndBuild;
  record.dateKey = ParseDateKey(record.dateText);
  scan.bodyStart = r.Position();
  // The announced lines are taken whatever they hold; past the end of the
  // file they are empty and change nothing.
  for (std::int64_t i = 0; i <= scan.articleLines && !r.AtFileEnd; ++i) {
    ReadLine(r);
    FoldLine(scan);
    CheckAttachment(scan);
  }
  do {
    scan.msgEnd = r.Position();
    ReadLine(r);
    FoldLine(scan);
    CheckAttachment(scan);
  } while (!r.AtFileEnd && !IsRunOf(r.line, '=', 55));
  return Scan::kMessage;
}

Scan ScanCoderHuArticle(FastScan& scan) {
  BlockReader& r = scan.reader;
  IndexRecord& record = scan.record;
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
  do {
    scan.msgEnd = r.Position();
    ReadLine(r);
    FoldLine(scan);
    CheckAttachment(scan);
  } while (!r.AtFileEnd && !EqualsUpperCased(r.line, CoderHuArticleEnd()));
  return Scan::kMessage;
}

Scan ScanMessage(FastScan& scan) {
  switch (scan.kind) {
    case kind::kHix:
      return ScanHixArticle(scan);
    case kind::kCoderHu:
      return ScanCoderHuArticle(scan);
    default:
      return ScanMailMessage(scan);
  }
}

bool ListEnds(const FastScan& scan) {
  if (scan.kind == kind::kCoderList && !scan.reader.line.empty()) return true;
  return scan.reader.AtFileEnd || scan.reader.Position() >= kNoReadLimit;
}

}  // namespace

ScanStop ScanMessages(const ScanSource& source, int kind, ScanPoint from, bool skipPreamble,
                      std::int64_t stopAt, const RecordHandler& handler) {
  FastScan scan;
  scan.kind = kind;
  BlockReader& r = scan.reader;
  StartBlockReader(r, source, kind, from.position);
  if (skipPreamble) SkipPreamble(scan);
  std::int64_t msgStart = skipPreamble ? r.Position() : from.msgStart;
  for (;;) {
    if (msgStart >= stopAt) return {{msgStart, r.Position()}, false};
    IndexRecord& record = scan.record;
    r.AtMessageEnd = false;
    ClearIndexRecord(record);
    record.fileName = "";
    record.offset = static_cast<std::int32_t>(msgStart);
    scan.lineCount = 0;
    if (ScanMessage(scan) == Scan::kEndBuild) return {{msgStart, r.Position()}, true};
    record.size = static_cast<std::int32_t>(scan.msgEnd - msgStart);
    record.bodySize = static_cast<std::int32_t>(scan.msgEnd - scan.bodyStart);
    handler(record, msgStart);
    if (ListEnds(scan)) return {{scan.msgEnd, r.Position()}, true};
    msgStart = scan.msgEnd;
  }
}

}  // namespace tarnwick
