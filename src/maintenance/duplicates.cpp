#include "maintenance/duplicates.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "screen/boxes.h"
#include "store/header_fields.h"
#include "store/list_blocks.h"

namespace tarnwick {
namespace {

constexpr std::size_t kMessageIdLength = 80;

std::uint64_t Mix(std::uint64_t hash, std::uint64_t value) {
  hash ^= value;
  hash *= 0x9E3779B97F4A7C15ULL;
  return hash ^ (hash >> 29);
}

// Eight bytes at a time: the hash only sorts records into runs, which the
// full comparison then checks.
std::uint64_t Mix(std::uint64_t hash, std::string_view text) {
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    hash = Mix(hash, word);
  }
  std::uint64_t tail = text.size();
  for (; at < text.size(); ++at) tail = (tail << 8) | static_cast<std::uint8_t>(text[at]);
  return Mix(hash, tail);
}

// A record's hash and its number in one word, the number in place of the
// hash's low bits: sorted, the records of equal hash lie side by side in
// ascending record number. The bits given up only let a few more records
// be compared in full.
using HashedRecord = std::uint64_t;

int NumberBits(std::size_t count) {
  return std::max(1, static_cast<int>(std::bit_width(count)));
}

HashedRecord Hashed(std::uint64_t hash, std::size_t number, int numberBits) {
  return (hash >> numberBits << numberBits) | number;
}

// The hash of everything a record is compared by: equal records have equal
// hashes, so only records of equal hash need comparing.
std::uint64_t HashOf(const IndexRecord& r, std::int32_t key, bool compareBodySize) {
  const std::uint64_t word = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key)) << 32) |
                             static_cast<std::uint32_t>(r.checksum);
  std::uint64_t hash = Mix(0xcbf29ce484222325ULL, word);
  if (compareBodySize) hash = Mix(hash, static_cast<std::uint64_t>(r.bodySize));
  return Mix(Mix(Mix(hash, r.from.view()), r.to.view()), r.subject.view());
}

bool Same(const IndexRecord& a, std::int32_t keyA, const IndexRecord& b, std::int32_t keyB,
          bool compareBodySize) {
  return keyA == keyB && a.checksum == b.checksum &&
         (!compareBodySize || a.bodySize == b.bodySize) && a.from.view() == b.from.view() &&
         a.to.view() == b.to.view() && a.subject.view() == b.subject.view();
}

// For each record, the number of the run of records that share its hash,
// or -1 when it shares it with none; only records in a run can repeat one.
std::vector<std::int32_t> RunsOfEqualHash(std::vector<HashedRecord>& byHash, std::size_t count,
                                          std::int32_t& runs) {
  const int bits = NumberBits(count);
  const HashedRecord numberMask = (HashedRecord{1} << bits) - 1;
  std::sort(byHash.begin(), byHash.end());
  std::vector<std::int32_t> runOf(count, -1);
  runs = 0;
  for (std::size_t run = 0; run < byHash.size();) {
    std::size_t end = run + 1;
    while (end < byHash.size() && (byHash[end] >> bits) == (byHash[run] >> bits)) ++end;
    if (end - run > 1) {
      for (std::size_t k = run; k < end; ++k) runOf[byHash[k] & numberMask] = runs;
      ++runs;
    }
    run = end;
  }
  return runOf;
}

// The first record of each group of equal ones met so far, per run. Fed the
// records of the runs in ascending record number, it tells which repeat an
// earlier one: within a group the lowest record number stays unselected.
class GroupFirsts {
 public:
  explicit GroupFirsts(std::int32_t runs) : firsts_(static_cast<std::size_t>(runs)) {}

  bool Repeats(std::int32_t run, const IndexRecord& record, std::int32_t key,
               bool compareBodySize) {
    std::vector<std::pair<IndexRecord, std::int32_t>>& firsts =
        firsts_[static_cast<std::size_t>(run)];
    for (const auto& [first, firstKey] : firsts) {
      if (Same(first, firstKey, record, key, compareBodySize)) return true;
    }
    firsts.emplace_back(record, key);
    return false;
  }

