#include "store/newmail.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/cores.h"
#include "platform/files.h"
#include "store/header_fields.h"
#include "store/index_builder.h"
#include "store/index_scan.h"
#include "store/list_blocks.h"

namespace tarnwick {
namespace {

// --- The new-mail index file --------------------------------------------------
//
// A plain sequence of 14-byte records: the name as a length byte and 8
// characters, the size as int32 little-endian, and the flags byte. The first
// 8 characters of a name tell the file apart only for 8.3 names; the entries
// of longer names ("MAIL0001A.CNM" and "MAIL0001B.CNM" share "MAIL0001") go
// whole into a second file beside it, the long-name file, of 21-byte records:
// the name as a length byte and 15 characters, then size and flags as above.
// A reader that knows only the first file finds no entry for such a file and
// shows it as new, which never attaches one file's flags to another.

constexpr std::size_t kCnmRecordSize = 14;
constexpr std::size_t kCnmNameCapacity = 8;
constexpr std::size_t kLongNameCapacity = decltype(CnmIndexEntry::name)::capacity;
constexpr std::string_view kCnmExtension = "CNM";
constexpr std::uint8_t kStatusBits = 0x3F;
constexpr std::uint8_t kMarkFlag = 0x40;
constexpr std::uint8_t kSelectedFlag = 0x80;

// The first 8 characters stand for the whole name when it is at most 8 long,
// or when at most 8 characters come before the extension "CNM": then no other
// new-mail file can begin with the same 8.
bool FitsCnmRecord(std::string_view name) {
  if (name.size() <= kCnmNameCapacity) return true;
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot <= kCnmNameCapacity &&
         name.substr(dot + 1) == kCnmExtension;
}

// The name under which a file's entry is kept.
std::string_view CnmKeyOf(std::string_view name) {
  return FitsCnmRecord(name) ? name.substr(0, kCnmNameCapacity) : name;
}

// The long-name file beside the index: its extension replaced by ".LFN", or
// ".LFN" appended to a name without one.
std::string LongNameFileOf(std::string_view indexFile) {
  if (indexFile.size() >= 4 && indexFile[indexFile.size() - 4] == '.') {
    return std::string(indexFile.substr(0, indexFile.size() - 4)) + ".LFN";
  }
  return std::string(indexFile) + ".LFN";
}

void EncodeInt32(std::uint8_t* bytes, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t DecodeInt32(const std::uint8_t* bytes) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return static_cast<std::int32_t>(bits);
}

// One record of either file: a name of the given capacity, size and flags.
void AppendCnmRecord(std::vector<std::uint8_t>& out, const CnmIndexEntry& entry,
                     std::size_t nameCapacity) {
  const std::size_t at = out.size();
  out.resize(at + 1 + nameCapacity + 5, 0);
  std::uint8_t* bytes = out.data() + at;
  const std::string_view name = entry.name.view().substr(0, nameCapacity);
  bytes[0] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), bytes + 1);
  EncodeInt32(bytes + 1 + nameCapacity, entry.size);
  bytes[1 + nameCapacity + 4] = entry.flags;
}

// A length byte beyond the capacity (a damaged entry) is cut to it.
CnmIndexEntry DecodeCnmRecord(const std::uint8_t* bytes, std::size_t nameCapacity) {
  CnmIndexEntry entry;
  const std::size_t length = std::min<std::size_t>(bytes[0], nameCapacity);
  entry.name.assign(std::string_view(reinterpret_cast<const char*>(bytes + 1), length));
  entry.size = DecodeInt32(bytes + 1 + nameCapacity);
  entry.flags = bytes[1 + nameCapacity + 4];
  return entry;
}

