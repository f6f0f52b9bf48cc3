#include "maintenance/folder_rewrite.h"

#include <exception>
#include <string>

#include "maintenance/deletion.h"
#include "maintenance/record_table.h"
#include "platform/runtime_error.h"
#include "store/index_builder.h"

namespace tarnwick {
namespace {

constexpr std::string_view kChangedByOthers = "The folder was changed by another program!";

std::int64_t EndOf(const IndexRecord& record) {
  return static_cast<std::int64_t>(record.offset) + record.size;
}

bool SameMessage(const IndexRecord& a, const IndexRecord& b) {
  return a.offset == b.offset && a.size == b.size && a.checksum == b.checksum;
}

// Stops a scan at the first record that differs.
struct ScanDiffers : std::exception {
  const char* what() const noexcept override { return "the folder differs from its list"; }
};

// Index records written to a file in writes of about this many bytes.
constexpr std::size_t kIndexWriteBytes = std::size_t{1} << 20;

// The read and replied flags of the list's records: only the records that
// have one are kept.
StatusCarry FlagsOfList(MessageList& list) {
  StatusCarry carry;
  ListRecordReader reader(list);
  IndexRecord record;
  while (reader.Next(record)) carry.Keep(record);
  return carry;
}

// The index rebuilt from the file. It is cut to nothing first and
// written as the file is scanned: a stop half-way leaves the first records
// of the fresh build, from whose end the next opening goes on (the flags of
// the messages behind them are lost then).
void ReindexFromFile(Platform& platform, Store& store) {
  const ShownList& shown = store.shown;
  StatusCarry carry = FlagsOfList(store.list);
  File index = OpenFile(platform.files, shown.IndexPath.view(), OpenMode::kReadWrite);
  index.Seek(0);
  index.Truncate();
  std::vector<char> bytes;
  ScanFolderFile(platform, shown.CurrentPath.view(), shown.CurrentKind, kScanToEnd,
                 [&](const IndexRecord& scanned) {
                   IndexRecord record = scanned;
                   carry.Apply(record);
                   AppendRecordBytes(bytes, record);
                   if (bytes.size() >= kIndexWriteBytes) {
                     index.Write(bytes.data(), bytes.size());
                     bytes.clear();
                   }
                 });
  index.Write(bytes.data(), bytes.size());
  index.Sync();
}

}  // namespace

RewriteTarget RewriteTargetOf(FolderKind kind) {
  return kind == FolderKind::kMailbox || kind == FolderKind::kMailbox2 ? RewriteTarget::kMailbox
                                                                       : RewriteTarget::kFolder;
}

bool ReadyToRewrite(Platform& platform, const SafeRewrite& rewrite) {
  if (!rewrite.IsLocked()) {
    ShowRewriteProblem(platform, "The folder is locked by another program!");
    return false;
  }
  if (!rewrite.Writable().ok()) {
    ShowRewriteProblem(platform, "The folder cannot be written: " + rewrite.Writable().reason);
    return false;
  }
  return true;
}

bool ListStillMatchesFile(Platform& platform, Store& store) {
  MessageList& list = store.list;
  bool matches = true;
  try {
    const std::int64_t indexedEnd = list.ListCount > 0 ? EndOf(LastRecordOf(list)) : 0;
    ListRecordReader reader(list);
    IndexRecord listed;
    ScanFolderFile(platform, store.shown.CurrentPath.view(), store.shown.CurrentKind, indexedEnd,
                   [&](const IndexRecord& scanned) {
                     if (!reader.Next(listed) || !SameMessage(scanned, listed)) throw ScanDiffers{};
                   });
    // The file ends before the list does.
    matches = !reader.Next(listed);
  } catch (const ScanDiffers&) {
    matches = false;
  }
  if (matches) return true;
  ReindexFromFile(platform, store);
  store.counters.DeletedCount = -1;
  ShowRewriteProblem(platform, kChangedByOthers);
  return false;
}

bool WriteIndexOfWrittenFolder(Platform& platform, SafeRewrite& rewrite, FolderKind kind,
                               const PlannedRecords& planned) {
  const std::string written = rewrite.WrittenFolderPath();
  RewriteOutput& index = rewrite.index();
  bool morePlanned = true;
  IndexRecord meant;
  try {
    ScanFolderFile(platform, written, kind, kScanToEnd, [&](const IndexRecord& scanned) {
      IndexRecord record = scanned;
      morePlanned = morePlanned && planned(meant);
      if (morePlanned) {
        if (!SameMessage(scanned, meant)) throw ScanDiffers{};
        record.status = meant.status;
        record.selected = meant.selected;
        record.deleted = meant.deleted;
        record.mark = meant.mark;
      }
      const RecordBytes bytes = EncodeIndexRecord(record);
      index.Write(bytes.data(), bytes.size());
    });
  } catch (const ScanDiffers&) {
    return false;
  }
  // Every planned message is in the written file.
  return !(morePlanned && planned(meant));
}

}  // namespace tarnwick
