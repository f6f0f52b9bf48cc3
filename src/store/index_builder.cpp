#include "store/index_builder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "platform/ascii.h"
#include "platform/locking.h"
#include "platform/runtime_error.h"
#include "store/header_fields.h"
#include "store/index_scan.h"
#include "store/list_blocks.h"

namespace tarnwick {
namespace {

constexpr std::size_t kHeaderValueLength = 127;
constexpr std::size_t kOutputFlushBytes = std::size_t{1} << 20;
constexpr std::int64_t kNoStop = std::numeric_limits<std::int64_t>::max();

using ascii::StartsWithUpper;
using ascii::UpperAscii;
using header_text::IsBlankOrTab;

// Text with neither an encoded word nor an 8-bit byte, which decodes to
// itself less its leading blanks: the letter table leaves ASCII as it is.
bool DecodesToItself(std::string_view line) {
  return line.find("=?") == std::string_view::npos && !HasEightBitBytes(line);
}

// Fields longer than this are not kept in the memo.
constexpr std::size_t kMaxMemoField = 255;
// Values taken before the memo is made: a parse of one message never needs it.
constexpr std::size_t kValuesBeforeMemo = 64;

// The decoded field from a 1-based position on, at most `length`
// characters, cleaned into the parse's buffer, which stays valid until the
// next value. Most header lines are plain ASCII, and decoding them would
// only copy them.
std::string_view DecodeValue(std::string_view field, std::size_t position, HeaderParse& parse,
                             std::size_t length) {
  std::string_view text = field;
  if (DecodesToItself(field)) {
    text.remove_prefix(std::min(text.size(), text.find_first_not_of(' ')));
  } else {
    text = DecodeHeaderTextIn(field, parse.charsets, parse.buffers, parse.cut, parse.charset);
  }
  if (text.size() < position) return {};
  text = text.substr(position - 1, length);
  if (parse.value.size() < text.size()) parse.value.resize(text.size());
  return {parse.value.data(), CleanTextInto(parse.value.data(), text)};
}

enum class Recurs { kNo, kOften };

// A header value as DecodeValue returns it. Values of fields that recur are
// looked up in the memo first; the value depends on nothing but the field's
// text, the position, the length and whether the text was cut.
std::string_view HeaderValue(std::string_view field, std::size_t position, HeaderParse& parse,
                             std::size_t length = kHeaderValueLength, Recurs recurs = Recurs::kNo) {
  // A declared charset reads raw 8-bit text in its own way.
  if (recurs == Recurs::kNo || field.size() > kMaxMemoField ||
      (!parse.charset.empty() && HasEightBitBytes(field))) {
    return DecodeValue(field, position, parse, length);
  }
  const std::uint32_t reading = static_cast<std::uint32_t>(position) |
                                static_cast<std::uint32_t>(length) << 8 |
                                (parse.cut ? std::uint32_t{1} << 24 : 0);
  if (const std::string* kept = parse.memo.Find(field, reading)) return *kept;
  const std::string_view value = DecodeValue(field, position, parse, length);
  parse.memo.Keep(field, reading, value);
  return value;
}

// The sender is split into name and address from the whole field, so that
// a long one keeps its whole address.
void SetFrom(IndexRecord& record, HeaderParse& parse) {
  constexpr std::size_t kCapacity = decltype(IndexRecord::from)::capacity;
  const std::string_view value = HeaderValue(parse.text, 6, parse, kMaxText, Recurs::kOften);
  if (value.size() <= kCapacity) {
    record.from = value;
  } else {
    record.from = FitAddressText(value, kCapacity);
  }
}

// A field line: a name of printable characters other than ":" and then ":".
bool BeginsField(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ':') return i > 0;
    if (line[i] <= ' ' || line[i] > '~') return false;
  }
  return false;
}

// The line goes on with the field before it: it begins with a blank or a
// tab, or it is the rest of a line longer than a line of text can be.
bool ContinuesField(std::string_view line, const HeaderParse& parse) {
  if (line.empty()) return false;
  if (IsBlankOrTab(line[0])) return true;
  return parse.lastLineLength == kMaxText && !BeginsField(line);
}

