#include "maintenance/folder_rewrite.h"

#include <cerrno>
#include <cstring>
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
struct ScanDiffers {};

// The index made afresh from the file. A stop half-way leaves at most the
// first records of the fresh build, from whose end the next opening goes on.
void ReindexFromFile(Platform& platform, Store& store, const std::vector<IndexRecord>& old) {
  const ShownList& shown = store.shown;
  StatusCarry carry{std::span<const IndexRecord>(old)};
  std::vector<char> bytes;
  ScanFolderFile(platform, shown.CurrentPath.view(), shown.CurrentKind, kScanToEnd,
                 [&](const IndexRecord& scanned) {
    IndexRecord record = scanned;
    carry.Apply(record);
    AppendRecordBytes(bytes, record);
  });
  File index = OpenFile(platform.files, shown.IndexPath.view(), OpenMode::kReadWrite);
  index.Seek(0);
  index.Truncate();
  index.Write(bytes.data(), bytes.size());
  index.Sync();
}

}  // namespace

RewriteTarget RewriteTargetOf(int kind) {
  return kind == kind::kMailbox || kind == kind::kMailbox2 ? RewriteTarget::kMailbox
                                                           : RewriteTarget::kFolder;
}

bool ReadyToRewrite(Platform& platform, KeyState& key, const SafeRewrite& rewrite) {
  if (!rewrite.IsLocked()) {
    ShowRewriteProblem(platform, key, "The folder is locked by another program!");
    return false;
  }
  if (rewrite.ReadOnlyError() != 0) {
    ShowRewriteProblem(platform, key,
                       std::string("The folder cannot be written: ") +
                           std::strerror(rewrite.ReadOnlyError()));
    return false;
  }
  return true;
}

bool ListStillMatchesFile(Platform& platform, KeyState& key, Store& store,
                          const std::vector<IndexRecord>& records) {
  std::size_t next = 0;
  bool matches = true;
  try {
    const std::int64_t indexedEnd = records.empty() ? 0 : EndOf(records.back());
    ScanFolderFile(platform, store.shown.CurrentPath.view(), store.shown.CurrentKind, indexedEnd,
                   [&](const IndexRecord& scanned) {
      if (next >= records.size() || !SameMessage(scanned, records[next])) throw ScanDiffers{};
      ++next;
    });
  } catch (const ScanDiffers&) {
    matches = false;
  }
  if (matches && next == records.size()) return true;
  ReindexFromFile(platform, store, records);
  store.counters.DeletedCount = -1;
  ShowRewriteProblem(platform, key, kChangedByOthers);
  return false;
}

bool WriteIndexOfWrittenFolder(Platform& platform, SafeRewrite& rewrite, int kind,
                               const std::vector<IndexRecord>& planned) {
  const std::string written = rewrite.WrittenFolderPath();
  std::vector<char> bytes;
  std::size_t next = 0;
  bool agrees = true;
  ScanFolderFile(platform, written, kind, kScanToEnd, [&](const IndexRecord& scanned) {
    IndexRecord record = scanned;
    if (next < planned.size()) {
      const IndexRecord& meant = planned[next++];
      if (!SameMessage(scanned, meant)) agrees = false;
      record.status = meant.status;
      record.selected = meant.selected;
      record.deleted = meant.deleted;
      record.mark = meant.mark;
    }
    AppendRecordBytes(bytes, record);
  });
  if (!agrees || next != planned.size()) return false;
  rewrite.index().Write(bytes.data(), bytes.size());
  return true;
}

}  // namespace tarnwick