// Appends the whole records of a file to the table; a missing file adds none.
void LoadCnmRecords(Platform& platform, std::string_view path, std::size_t nameCapacity,
                    std::vector<CnmIndexEntry>& table) {
  Result<File> file = TryOpenFile(platform.files, path, OpenMode::kRead);
  if (!file) return;
  const std::size_t recordSize = 1 + nameCapacity + 5;
  const std::int64_t count = file->Size() / static_cast<std::int64_t>(recordSize);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * recordSize);
  const std::size_t got = file->ReadSome(bytes.data(), bytes.size());
  file->Close();
  table.reserve(table.size() + got / recordSize);
  for (std::size_t at = 0; at + recordSize <= got; at += recordSize) {
    table.push_back(DecodeCnmRecord(bytes.data() + at, nameCapacity));
  }
}

CnmIndexEntry EntryOfRecord(const IndexRecord& record) {
  CnmIndexEntry entry;
  entry.name = CnmKeyOf(record.fileName.view());
  entry.size = record.size;
  entry.flags = record.status;
  if (record.selected == 1) entry.flags |= kSelectedFlag;
  if (record.mark == '*') entry.flags |= kMarkFlag;
  return entry;
}

// The entries of the table by name and size, for a directory of many files.
// The first of equal entries is the one found, as in a scan of the table.
struct CnmKey {
  std::string_view name;
  std::int32_t size = 0;
  bool operator==(const CnmKey&) const = default;
};

struct CnmKeyHash {
  std::size_t operator()(const CnmKey& key) const {
    return std::hash<std::string_view>()(key.name) ^
           (static_cast<std::size_t>(static_cast<std::uint32_t>(key.size)) * 0x9E3779B97F4A7C15ull);
  }
};

using CnmLookup = std::unordered_map<CnmKey, const CnmIndexEntry*, CnmKeyHash>;

CnmLookup MakeCnmLookup(const std::vector<CnmIndexEntry>& table) {
  CnmLookup lookup;
  lookup.reserve(table.size());
  for (const CnmIndexEntry& entry : table)
    lookup.emplace(CnmKey{entry.name.view(), entry.size}, &entry);
  return lookup;
}

// The entry of a new-mail file: the first one with the file's key and size.
const CnmIndexEntry* FindCnmEntry(const CnmLookup& lookup, std::string_view name,
                                  std::int32_t size) {
  const auto found = lookup.find(CnmKey{CnmKeyOf(name), size});
  return found == lookup.end() ? nullptr : found->second;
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

// Writes the entries of long names into the long-name file, or erases it
// when there are none. A long-name file that cannot be written is erased, so
// that its old flags do not come back: those files then show as new.
void WriteLongNameFile(Platform& platform, std::string_view indexFile,
                       const std::vector<std::uint8_t>& records) {
  const std::string path = LongNameFileOf(indexFile);
  if (records.empty()) {
    EraseFile(platform.files, path);
    return;
  }
  Result<File> file = TryOpenFile(platform.files, path, OpenMode::kCreate);
  if (!file) {
    EraseFile(platform.files, path);
    return;
  }
  file->Write(records.data(), records.size());
  file->Close();
}

// --- Message files ------------------------------------------------------------

std::int32_t ClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::int32_t>::max()));
}

// The lines of a message file are read as DOS text (TextReader): a line ends
// at LF, CR or CR LF, whichever the file has; 0x1A ends the file; at most
// 255 characters of a line are kept and the rest is skipped. Each line is
// counted with the bytes it takes in the file.

// Reads lines up to and including the empty line that ends a block (or to
// the end of the file) and returns the bytes they take in the file.
std::int64_t SkipEnvelope(TextReader& text) {
  std::int64_t bytes = 0;
  std::string line;
  while (!text.AtEnd()) {
    text.ReadLine(line, kMaxText);
    bytes += static_cast<std::int64_t>(text.LastLineBytes());
    if (line.empty()) break;
  }
  return bytes;
}