// The field's text set to, or added to, bytes of a line. Out of line, so
// that the copy is libc's memcpy: std::string's copy inlined with a length
// bounded by the line's becomes a "rep movs", slow to start for the few
// dozen bytes of most lines.
[[gnu::noinline]] void SetFieldText(std::string& text, std::string_view bytes) {
  text.assign(bytes);
}
[[gnu::noinline]] void AddFieldText(std::string& text, std::string_view bytes) {
  text.append(bytes);
}

// A field's text is gathered up to this length, far more than any of the
// record's texts needs even as encoded words.
constexpr std::size_t kMaxFieldText = 1024;

// The date of a Received field follows its last ";", often on a
// continuation line. Tabs are blanks there.
void GatherReceived(HeaderParse& parse, std::string_view part) {
  // Most lines of a Received chain are read only to look for a ";", which
  // memrchr finds many bytes at a time.
  const void* found = part.empty() ? nullptr : ::memrchr(part.data(), ';', part.size());
  const std::size_t semicolon =
      found == nullptr ? std::string_view::npos
                       : static_cast<std::size_t>(static_cast<const char*>(found) - part.data());
  if (semicolon != std::string_view::npos) {
    SetFieldText(parse.text, part.substr(semicolon + 1));
    std::replace(parse.text.begin(), parse.text.end(), '\t', ' ');
    parse.receivedHasDate = true;
  } else if (parse.receivedHasDate) {
    // Only the text added has tabs left.
    const std::size_t before = parse.text.size();
    AddFieldText(parse.text, part.substr(0, kMaxText - std::min(kMaxText, before)));
    std::replace(parse.text.begin() + static_cast<std::ptrdiff_t>(before), parse.text.end(), '\t',
                 ' ');
  }
}

// A continuation line joins its field as it stands (RFC 5322 unfolding),
// the tabs of the fold becoming blanks.
void GatherContinuation(HeaderParse& parse, std::string_view line) {
  if (parse.field == HeaderField::kReceived) {
    GatherReceived(parse, line);
    return;
  }
  const std::size_t before = parse.text.size();
  if (before >= kMaxFieldText) return;
  AddFieldText(parse.text, line.substr(0, kMaxFieldText - before));
  for (std::size_t i = before; i < parse.text.size() && IsBlankOrTab(parse.text[i]); ++i) {
    parse.text[i] = ' ';
  }
  parse.cut = line.size() == kMaxText || parse.text.size() == kMaxFieldText;
}

void StartField(HeaderParse& parse, HeaderField field, std::string_view line) {
  parse.field = field;
  SetFieldText(parse.text, line.substr(0, kMaxFieldText));
  parse.cut = line.size() >= kMaxText;
}

