/*
 * Copies the messages of the shown list in the order of OrderTable into a work copy of their file,
 * then commits that copy together with a new index. The records are read before the lock is taken,
 * so ListStillMatchesFile has to confirm them against the file before their offsets are used for
 * copying. Each copied record is given its new offset, and WriteIndexOfWrittenFolder compares
 * these planned records with a scan of the copy. Every return before Commit leaves the copy
 * uncommitted.
 */
#include "maintenance/folder_sort.h"

#include <string>
#include <vector>

#include "maintenance/deletion.h"
#include "maintenance/folder_rewrite.h"
#include "maintenance/record_table.h"
#include "platform/codepage.h"
#include "platform/safe_rewrite.h"
#include "screen/boxes.h"
#include "screen/store_notices.h"
#include "store/date_order.h"

namespace tarnwick {
namespace {

// The size check of a work copy: unless the user goes on, nothing changes.
bool SizeAccepted(Platform& platform, std::int64_t size, std::int64_t expected,
                  std::string_view what) {
  if (size == expected) return true;
  MessageBox2(platform.console, Cwi("HIBA!!! Nem jó a TEMP " + std::string(what) + " file mérete"),
              "Folytassam???", colour::kRed, colour::kWhite);
  GetKey(platform);
  return IsYes(platform.key);
}

// The byte a message ends with: in a folder its 0x1A, in a mailbox the LF
// before the next "From " line. Only the file's last message can lack it;
// moved in front of another it gets one, or the two would run together.
char TerminatorOf(FolderKind kind) {
  return kind == FolderKind::kFolder ? '\x1A' : '\n';
}

// Looks at the source file, not at the copy. A record without bytes has no last byte: the seek
// would land on the byte in front of it.
bool EndsWith(File& folder, const IndexRecord& record, char terminator) {
  if (record.size <= 0) return false;
  char last = 0;
  folder.Seek(static_cast<std::int64_t>(record.offset) + record.size - 1);
  folder.ReadExact(&last, 1);
  return last == terminator;
}

}  // namespace

void SortFolderFile(Platform& platform, Store& store, const Settings& settings) {
  const ShownList& shown = store.shown;
  MessageList& list = store.list;
  if (IsDigestKind(shown.CurrentKind)) {
    ShowRewriteProblem(platform, "Cannot sort a digest!");
    return;
  }
  if (!list.DateOrderActive) {
    ScreenNotices notices(platform);
    SortListByDate(notices, store);
  }
  const std::vector<IndexRecord> records = ReadAllRecords(list);
  if (records.empty()) return;
  try {
    SafeRewrite rewrite(platform.files, shown.CurrentPath.view(), shown.IndexPath.view(),
                        settings.FOLDER_DIR.view(), RewriteTargetOf(shown.CurrentKind));
    if (!ReadyToRewrite(platform, rewrite)) return;
    File folder = OpenFile(platform.files, shown.CurrentPath.view(), OpenMode::kRead);
    if (!ListStillMatchesFile(platform, store)) return;
    const std::int64_t indexedEnd =
        static_cast<std::int64_t>(records.back().offset) + records.back().size;
    // Mail that arrived behind the last listed message: with a file of 1000 bytes and a last
    // record at 700 of size 200, 100 bytes. It is copied unsorted to the end.
    const std::int64_t appended = rewrite.FolderSize() - indexedEnd;
    const char terminator = TerminatorOf(shown.CurrentKind);

    RewriteOutput& out = rewrite.folder();
    out.CopyFrom(folder, 0, records.front().offset);
    std::vector<IndexRecord> planned;
    planned.reserve(records.size());
    std::int64_t added = 0;
    for (std::size_t p = 0; p < records.size(); ++p) {
      const std::size_t number =
          p < list.OrderTable.size() ? static_cast<std::size_t>(list.OrderTable[p]) : p;
      IndexRecord record = records[number];
      out.CopyFrom(folder, record.offset, record.size);
      // The message is already written, so its start is the new size less its own: 528 bytes after
      // a message of 400 give offset 128.
      record.offset = static_cast<std::int32_t>(out.Size() - record.size);
      const bool followed = p + 1 < records.size() || appended > 0;
      // The added byte has to count in the record's size, or SameMessage would find the scanned
      // copy different from the plan.
      if (followed && !EndsWith(folder, records[number], terminator)) {
        out.Write(&terminator, 1);
        ++record.size;
        ++record.bodySize;
        ++added;
      }
      planned.push_back(record);
    }
    out.CopyFrom(folder, indexedEnd, appended);
    folder.Close();
    // The copy holds all bytes of the old file, only in another order, plus the added terminators:
    // 1000 bytes and one terminator make 1001.
    if (!SizeAccepted(platform, out.FlushedSize(), rewrite.FolderSize() + added, "VUD")) {
      return;
    }
    std::size_t next = 0;
    // Hands out the records in the order they were written. After the last it returns false, and
    // the appended mail is then indexed as scanned.
    const auto nextPlanned = [&](IndexRecord& record) {
      if (next >= planned.size()) return false;
      record = planned[next++];
      return true;
    };
    if (!WriteIndexOfWrittenFolder(platform, rewrite, shown.CurrentKind, nextPlanned)) {
      ShowRewriteProblem(platform, kNotAsPlanned);
      return;
    }
    const std::int64_t indexSize = rewrite.index().Size();
    if (!SizeAccepted(platform, rewrite.index().FlushedSize(), indexSize, "IDX")) return;
    rewrite.Commit();
  } catch (const RewriteFailed& failure) {
    ShowRewriteProblem(platform, RewriteFailureText(failure, shown.CurrentPath.view()));
  }
}

}  // namespace tarnwick