 private:
  std::vector<std::vector<std::pair<IndexRecord, std::int32_t>>> firsts_;
};

void ShowNote(Platform& platform, std::string_view text) {
  MessageBox(platform.console, text, colour::kCyan, colour::kWhite);
  platform.terminal.Present(platform.console);
}

// --- The two passes of the command -------------------------------------------

// How the records of a list are compared. In the checksum variant the key
// is the body checksum itself, perhaps computed here, and stands in for the
// record's own in the comparison.
struct Variant {
  bool byChecksum = false;
};

// The first pass: each record's key into KeyTable (keyOf returns it), and the
// hash of every record not marked deleted.
template <typename KeyOf>
std::vector<HashedRecord> HashRecords(Store& store, Variant variant,
                                      std::vector<std::uint8_t>& bytes, KeyOf keyOf) {
  MessageList& list = store.list;
  std::vector<std::int32_t>& keys = list.KeyTable;
  keys.assign(static_cast<std::size_t>(std::max<std::int32_t>(list.ListCount, 0)), 0);
  std::vector<HashedRecord> byHash;
  byHash.reserve(keys.size());
  ForEachRecordBlock(list, bytes, [&](std::size_t first, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      IndexRecord record = RecordIn(bytes, i);
      const std::size_t number = first + i;
      keys[number] = keyOf(record);
      if (record.deleted) continue;
      if (variant.byChecksum) record.checksum = keys[number];
      byHash.push_back(Hashed(HashOf(record, keys[number], variant.byChecksum), number,
                              NumberBits(keys.size())));
    }
  });
  return byHash;
}

// The second pass: the records of the runs compared in record order, the
// repeats selected in the counters and on disk, where only their flags change.
// One already selected is not counted twice.
void SelectRepeats(Store& store, Variant variant, std::vector<std::uint8_t>& bytes,
                   std::vector<HashedRecord>& byHash) {
  MessageList& list = store.list;
  ListCounters& counters = store.counters;
  const std::vector<std::int32_t>& keys = list.KeyTable;
  std::int32_t runs = 0;
  const std::vector<std::int32_t> runOf = RunsOfEqualHash(byHash, keys.size(), runs);
  byHash = {};
  GroupFirsts firsts(runs);
  const std::size_t flag = kSelectedFlagOffset;
  std::vector<std::size_t> changed;
  ForEachRecordBlock(list, bytes, [&](std::size_t first, std::size_t n) {
    changed.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t number = first + i;
      if (runOf[number] < 0) continue;
      IndexRecord record = RecordIn(bytes, i);
      if (variant.byChecksum) record.checksum = keys[number];
      if (!firsts.Repeats(runOf[number], record, keys[number], variant.byChecksum)) continue;
      if (record.selected) continue;
      ++counters.SelectedCount;
      counters.SelectedSize += record.size;
      counters.SelectedBodySize += record.bodySize;
      bytes[i * kIndexRecordSize + flag] = 1;
      changed.push_back(i);
    }
    WriteFlagBytes(list, first, bytes, changed, flag);
  });
}

// The checksum of the body lines of a message in its own file, as index
// building computes it. The new-mail list carries none (its records say 0),
// and compared by a checksum of 0 every two messages of one sender, subject
// and size would count as copies, whatever their bodies say.
std::int32_t BodyChecksumOfFile(Platform& platform, Store& store, const IndexRecord& record) {
  Result<File> file = TryOpenFile(
      platform.files, store.shown.CurrentPath.str() + record.fileName.str(), OpenMode::kRead);
  if (!file) return record.checksum;
  FolderReader& reader = store.reader;
  const std::int64_t size = file->Size();
  StartReader(reader, std::move(*file), store.shown.CurrentKind, 0, size);
  do {
    ReadFolderLine(reader);
  } while (!reader.CurrentLine.empty() && !reader.AtMessageEnd);
  std::int32_t checksum = 0;
  while (!reader.AtMessageEnd) {
    ReadFolderLine(reader);
    UpdateChecksum(checksum, reader.CurrentLine);
  }
  reader.file.Close();
  return checksum;
}