// The charset parameter of a Content-Type value (RFC 2045 5.1), without
// its quotes; empty when there is none.
std::string CharsetParameter(std::string_view value) {
  constexpr std::string_view kName = "CHARSET=";
  constexpr std::size_t kMaxCharsetName = 40;
  for (std::size_t at = value.find(';'); at != std::string_view::npos;
       at = value.find(';', at + 1)) {
    std::string_view rest = value.substr(at + 1);
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t")));
    if (!StartsWithUpper(rest, kName)) continue;
    rest.remove_prefix(kName.size());
    if (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
    rest = rest.substr(0, std::min(rest.find_first_of("\"; \t"), kMaxCharsetName));
    return std::string(rest);
  }
  return {};
}

// The header's Content-Type names what a person calls an attachment: a
// multipart/mixed message, or a message of one part that is not text (a
// PDF, an image). An alternative or related multipart and a text sent in
// base64 are not.
bool TypeShowsAttachment(std::string_view value) {
  value.remove_prefix(std::min(value.size(), value.find(':') + 1));
  value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
  if (value.empty()) return false;
  if (StartsWithUpper(value, "MULTIPART/")) return StartsWithUpper(value, "MULTIPART/MIXED");
  return !StartsWithUpper(value, "TEXT/") && !StartsWithUpper(value, "TEXT;");
}

// Raw 8-bit text that is not UTF-8 reads differently once the charset is
// known.
bool MayNeedCharset(const HeaderParse& parse) {
  return parse.charset.empty() && HasEightBitBytes(parse.text) && !IsValidUtf8(parse.text);
}

void TakeText(IndexRecord& record, HeaderParse& parse) {
  switch (parse.field) {
    case HeaderField::kFrom:
      SetFrom(record, parse);
      break;
    case HeaderField::kTo:
      record.to = HeaderValue(parse.text, 4, parse, kHeaderValueLength, Recurs::kOften);
      break;
    case HeaderField::kSubject:
      record.subject = HeaderValue(parse.text, 9, parse);
      break;
    default:
      break;
  }
}

void EndField(IndexRecord& record, HeaderParse& parse) {
  switch (parse.field) {
    case HeaderField::kFrom:
    case HeaderField::kTo:
    case HeaderField::kSubject:
      TakeText(record, parse);
      if (MayNeedCharset(parse)) parse.redo.push_back({parse.field, parse.text, parse.cut});
      break;
    case HeaderField::kContentType:
      parse.charset = CharsetParameter(parse.text);
      if (TypeShowsAttachment(parse.text)) record.mark = '*';
      break;
    case HeaderField::kReceived:
      // The first Received field that carries a date fixes the key.
      if (parse.receivedHasDate && record.dateKey == 0) {
        record.dateKey = ParseDateKey(parse.text);
      }
      break;
    case HeaderField::kNone:
    case HeaderField::kOther:
      break;
  }
  parse.field = HeaderField::kNone;
  parse.text.clear();
  parse.receivedHasDate = false;
  parse.cut = false;
}

// Opens the folder's index for reading and writing, or creates it when
// there is none. An index that exists but cannot be opened is an error: made
// anew, it would lose the flags it holds. A new index is made exclusively,
// never through a link left at its name.
File OpenIndexFile(Platform& platform, std::string_view path) {
  Result<File> index = TryOpenFile(platform.files, path, OpenMode::kReadWrite);
  if (index) return std::move(*index);
  if (DosErrorOf(index.status()) != dos_error::kFileNotFound) RaiseRuntimeError(index.status());
  return OpenFile(platform.files, path, OpenMode::kCreateNew);
}

// The date key of an undated message is the last one seen before it.
void CarryDateKey(IndexRecord& record, std::int32_t& lastKey) {
  if (record.dateKey == 0) {
    record.dateKey = lastKey;
  } else {
    lastKey = record.dateKey;
  }
}

}  // namespace

// --- Header lines ------------------------------------------------------------------

HeaderValueMemo::Entry* HeaderValueMemo::SlotOf(std::string_view field) {
  // Eight bytes at a time, each mixed in by a multiply.
  std::uint64_t hash = field.size();
  std::size_t i = 0;
  for (; i + 8 <= field.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, field.data() + i, 8);
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
  }
  for (; i < field.size(); ++i) {
    hash = (hash ^ static_cast<std::uint8_t>(field[i])) * 0x9E3779B97F4A7C15ull;
  }
  return &entries_[(hash >> 32) % entries_.size()];
}

const std::string* HeaderValueMemo::Find(std::string_view field, std::uint32_t reading) {
  if (entries_.empty()) {
    if (++asked_ < kValuesBeforeMemo) return nullptr;
    entries_.resize(slots_);
  }
  const Entry* slot = SlotOf(field);
  if (slot->reading != reading || slot->field != field) return nullptr;
  return &slot->value;
}

void HeaderValueMemo::Keep(std::string_view field, std::uint32_t reading, std::string_view value) {
  if (entries_.empty()) return;
  Entry* slot = SlotOf(field);
  slot->field.assign(field);
  slot->reading = reading;
  slot->value.assign(value);
}