// Parses the header block into the record, as SkipEnvelope counts its bytes.
// A message file that has its date only in its Date line is dated by it.
// The charsets opened for one file serve the next ones too.
std::int64_t ReadHeaderBlock(TextReader& text, IndexRecord& record, CharsetConverter& charsets) {
  HeaderParse parse;
  parse.charsets = std::move(charsets);
  std::int64_t bytes = 0;
  std::string line;
  while (!text.AtEnd()) {
    text.ReadLine(line, kMaxText);
    bytes += static_cast<std::int64_t>(text.LastLineBytes());
    if (line.empty()) break;
    // A cut line is passed on as the 255 characters it keeps. Its rest is not
    // read, so the next line is not taken for that rest, as the pieces of a
    // long line in a folder are.
    ParseHeaderLine(line, record, parse);
    if (text.LastLineCut()) parse.lastLineLength = 0;
  }
  FinishHeader(record, parse);
  if (record.dateKey == 0) record.dateKey = ParseDateKey(record.dateText);
  charsets = std::move(parse.charsets);
  return bytes;
}

bool HasEnvelope(FolderKind currentKind) {
  return currentKind == FolderKind::kOutbox || currentKind == FolderKind::kMessageDir;
}

// A name that does not fit the record's fileName could not be opened again
// from the list, so such a file is left out of it.
bool FitsFileName(std::string_view name) {
  return name.size() <= decltype(IndexRecord::fileName)::capacity;
}

// Only the envelope and the header of a message file are read; most fit in
// the first read.
constexpr std::size_t kHeaderReadSize = 16 * 1024;

// A message file's record, read apart from the screen and the store, as the
// threads of a large list read them.
struct FileRecord {
  IndexRecord record;
  bool flagged = false;  // the flags came from the new-mail index
};

FileRecord ReadFileRecord(File file, std::string_view name, std::int64_t size, FolderKind kind,
                          const CnmLookup& lookup, CharsetConverter& charsets) {
  TextReader text(std::move(file), kHeaderReadSize);
  FileRecord read;
  IndexRecord& record = read.record;
  ClearIndexRecord(record);
  record.fileName = name;
  // A message in its own file has no offset.
  record.offset = 0;

  if (kind == FolderKind::kNewMail) {
    if (const CnmIndexEntry* entry = FindCnmEntry(lookup, name, ClampToInt32(size))) {
      read.flagged = true;
      ApplyCnmFlags(*entry, record);
    }
  }

  std::int64_t headerBytes = 0;
  if (HasEnvelope(kind)) headerBytes += SkipEnvelope(text);
  headerBytes += ReadHeaderBlock(text, record, charsets);

  // The size is the directory's, from the moment the list was read, as the
  // flags were found by it.
  record.size = ClampToInt32(size);
  record.bodySize = ClampToInt32(size - headerBytes);
  text.file().Close();
  return read;
}

// The record of the message file, opened as given, reporting its path
// before it is read and, once read, whether the new-mail index knew it.
IndexRecord ReadMessageFile(StoreNotices& notices, Store& store, File file, std::string_view name,
                            std::int64_t size, const CnmLookup& lookup,
                            CharsetConverter& charsets) {
  const std::string path = store.shown.CurrentPath.str() + std::string(name);
  notices.ReadingFile(path);
  FileRecord read =
      ReadFileRecord(std::move(file), name, size, store.shown.CurrentKind, lookup, charsets);
  notices.FileRead(read.flagged);
  return read.record;
}

// --- Large directories in parallel ---------------------------------------------
//
// The files of a large directory are read by several threads, each a
// range of them in name order, and the list is written in name order
// after them. The main thread reads the first range and reports its names.

// Fewer files than this a thread are read in one thread.
constexpr std::size_t kFilesPerThread = 512;
constexpr int kMaxListThreads = 16;

int ListThreads(std::size_t files, int threads) {
  if (threads > 0) return std::min(threads, kMaxListThreads);
  const int cores = AvailableCores();
  if (cores <= 2) return 1;
  return static_cast<int>(
      std::max<std::size_t>(1, std::min<std::size_t>({static_cast<std::size_t>(cores),
                                                      kMaxListThreads, files / kFilesPerThread})));
}

struct FileRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<FileRecord> records;
  std::exception_ptr failure;
};

