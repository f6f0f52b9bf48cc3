#include "shell/filing.h"

#include <array>

#include "screen/boxes.h"
#include "shell/folder_picker.h"
#include "shell/list_kinds.h"
#include "store/copying.h"

namespace tarnwick {
namespace {

// A message filed into the new-mail directory becomes a message file of its
// own: the message's lines with CR LF ends, as the gateway writes them.
MessageExporter MessageAsMailFile(Program& program) {
  return [&program](TextWriter& out, const IndexRecord& record) {
    Platform& platform = program.platform;
    PrepareMessageFile(platform, program.store, record, program.WorkFile.view(),
                       program.MessageFile);
    File message = OpenFile(platform.files, program.MessageFile.view(), OpenMode::kRead);
    std::array<char, 16 * 1024> block{};
    while (const std::size_t got = message.ReadSome(block.data(), block.size())) {
      out.Write(std::string_view(block.data(), got));
    }
  };
}

// Files the record's message into the picked folder; false when nothing
// was filed. The store reports why (a missing folder, a new-mail
// file that cannot be made, a write that failed).
bool FileMessage(Program& program, IndexRecord& record) {
  const CopyTarget target{program.TargetKind, program.TargetPath.view()};
  return AppendToFolder(program.platform, program.notices, program.store, record, target,
                        MessageAsMailFile(program));
}

MessageList& List(Program& program) {
  return program.store.list;
}

// After a whole copy: the source message is marked deleted, taken off the
// selection, and in the directory kinds its file goes at once. The record
// is read again from the list, so that the attachment mark the copy may
// have set goes to the target's record only.
void MarkMoved(Program& program, std::int32_t position) {
  IndexRecord record = ReadRecord(List(program), position);
  ListCounters& counters = program.store.counters;
  record.deleted = 1;
  ++counters.DeletedCount;
  if (record.selected) {
    record.selected = 0;
    --counters.SelectedCount;
    counters.SelectedSize -= record.size;
    counters.SelectedBodySize -= record.bodySize;
  }
  WriteRecord(List(program), position, record);
  const ShownList& shown = program.store.shown;
  if (IsDirectoryKind(shown.CurrentKind)) {
    EraseFile(program.platform.files, shown.CurrentPath.str() + record.fileName.str());
  }
}

// Files the message at the cursor, or each selected one in list order,
// skipping those marked deleted; afterFiled runs for each message filed.
// Stops at the first message that could not be filed.
template <typename AfterFiled>
void FileMessages(Program& program, AfterFiled afterFiled) {
  MessageList& list = List(program);
  if (list.ListCount == 0) return;
  const bool selection = program.store.counters.SelectedCount > 0;
  const std::int32_t first = selection ? 0 : program.view.ListCursor;
  const std::int32_t last = selection ? list.ListCount - 1 : program.view.ListCursor;
  for (std::int32_t p = first; p <= last; ++p) {
    IndexRecord record = ReadRecord(list, p);
    if (record.deleted || (selection && !record.selected)) continue;
    if (!FileMessage(program, record)) return;
    afterFiled(p);
  }
}

}  // namespace

void CopyMessages(Program& program) {
  if (List(program).ListCount == 0) return;
  if (!PickFolder(program)) return;
  FileMessages(program, [](std::int32_t) {});
}

void MoveMessages(Program& program) {
  if (List(program).ListCount == 0) return;
  if (!PickFolder(program)) return;
  MessageBox(program.platform.console, "Are you sure?", colour::kRed, colour::kWhite);
  GetKey(program.platform);
  if (!IsYes(program.platform.key)) return;
  FileMessages(program, [&program](std::int32_t p) { MarkMoved(program, p); });
}

}  // namespace tarnwick