void ParseHeaderLine(std::string_view line, IndexRecord& record, HeaderParse& parse) {
  const bool continues = ContinuesField(line, parse);
  parse.lastLineLength = line.size();
  if (continues) {
    if (parse.field != HeaderField::kNone && parse.field != HeaderField::kOther) {
      GatherContinuation(parse, line);
    }
    return;
  }
  EndField(record, parse);
  // Every header line of every message comes here, and most name none of
  // these fields: the first character picks the one or two names that can
  // match, so that such a line costs one comparison. Field names are
  // case-blind (RFC 5322).
  if (line.empty()) return;
  parse.field = HeaderField::kOther;
  switch (UpperAscii(line[0])) {
    case 'F':
      if (StartsWithUpper(line, "FROM:")) StartField(parse, HeaderField::kFrom, line);
      return;
    case 'T':
      if (StartsWithUpper(line, "TO:")) {
        StartField(parse, HeaderField::kTo, line);
      } else if (StartsWithUpper(line, "TIME:") && record.dateText.empty()) {
        parse.cut = line.size() >= kMaxText;
        record.dateText = HeaderValue(line, 6, parse);
      }
      return;
    case 'D':
      if (StartsWithUpper(line, "DATE:")) {
        parse.cut = line.size() >= kMaxText;
        record.dateText = HeaderValue(line, 6, parse);
      }
      return;
    case 'S':
      if (StartsWithUpper(line, "SUBJECT:")) StartField(parse, HeaderField::kSubject, line);
      return;
    case 'C':
      if (StartsWithUpper(line, "CONTENT-TYPE:")) {
        StartField(parse, HeaderField::kContentType, line);
      }
      return;
    case 'R':
      // Once a Received field has given the key, later ones are not read;
      // the Date line is read only when none did.
      if (StartsWithUpper(line, "RECEIVED:") && record.dateKey == 0) {
        parse.field = HeaderField::kReceived;
        GatherReceived(parse, line.substr(9));
      }
      return;
    default:
      return;
  }
}

// The fields of raw 8-bit text taken before the Content-Type said the
// charset are taken again in that charset.
void RedoInDeclaredCharset(IndexRecord& record, HeaderParse& parse) {
  if (!parse.charset.empty()) {
    for (FieldToRedo& redo : parse.redo) {
      parse.field = redo.field;
      parse.text = std::move(redo.text);
      parse.cut = redo.cut;
      TakeText(record, parse);
    }
    parse.field = HeaderField::kNone;
    parse.text.clear();
    parse.cut = false;
  }
  parse.redo.clear();
  parse.charset.clear();
}

void FinishHeader(IndexRecord& record, HeaderParse& parse) {
  EndField(record, parse);
  RedoInDeclaredCharset(record, parse);
  parse.lastLineLength = 0;
}

void ParseHeaderLine(std::string_view line, IndexRecord& record) {
  HeaderParse parse;
  ParseHeaderLine(line, record, parse);
  FinishHeader(record, parse);
}

namespace {

// "Content-Disposition: attachment" in a part's header (or the message's)
// names a file sent along. How a part is encoded says nothing: a plain
// text sent in base64 is no attachment.
bool IsAttachmentDisposition(std::string_view line) {
  constexpr std::string_view kName = "CONTENT-DISPOSITION:";
  if (!StartsWithUpper(line, kName)) return false;
  line.remove_prefix(kName.size());
  line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
  return StartsWithUpper(line, "ATTACHMENT");
}

}  // namespace

bool ShowsAttachment(std::string_view line) {
  if (line.empty()) return false;
  const char first = UpperAscii(line[0]);
  if (first == 'C') return IsAttachmentDisposition(line);
  if (first == 'B') return StartsWithUpper(line, "BEGIN 6");  // uuencode
  if (first == '.') return StartsWithUpper(line, ".BEGIN CODE91");
  return false;
}

void CheckAttachmentLine(std::string& line, IndexRecord& record) {
  for (char& c : line) c = UpperAscii(c);
  if (ShowsAttachment(line)) record.mark = '*';
}

// --- Opening and deciding ------------------------------------------------------------