// The checksum of the message's Message-ID value (from column 12 of its
// line, with the blank before it), or nothing when its header has none.
std::optional<std::int32_t> MessageIdKey(FolderReader& reader, const IndexRecord& record) {
  reader.file.Seek(record.offset);
  reader.bufferBase = record.offset;
  reader.ReadLimit = static_cast<std::int64_t>(record.offset) + record.size;
  FillReadBuffer(reader);
  reader.AtFileEnd = false;
  reader.AtMessageEnd = false;
  for (;;) {
    ReadFolderLine(reader);
    const std::string& line = reader.CurrentLine;
    if (line.size() >= 11 && UpperCopy(line.substr(0, 11)) == "MESSAGE-ID:") {
      const std::string_view id = std::string_view(line).substr(11, kMessageIdLength);
      if (id.empty()) return std::nullopt;
      std::int32_t key = 0;
      UpdateChecksum(key, id);
      return key;
    }
    if (line.empty() || reader.AtMessageEnd) return std::nullopt;
  }
}

}  // namespace

std::vector<std::int32_t> FindDuplicates(const std::vector<IndexRecord>& records,
                                         const std::vector<std::int32_t>& keys,
                                         bool compareBodySize) {
  std::vector<HashedRecord> byHash;
  byHash.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!records[i].deleted) {
      byHash.push_back(
          Hashed(HashOf(records[i], keys[i], compareBodySize), i, NumberBits(records.size())));
    }
  }
  std::int32_t runs = 0;
  const std::vector<std::int32_t> runOf = RunsOfEqualHash(byHash, records.size(), runs);
  GroupFirsts firsts(runs);
  std::vector<std::int32_t> duplicates;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (runOf[i] >= 0 && firsts.Repeats(runOf[i], records[i], keys[i], compareBodySize)) {
      duplicates.push_back(static_cast<std::int32_t>(i));
    }
  }
  return duplicates;
}

void SelectDuplicates(Platform& platform, Store& store) {
  if (!store.shown.IsFolderList) {
    SelectDuplicatesByChecksum(platform, store);
    return;
  }
  ShowNote(platform, "Reading MsgID table...");
  std::vector<std::uint8_t> bytes;
  std::vector<HashedRecord> byHash;
  if (store.list.ListCount > 0) {
    FolderReader& reader = store.reader;
    StartReader(reader, OpenFile(platform.files, store.shown.CurrentPath.view(), OpenMode::kRead),
                store.shown.CurrentKind, 0, 0);
    byHash = HashRecords(store, Variant{false}, bytes, [&](const IndexRecord& record) {
      return MessageIdKey(reader, record).value_or(record.checksum);
    });
    reader.file.Close();
  } else {
    store.list.KeyTable.clear();
  }
  ShowNote(platform, "Selecting duplicate messages...");
  SelectRepeats(store, Variant{false}, bytes, byHash);
}

// In the directory kinds a record whose checksum is 0 is compared by the
// checksum of its file's body, which stays out of the list file.
void SelectDuplicatesByChecksum(Platform& platform, Store& store) {
  ShowNote(platform, "Reading CRC table...");
  std::vector<std::uint8_t> bytes;
  std::vector<HashedRecord> byHash =
      HashRecords(store, Variant{true}, bytes, [&](const IndexRecord& record) {
        if (record.checksum == 0 && !record.deleted && !store.shown.IsFolderList) {
          return BodyChecksumOfFile(platform, store, record);
        }
        return record.checksum;
      });
  ShowNote(platform, "Selecting duplicate messages...");
  SelectRepeats(store, Variant{true}, bytes, byHash);
}

}  // namespace tarnwick