// A read error in a worker thread is carried to the main thread, which
// raises it again once every thread has ended.
void ReadFileRange(FileRange& range, const Directory& directory, const std::vector<DirEntry>& files,
                   FolderKind kind, const CnmLookup& lookup) {
  try {
    CharsetConverter charsets;
    range.records.reserve(range.end - range.begin);
    for (std::size_t i = range.begin; i < range.end; ++i) {
      range.records.push_back(ReadFileRecord(OpenFileIn(directory, files[i].name), files[i].name,
                                             files[i].size, kind, lookup, charsets));
    }
  } catch (...) {
    range.failure = std::current_exception();
  }
}

}  // namespace

// --- Directory lists ----------------------------------------------------------

IndexRecord ReadNewMailFile(Platform& platform, Store& store, std::string_view name,
                            std::int64_t size) {
  File file =
      OpenFile(platform.files, store.shown.CurrentPath.str() + std::string(name), OpenMode::kRead);
  CharsetConverter charsets;
  SilentNotices silent;
  return ReadMessageFile(silent, store, std::move(file), name, size,
                         MakeCnmLookup(store.CnmIndexTable), charsets);
}

void BuildDirectoryList(Platform& platform, StoreNotices& notices, Store& store,
                        std::string_view listTempFile, int threads) {
  MessageList& list = store.list;
  CloseList(list);
  list.ListFile = OpenFile(platform.files, listTempFile, OpenMode::kCreate);
  list.ListCount = 0;
  list.DateOrderActive = false;
  list.OrderTable.clear();
  list.KeyTable.clear();

  // A directory that does not exist produces an empty list.
  const std::optional<Directory> directory =
      OpenDirectory(platform.files, store.shown.CurrentPath.view());
  if (!directory) return;
  std::vector<DirEntry> files = FindFilesIn(*directory, "*." + store.shown.DirExtension.str());
  std::erase_if(files, [](const DirEntry& found) { return !FitsFileName(found.name); });

  const CnmLookup lookup = MakeCnmLookup(store.CnmIndexTable);
  const int count = ListThreads(files.size(), threads);
  std::vector<FileRange> ranges(static_cast<std::size_t>(count));
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    ranges[k].begin = files.size() * k / ranges.size();
    ranges[k].end = files.size() * (k + 1) / ranges.size();
  }
  std::vector<std::thread> workers;
  std::size_t started = 1;
  for (; started < ranges.size(); ++started) {
    // When the system grants no more threads, the main thread reads the rest.
    try {
      workers.emplace_back(ReadFileRange, std::ref(ranges[started]), std::cref(*directory),
                           std::cref(files), store.shown.CurrentKind, std::cref(lookup));
    } catch (const std::system_error&) {
      break;
    }
  }

  RecordOutput output(list);
  CharsetConverter charsets;
  notices.ListingBegins();
  try {
    for (std::size_t i = ranges[0].begin; i < ranges[0].end; ++i) {
      const IndexRecord record =
          ReadMessageFile(notices, store, OpenFileIn(*directory, files[i].name), files[i].name,
                          files[i].size, lookup, charsets);
      PutRecord(output, record);
    }
  } catch (...) {
    for (std::thread& worker : workers) worker.join();
    throw;
  }
  for (std::size_t k = started; k < ranges.size(); ++k) {
    ReadFileRange(ranges[k], *directory, files, store.shown.CurrentKind, lookup);
  }
  for (std::thread& worker : workers) worker.join();
  for (std::size_t k = 1; k < ranges.size(); ++k) {
    if (ranges[k].failure) std::rethrow_exception(ranges[k].failure);
    for (const FileRecord& read : ranges[k].records) {
      PutRecord(output, read.record);
    }
  }
  FinishOutput(output);
  SeekRecordNumber(list, 0);
}

namespace {

// What a record of the list says of its message file.
struct ListedFile {
  std::int32_t number = 0;
  bool deleted = false;
};

std::unordered_map<std::string, ListedFile> ListedFiles(MessageList& list) {
  std::unordered_map<std::string, ListedFile> listed;
  std::vector<std::uint8_t> bytes;
  ForEachRecordBlock(list, bytes, [&](std::size_t first, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const IndexRecord record = RecordIn(bytes, i);
      listed.try_emplace(record.fileName.str(),
                         ListedFile{static_cast<std::int32_t>(first + i), record.deleted != 0});
    }
  });
  return listed;
}

}  // namespace