namespace {

std::optional<BuildStart> StartGenerating(StoreNotices& notices, Store& store, BuildStart start) {
  notices.Note(StoreNote::kGeneratingIndex);
  if (store.shown.CurrentKind == FolderKind::kFolder) {
    std::array<std::uint8_t, kFolderHeaderSize> header{};
    start.folder.Seek(0);
    start.folder.ReadExact(header.data(), header.size());
    start.position = static_cast<std::int64_t>(kFolderHeaderSize);
  }
  start.generating = true;
  return start;
}

// Indexes built before the last line of a mailbox without a line break
// was counted to its message end just before that line; its checksum and
// mark were taken all the same. Such a tail (one piece of a line, no "From "
// line) is given to the last record, which then is the record a fresh
// build makes, instead of being looked at again at every opening.
bool TakeInUnendedLastLine(Store& store, BuildStart& start, IndexRecord last, std::int64_t end) {
  const FolderKind kind = store.shown.CurrentKind;
  const std::int64_t tail = start.folderSize - end;
  if ((kind != FolderKind::kMailbox && kind != FolderKind::kMailbox2) || tail > 255) return false;
  std::string bytes(static_cast<std::size_t>(tail), '\0');
  start.folder.Seek(end);
  start.folder.ReadExact(bytes.data(), bytes.size());
  if (bytes.find('\n') != std::string::npos || bytes.starts_with("From ")) return false;
  MessageList& list = store.list;
  last.size += static_cast<std::int32_t>(tail);
  last.bodySize += static_cast<std::int32_t>(tail);
  SeekRecordNumber(list, list.ListCount - 1);
  WriteRecord(list, last);
  start.folder.Close();
  return true;
}

// The message the index's last record describes begins where the record
// says: a mailbox message with its "From " line, a folder message just
// after a 0x1A (or the folder's header).
bool BeginsMessageAt(File& folder, FolderKind kind, std::int64_t offset) {
  if (kind == FolderKind::kMailbox || kind == FolderKind::kMailbox2) {
    char line[5] = {};
    folder.Seek(offset);
    return folder.ReadSome(line, sizeof line) == sizeof line &&
           std::string_view(line, 5) == "From ";
  }
  if (kind != FolderKind::kFolder || offset == static_cast<std::int64_t>(kFolderHeaderSize))
    return true;
  char before = 0;
  folder.Seek(offset - 1);
  return folder.ReadSome(&before, 1) == 1 && before == '\x1A';
}

// A message this large is not read again at every opening: that it begins
// and ends where its record says is taken as enough.
constexpr std::int32_t kRescannedMessageLimit = 256 << 20;

// The next message begins at end, or the file ends there.
bool EndsMessageAt(File& folder, FolderKind kind, std::int64_t end, std::int64_t folderSize) {
  return end == folderSize || BeginsMessageAt(folder, kind, end);
}

// The size of the message that a scan finds where the index's last record
// begins, when that message is still the one the record describes: it
// begins there and its body has the record's checksum. Nothing when another
// program has moved or changed it.
std::optional<std::int32_t> ScannedSizeOfLast(File& folder, FolderKind kind,
                                              const IndexRecord& last, std::int64_t folderSize) {
  const std::int64_t offset = last.offset;
  if (!BeginsMessageAt(folder, kind, offset)) return std::nullopt;
  if (last.size > kRescannedMessageLimit) {
    if (!EndsMessageAt(folder, kind, offset + last.size, folderSize)) return std::nullopt;
    return last.size;
  }
  std::optional<IndexRecord> found;
  const ScanSource source{&folder, {}};
  ScanMessages(source, kind, {offset, offset}, false, offset + 1,
               [&found](const IndexRecord& record, std::int64_t) {
                 if (!found) found = record;
               });
  if (!found || found->offset != last.offset || found->checksum != last.checksum) {
    return std::nullopt;
  }
  return found->size;
}

}  // namespace

bool LastRecordInPlace(File& folder, FolderKind kind, const IndexRecord& last,
                       std::int64_t folderSize) {
  const std::optional<std::int32_t> size = ScannedSizeOfLast(folder, kind, last, folderSize);
  return size && *size == last.size;
}

