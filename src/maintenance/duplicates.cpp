#include "maintenance/duplicates.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "maintenance/record_table.h"
#include "screen/boxes.h"
#include "store/header_fields.h"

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

struct Criterion {
  const std::vector<IndexRecord>& records;
  const std::vector<std::int32_t>& keys;
  bool compareBodySize;

  std::uint64_t Hash(std::size_t i) const {
    const IndexRecord& r = records[i];
    const auto word = [](std::int32_t a, std::int32_t b) {
      return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
             static_cast<std::uint32_t>(b);
    };
    std::uint64_t hash = Mix(0xcbf29ce484222325ULL, word(keys[i], r.checksum));
    if (compareBodySize) hash = Mix(hash, static_cast<std::uint64_t>(r.bodySize));
    return Mix(Mix(Mix(hash, r.from.view()), r.to.view()), r.subject.view());
  }
  bool Same(std::size_t i, std::size_t j) const {
    const IndexRecord& a = records[i];
    const IndexRecord& b = records[j];
    return keys[i] == keys[j] && a.checksum == b.checksum &&
           (!compareBodySize || a.bodySize == b.bodySize) && a.from.view() == b.from.view() &&
           a.to.view() == b.to.view() && a.subject.view() == b.subject.view();
  }
};

void ShowNote(Platform& platform, std::string_view text) {
  MessageBox(platform.console, text, colour::kCyan, colour::kWhite);
  platform.terminal.Present(platform.console);
}

// Selects the duplicates on disk and in the counters; one already selected
// is not counted twice. The records go back to ListFile a few neighbours
// at a time, in one write each, since a large list can have a great many
// duplicates.
void SelectRecords(Store& store, std::vector<IndexRecord>& records,
                   const std::vector<std::int32_t>& duplicates) {
  constexpr std::size_t kWindow = 16;
  MessageList& list = store.list;
  ListCounters& counters = store.counters;
  std::vector<char> bytes;
  for (std::size_t k = 0; k < duplicates.size();) {
    const std::size_t window = static_cast<std::size_t>(duplicates[k]) / kWindow;
    for (; k < duplicates.size() && static_cast<std::size_t>(duplicates[k]) / kWindow == window;
         ++k) {
      IndexRecord& record = records[static_cast<std::size_t>(duplicates[k])];
      if (!record.selected) {
        ++counters.SelectedCount;
        counters.SelectedSize += record.size;
        counters.SelectedBodySize += record.bodySize;
      }
      record.selected = 1;
    }
    const std::size_t first = window * kWindow;
    const std::size_t end = std::min(first + kWindow, records.size());
    bytes.clear();
    for (std::size_t i = first; i < end; ++i) AppendRecordBytes(bytes, records[i]);
    SeekRecordNumber(list, static_cast<std::int32_t>(first));
    list.ListFile.Write(bytes.data(), bytes.size());
  }
}

void SelectByKeys(Platform& platform, Store& store, std::vector<IndexRecord>& records,
                  bool compareBodySize) {
  ShowNote(platform, "Selecting duplicate messages...");
  SelectRecords(store, records, FindDuplicates(records, store.list.KeyTable, compareBodySize));
}

// The checksum of the body lines of a message in its own file, as index
// building folds it. The new-mail list carries none (its records say 0),
// and compared by a checksum of 0 every two messages of one sender, subject
// and size would count as copies, whatever their bodies say.
std::int32_t BodyChecksumOfFile(Platform& platform, Store& store, const IndexRecord& record) {
  std::optional<File> file = TryOpenFile(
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
  const Criterion criterion{records, keys, compareBodySize};
  // Records of equal hash lie side by side, in record order; within such a
  // run the first record of each group of equal ones stays unselected and
  // every later one of the group repeats it.
  std::vector<std::pair<std::uint64_t, std::int32_t>> byHash;
  byHash.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!records[i].deleted) byHash.emplace_back(criterion.Hash(i), static_cast<std::int32_t>(i));
  }
  std::sort(byHash.begin(), byHash.end());
  std::vector<std::int32_t> duplicates;
  std::vector<std::size_t> firsts;
  for (std::size_t run = 0; run < byHash.size();) {
    std::size_t end = run;
    while (end < byHash.size() && byHash[end].first == byHash[run].first) ++end;
    firsts.clear();
    for (std::size_t k = run; k < end; ++k) {
      const auto i = static_cast<std::size_t>(byHash[k].second);
      const bool repeats = std::any_of(firsts.begin(), firsts.end(),
                                       [&](std::size_t j) { return criterion.Same(i, j); });
      if (repeats) {
        duplicates.push_back(byHash[k].second);
      } else {
        firsts.push_back(i);
      }
    }
    run = end;
  }
  std::sort(duplicates.begin(), duplicates.end());
  return duplicates;
}

void SelectDuplicates(Platform& platform, Store& store) {
  if (!store.shown.IsFolderList) {
    SelectDuplicatesByChecksum(platform, store);
    return;
  }
  ShowNote(platform, "Reading MsgID table...");
  std::vector<IndexRecord> records = ReadAllRecords(store.list);
  std::vector<std::int32_t>& keys = store.list.KeyTable;
  keys.assign(records.size(), 0);
  if (!records.empty()) {
    FolderReader& reader = store.reader;
    StartReader(reader, OpenFile(platform.files, store.shown.CurrentPath.view(), OpenMode::kRead),
                store.shown.CurrentKind, 0, 0);
    for (std::size_t i = 0; i < records.size(); ++i) {
      keys[i] = MessageIdKey(reader, records[i]).value_or(records[i].checksum);
    }
    reader.file.Close();
  }
  SelectByKeys(platform, store, records, false);
}

void SelectDuplicatesByChecksum(Platform& platform, Store& store) {
  ShowNote(platform, "Reading CRC table...");
  std::vector<IndexRecord> records = ReadAllRecords(store.list);
  std::vector<std::int32_t>& keys = store.list.KeyTable;
  keys.resize(records.size());
  // Records compared by a checksum computed here get their own back
  // before they are written.
  std::vector<std::size_t> computed;
  for (std::size_t i = 0; i < records.size(); ++i) {
    IndexRecord& record = records[i];
    if (record.checksum == 0 && !record.deleted && !store.shown.IsFolderList) {
      record.checksum = BodyChecksumOfFile(platform, store, record);
      if (record.checksum != 0) computed.push_back(i);
    }
    keys[i] = record.checksum;
  }
  ShowNote(platform, "Selecting duplicate messages...");
  const std::vector<std::int32_t> duplicates = FindDuplicates(records, keys, true);
  for (const std::size_t i : computed) records[i].checksum = 0;
  SelectRecords(store, records, duplicates);
}

}  // namespace tarnwick