std::int32_t AddArrivedFiles(Platform& platform, Store& store) {
  MessageList& list = store.list;
  const std::optional<Directory> directory =
      OpenDirectory(platform.files, store.shown.CurrentPath.view());
  if (!directory) return 0;
  // Names alone: a directory of thousands of files lists several times
  // faster without a lookup of each file's size.
  std::vector<std::string> names =
      FindFileNamesIn(*directory, "*." + store.shown.DirExtension.str());
  std::erase_if(names, [](const std::string& name) { return !FitsFileName(name); });
  const std::unordered_map<std::string, ListedFile> listed = ListedFiles(list);

  const CnmLookup lookup = MakeCnmLookup(store.CnmIndexTable);
  CharsetConverter charsets;
  std::vector<std::pair<std::int32_t, IndexRecord>> renewed;
  RecordOutput output(list);
  std::int32_t taken = 0;
  for (const std::string& name : names) {
    const auto found = listed.find(name);
    const bool known = found != listed.end();
    if (known && !found->second.deleted) continue;
    Result<File> opened = TryOpenFileIn(*directory, name);
    if (!opened) continue;
    const std::int64_t size = opened->Size();
    const FileRecord read =
        ReadFileRecord(std::move(*opened), name, size, store.shown.CurrentKind, lookup, charsets);
    if (known) {
      renewed.emplace_back(found->second.number, read.record);
    } else {
      PutRecord(output, read.record);
    }
    ++taken;
  }
  FinishOutput(output);
  for (const auto& [number, record] : renewed) {
    SeekRecordNumber(list, number);
    WriteRecord(list, record);
  }
  SeekRecordNumber(list, 0);
  return taken;
}

// --- The new-mail index -------------------------------------------------------

void LoadCnmIndex(Platform& platform, Store& store, std::string_view indexFile) {
  store.CnmIndexTable.clear();
  LoadCnmRecords(platform, indexFile, kCnmNameCapacity, store.CnmIndexTable);
  // Without the index the long-name file is left over from an index that
  // was erased; its entries go with it.
  if (store.CnmIndexTable.empty() && !FileExists(platform.files, indexFile)) return;
  LoadCnmRecords(platform, LongNameFileOf(indexFile), kLongNameCapacity, store.CnmIndexTable);
}

// Every listed file keeps its entry, not only the first 200: a reader that
// takes only the first 200 records still reads such a file.
void WriteCnmIndex(Platform& platform, StoreNotices& notices, Store& store,
                   std::string_view indexFile) {
  if (store.shown.CurrentKind != FolderKind::kNewMail) return;
  notices.IndexBegins();
  // The list is read before the old index is overwritten, so that a list
  // that cannot be read leaves the old index in place.
  std::vector<CnmIndexEntry> entries;
  if (store.list.ListCount > 0) entries = EntriesOfList(store.list);

  Result<File> file = TryOpenFile(platform.files, indexFile, OpenMode::kCreate);
  if (!file) return;
  notices.IndexOpened(entries.size());
  std::vector<std::uint8_t> records;
  std::vector<std::uint8_t> longRecords;
  records.reserve(entries.size() * kCnmRecordSize);
  for (const CnmIndexEntry& entry : entries) {
    if (entry.name.size() <= kCnmNameCapacity) {
      AppendCnmRecord(records, entry, kCnmNameCapacity);
    } else {
      AppendCnmRecord(longRecords, entry, kLongNameCapacity);
    }
  }
  if (!records.empty()) file->Write(records.data(), records.size());
  file->Close();
  WriteLongNameFile(platform, indexFile, longRecords);
  notices.IndexWritten();
  store.CnmIndexTable = std::move(entries);
}

}  // namespace tarnwick