namespace {

// The index no longer describes its folder: it is rebuilt from scratch, and the
// messages found again keep their flags.
std::optional<BuildStart> StartOver(StoreNotices& notices, Store& store, BuildStart start) {
  MessageList& list = store.list;
  // Only the records with a flag are kept.
  StatusCarry carry;
  std::vector<std::uint8_t> bytes;
  ForEachRecordBlock(list, bytes, [&](std::size_t, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) carry.Keep(RecordIn(bytes, i));
  });
  start.carry = std::move(carry);
  list.ListFile.Seek(0);
  list.ListFile.Truncate();
  list.ListCount = 0;
  return StartGenerating(notices, store, std::move(start));
}

}  // namespace

std::optional<BuildStart> StartBuild(Platform& platform, StoreNotices& notices, Store& store,
                                     bool noteUpdate) {
  const ShownList& shown = store.shown;
  MessageList& list = store.list;
  BuildStart start;
  start.folder = OpenFile(platform.files, shown.CurrentPath, OpenMode::kRead);
  start.folderSize = start.folder.Size();

  if (IsDigestKind(shown.CurrentKind)) {
    list.ListFile = OpenFile(platform.files, shown.IndexPath, OpenMode::kCreate);
    list.ListCount = 0;
  } else {
    list.ListFile = OpenIndexFile(platform, shown.IndexPath);
    // An index whose length is not a whole number of records holds the
    // whole ones; new records are written over the bytes after them.
    list.ListCount = CountRecords(list.ListFile);
  }
  if (list.ListCount == 0) return StartGenerating(notices, store, std::move(start));

  SeekRecordNumber(list, list.ListCount - 1);
  const IndexRecord last = ReadRecord(list);
  const std::int64_t end = static_cast<std::int64_t>(last.offset) + last.size;
  // A folder's messages begin after its header: a record ending inside
  // it cannot describe one.
  const std::int64_t firstByte =
      shown.CurrentKind == FolderKind::kFolder ? static_cast<std::int64_t>(kFolderHeaderSize) : 0;
  if (end > start.folderSize || end < firstByte) {
    notices.Alert(StoreAlert::kIndexLargerThanFolder, {});
    return std::nullopt;
  }
  // The index is up to date, or to be updated from its end, only while its
  // last message is still where it says: another program may have removed
  // or changed mail before it and appended more.
  const std::optional<std::int32_t> scanned =
      ScannedSizeOfLast(start.folder, shown.CurrentKind, last, start.folderSize);
  if (!scanned) return StartOver(notices, store, std::move(start));
  if (*scanned != last.size) {
    if (*scanned > last.size && TakeInUnendedLastLine(store, start, last, end)) return std::nullopt;
    return StartOver(notices, store, std::move(start));
  }
  if (end == start.folderSize) return std::nullopt;
  if (noteUpdate) notices.Note(StoreNote::kUpdatingIndex);
  start.position = end;
  start.lastKey = last.dateKey;
  return start;
}

// --- Writing records ------------------------------------------------------------------

RecordOutput::RecordOutput(MessageList& list) : list(list) {
  SeekRecordNumber(list, list.ListCount);
}

void PutRecord(RecordOutput& output, const IndexRecord& record) {
  const RecordBytes bytes = EncodeIndexRecord(record);
  output.pending.insert(output.pending.end(), bytes.begin(), bytes.end());
  ++output.list.ListCount;
  if (output.pending.size() >= kOutputFlushBytes) FinishOutput(output);
}

void FinishOutput(RecordOutput& output) {
  if (output.pending.empty()) return;
  output.list.ListFile.Write(output.pending.data(), output.pending.size());
  output.pending.clear();
}

// --- Building ---------------------------------------------------------------------------

