#include "store/newmail.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/header_fields.h"
#include "store/index_builder.h"

namespace tarnwick {
namespace {

// --- The new-mail index file --------------------------------------------------
//
// A plain sequence of 14-byte records: the name as a length byte and 8
// characters, the size as int32 little-endian, and the flags byte.

constexpr std::size_t kCnmRecordSize = 14;
constexpr std::size_t kCnmNameCapacity = 8;
constexpr std::size_t kCnmSizeOffset = 9;
constexpr std::size_t kCnmFlagsOffset = 13;
constexpr std::uint8_t kStatusBits = 0x3F;
constexpr std::uint8_t kMarkFlag = 0x40;
constexpr std::uint8_t kSelectedFlag = 0x80;

using CnmRecordBytes = std::array<std::uint8_t, kCnmRecordSize>;

CnmRecordBytes EncodeCnmEntry(const CnmIndexEntry& entry) {
  CnmRecordBytes bytes{};
  bytes[0] = static_cast<std::uint8_t>(entry.name.size());
  for (std::size_t i = 0; i < entry.name.size(); ++i) {
    bytes[1 + i] = static_cast<std::uint8_t>(entry.name[i]);
  }
  const auto size = static_cast<std::uint32_t>(entry.size);
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[kCnmSizeOffset + i] = static_cast<std::uint8_t>(size >> (8 * i));
  }
  bytes[kCnmFlagsOffset] = entry.flags;
  return bytes;
}

// A length byte beyond the capacity (a damaged entry) is cut to it.
CnmIndexEntry DecodeCnmEntry(const std::uint8_t* bytes) {
  CnmIndexEntry entry;
  const std::size_t length = std::min<std::size_t>(bytes[0], kCnmNameCapacity);
  entry.name.assign(std::string_view(reinterpret_cast<const char*>(bytes + 1), length));
  std::uint32_t size = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    size |= static_cast<std::uint32_t>(bytes[kCnmSizeOffset + i]) << (8 * i);
  }
  entry.size = static_cast<std::int32_t>(size);
  entry.flags = bytes[kCnmFlagsOffset];
  return entry;
}

CnmIndexEntry EntryOfRecord(const IndexRecord& record) {
  CnmIndexEntry entry;
  entry.name = record.fileName.view().substr(0, kCnmNameCapacity);
  entry.size = record.size;
  entry.flags = record.status;
  if (record.selected == 1) entry.flags |= kSelectedFlag;
  if (record.mark == '*') entry.flags |= kMarkFlag;
  return entry;
}

// The entry of a new-mail file: the first entry whose name is the first 8
// characters of the file's name and whose size is the file's size.
const CnmIndexEntry* FindCnmEntry(const std::vector<CnmIndexEntry>& table, std::string_view name,
                                  std::int32_t size) {
  const std::string_view key = name.substr(0, std::min(name.size(), kCnmNameCapacity));
  for (const CnmIndexEntry& entry : table) {
    if (entry.size == size && entry.name == key) return &entry;
  }
  return nullptr;
}

void ApplyCnmFlags(const CnmIndexEntry& entry, IndexRecord& record) {
  record.status = entry.flags & kStatusBits;
  if ((entry.flags & kMarkFlag) != 0) record.mark = '*';
  if ((entry.flags & kSelectedFlag) != 0) record.selected = 1;
}

// Every record of ListFile in file order, as index entries. ListFile is left
// at its first record.
std::vector<CnmIndexEntry> EntriesOfList(MessageList& list) {
  std::vector<CnmIndexEntry> entries;
  entries.reserve(static_cast<std::size_t>(std::max(list.ListCount, 0)));
  SeekRecordNumber(list, 0);
  for (std::int32_t number = 0; number < list.ListCount; ++number) {
    entries.push_back(EntryOfRecord(ReadRecord(list)));
  }
  SeekRecordNumber(list, 0);
  return entries;
}

// --- Message files ------------------------------------------------------------

std::int32_t ClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::int32_t>::max()));
}

// The lines of a message file read as DOS text, with the bytes each takes in
// the file: a line ends at LF, CR or CR LF, whichever the file has; 0x1A
// ends the file; at most 255 characters of a line are kept and the rest is
// passed over.
class MessageFileLines {
 public:
  explicit MessageFileLines(File& file) : file_(file) {}

  struct Line {
    std::string text;
    std::int64_t bytes = 0;  // in the file, the line end included
    bool cut = false;        // the line was longer than the characters kept
  };

  bool AtEnd() {
    if (!ended_ && pos_ >= count_) {
      pos_ = 0;
      count_ = file_.ReadSome(buffer_.data(), buffer_.size());
      ended_ = count_ == 0;
    }
    if (!ended_ && buffer_[pos_] == kEndOfFile) ended_ = true;
    return ended_;
  }

  Line ReadLine() {
    Line line;
    while (!AtEnd()) {
      const char c = buffer_[pos_++];
      ++line.bytes;
      if (c == '\n') break;
      if (c == '\r') {
        if (!AtEnd() && buffer_[pos_] == '\n') {
          ++pos_;
          ++line.bytes;
        }
        break;
      }
      if (line.text.size() < kMaxText) {
        line.text += c;
      } else {
        line.cut = true;
      }
    }
    return line;
  }

 private:
  static constexpr char kEndOfFile = 0x1A;
  File& file_;
  std::array<char, 4096> buffer_{};
  std::size_t pos_ = 0;
  std::size_t count_ = 0;
  bool ended_ = false;
};

// Reads lines up to and including the empty line that ends a block (or to
// the end of the file) and gives the bytes they take in the file.
std::int64_t SkipEnvelope(MessageFileLines& lines) {
  std::int64_t bytes = 0;
  while (!lines.AtEnd()) {
    const MessageFileLines::Line line = lines.ReadLine();
    bytes += line.bytes;
    if (line.text.empty()) break;
  }
  return bytes;
}

// Parses the header block into the record, as SkipEnvelope counts its bytes.
// A message file that gives its date only in its Date line is dated by it.
std::int64_t ReadHeaderBlock(MessageFileLines& lines, IndexRecord& record) {
  HeaderParse parse;
  std::int64_t bytes = 0;
  while (!lines.AtEnd()) {
    MessageFileLines::Line line = lines.ReadLine();
    bytes += line.bytes;
    if (line.text.empty()) break;
    // A cut line is handed on as the 255 characters it keeps. Its rest is not
    // read, so the next line is not taken for that rest, as the pieces of a
    // long line in a folder are.
    ParseHeaderLine(line.text, record, parse);
    if (line.cut) parse.lastLineLength = 0;
    CheckAttachmentLine(line.text, record);
  }
  FinishHeader(record, parse);
  if (record.dateKey == 0) record.dateKey = ParseDateKey(record.dateText);
  return bytes;
}

bool HasEnvelope(int currentKind) {
  return currentKind == kind::kOutbox || currentKind == kind::kMessageDir;
}

// A name that does not fit the record's fileName could not be opened again
// from the list, so such a file is left out of it.
bool FitsFileName(std::string_view name) {
  return name.size() <= decltype(IndexRecord::fileName)::capacity;
}

}  // namespace

// --- Directory lists ----------------------------------------------------------

void ReadNewMailFile(Platform& platform, Store& store, std::string_view name, std::int64_t size) {
  const std::string path = store.shown.CurrentPath.str() + std::string(name);
  WriteText(platform.console, path + "\r");

  File file = OpenFile(platform.files, path, OpenMode::kRead);
  MessageFileLines lines(file);
  IndexRecord& record = store.list.CurrentRecord;
  ClearIndexRecord(record);
  record.fileName = name;
  // A message in its own file has no offset; 0 rather than whatever the
  // previous record left in the buffer.
  record.offset = 0;

  if (store.shown.CurrentKind == kind::kNewMail) {
    if (const CnmIndexEntry* entry = FindCnmEntry(store.CnmIndexTable, name, ClampToInt32(size))) {
      WriteText(platform.console, "$");
      ApplyCnmFlags(*entry, record);
    }
  }

  std::int64_t headerBytes = 0;
  if (HasEnvelope(store.shown.CurrentKind)) headerBytes += SkipEnvelope(lines);
  headerBytes += ReadHeaderBlock(lines, record);

  const std::int64_t fileSize = file.Size();
  record.size = ClampToInt32(fileSize);
  record.bodySize = ClampToInt32(fileSize - headerBytes);
  file.Close();
}

void BuildDirectoryList(Platform& platform, Store& store, std::string_view listTempFile) {
  MessageList& list = store.list;
  CloseList(list);
  list.ListFile = OpenFile(platform.files, listTempFile, OpenMode::kCreate);
  list.ListCount = 0;
  list.DateOrderActive = false;
  list.OrderTable.clear();
  list.KeyTable.clear();

  const std::string mask = store.shown.CurrentPath.str() + "*." + store.shown.DirExtension.str();
  for (const DirEntry& found : FindFiles(platform.files, mask)) {
    if (!FitsFileName(found.name)) continue;
    ReadNewMailFile(platform, store, found.name, found.size);
    platform.terminal.Present(platform.console);
    WriteCurrentRecord(list);
    ++list.ListCount;
  }
  SeekRecordNumber(list, 0);
}

// --- The new-mail index -------------------------------------------------------

void LoadCnmIndex(Platform& platform, Store& store, std::string_view indexFile) {
  store.CnmIndexTable.clear();
  std::optional<File> file = TryOpenFile(platform.files, indexFile, OpenMode::kRead);
  if (!file) return;
  const std::int64_t count = file->Size() / static_cast<std::int64_t>(kCnmRecordSize);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * kCnmRecordSize);
  const std::size_t got = file->ReadSome(bytes.data(), bytes.size());
  file->Close();
  store.CnmIndexTable.reserve(got / kCnmRecordSize);
  for (std::size_t at = 0; at + kCnmRecordSize <= got; at += kCnmRecordSize) {
    store.CnmIndexTable.push_back(DecodeCnmEntry(bytes.data() + at));
  }
}

// Every listed file keeps its entry, not only the first 200: a reader that
// takes only the first 200 records still reads such a file.
void WriteCnmIndex(Platform& platform, Store& store, std::string_view indexFile) {
  if (store.shown.CurrentKind != kind::kNewMail) return;
  Console& console = platform.console;
  GotoXY(console, 1, 1);
  // The list is read before the old index is overwritten, so that a list
  // that cannot be read leaves the old index in place.
  std::vector<CnmIndexEntry> entries;
  if (store.list.ListCount > 0) entries = EntriesOfList(store.list);

  std::optional<File> file = TryOpenFile(platform.files, indexFile, OpenMode::kCreate);
  if (!file) return;
  WriteText(console, "Writting CNM-index ");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(entries.size() * kCnmRecordSize);
  for (const CnmIndexEntry& entry : entries) {
    const CnmRecordBytes record = EncodeCnmEntry(entry);
    bytes.insert(bytes.end(), record.begin(), record.end());
    WriteText(console, "#");
  }
  if (!bytes.empty()) file->Write(bytes.data(), bytes.size());
  file->Close();
  platform.terminal.Present(console);
  store.CnmIndexTable = std::move(entries);
}

}  // namespace tarnwick