void BuildIndexWith(Platform& platform, StoreNotices& notices, Store& store,
                    const IndexBuildOptions& options) {
  // Mail that another program is appending is waited for, not indexed
  // half-written.
  const FolderReadLock lock = IsDigestKind(store.shown.CurrentKind)
                                  ? FolderReadLock()
                                  : LockFolderForReading(platform.files, store.shown.CurrentPath);
  std::optional<BuildStart> start = StartBuild(platform, notices, store, options.noteUpdate);
  if (!start) return;
  const FolderKind kind = store.shown.CurrentKind;
  // Such digests are quoted-printable text.
  if (kind == FolderKind::kCoderHu && start->generating) store.ConversionMode = 2;

  RecordOutput output(store.list);
  std::int32_t lastKey = start->lastKey;
  // Only an undated record is copied to be given the carried key.
  const RecordHandler emit = [&](const IndexRecord& scanned, std::int64_t) {
    if (scanned.dateKey != 0 && !start->carry) {
      lastKey = scanned.dateKey;
      PutRecord(output, scanned);
      return;
    }
    IndexRecord record = scanned;
    CarryDateKey(record, lastKey);
    if (start->carry) start->carry->Apply(record);
    PutRecord(output, record);
  };
  const bool mailbox = kind == FolderKind::kMailbox || kind == FolderKind::kMailbox2;
  if (mailbox && start->generating) {
    // The parts of a parallel scan begin at "From " lines, the first too.
    start->position = FirstMailboxMessage({&start->folder, {}}, start->position);
  }
  const int threads = ThreadsFor(kind, *start, options);
  if (threads > 1) {
    ScanInParallel(platform, store.shown.CurrentPath.view(), kind, *start, threads, options, emit);
  } else {
    const ScanSource source{&start->folder, {}};
    ScanMessages(source, kind, {start->position, start->position}, start->generating, kNoStop,
                 emit);
  }
  FinishOutput(output);
}

void BuildIndex(Platform& platform, StoreNotices& notices, Store& store) {
  BuildIndexWith(platform, notices, store, IndexBuildOptions{});
}

void StatusCarry::Keep(const IndexRecord& record) {
  if (record.status != 0) byMessage_.emplace(KeyOf(record), record.status);
}

void StatusCarry::Apply(IndexRecord& record) {
  const auto found = byMessage_.find(KeyOf(record));
  if (found == byMessage_.end()) return;
  record.status = found->second;
  byMessage_.erase(found);
}

void ScanFolderFile(Platform& platform, std::string_view path, FolderKind kind, std::int64_t stopAt,
                    const std::function<void(const IndexRecord& record)>& handler) {
  BuildStart start;
  start.folder = OpenFile(platform.files, path, OpenMode::kRead);
  start.folderSize = start.folder.Size();
  start.generating = true;
  if (kind == FolderKind::kFolder) {
    if (start.folderSize < static_cast<std::int64_t>(kFolderHeaderSize)) return;
    start.position = static_cast<std::int64_t>(kFolderHeaderSize);
  }
  const ScanSource source{&start.folder, {}};
  if (kind == FolderKind::kMailbox || kind == FolderKind::kMailbox2) {
    start.position = FirstMailboxMessage(source, start.position);
  }
  std::int32_t lastKey = 0;
  const RecordHandler emit = [&](const IndexRecord& scanned, std::int64_t at) {
    if (at >= stopAt) return;  // the parallel scan goes on to the end
    IndexRecord record = scanned;
    CarryDateKey(record, lastKey);
    handler(record);
  };
  const IndexBuildOptions options;
  const int threads = ThreadsFor(kind, start, options);
  if (threads > 1) {
    ScanInParallel(platform, path, kind, start, threads, options, emit);
  } else {
    ScanMessages(source, kind, {start.position, start.position}, true, stopAt, emit);
  }
}

std::vector<IndexRecord> ScanFolderBytes(std::span<const std::uint8_t> bytes, FolderKind kind) {
  std::vector<IndexRecord> records;
  if (kind == FolderKind::kFolder && bytes.size() < kFolderHeaderSize) return records;
  const std::int64_t position =
      kind == FolderKind::kFolder ? static_cast<std::int64_t>(kFolderHeaderSize) : 0;
  std::int32_t lastKey = 0;
  const ScanSource source{nullptr, bytes};
  ScanMessages(source, kind, {position, position}, true, kNoStop,
               [&](const IndexRecord& scanned, std::int64_t) {
                 records.push_back(scanned);
                 CarryDateKey(records.back(), lastKey);
               });
  return records;
}

}  // namespace tarnwick
