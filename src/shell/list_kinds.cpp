#include "shell/list_kinds.h"

#include <algorithm>

#include "maintenance/recovery.h"
#include "platform/runtime_error.h"
#include "shell/folder_picker.h"
#include "store/arrivals.h"
#include "store/copying.h"
#include "store/date_order.h"
#include "store/header_fields.h"
#include "store/index_builder.h"
#include "store/newmail.h"

namespace tarnwick {

namespace {

// A mailbox kept where the user may not make files (the system's mail
// spool) cannot have its index beside it; the index is then rebuilt in
// the list temporary file at every opening, like a digest's list.
bool IndexCanBeKeptBeside(Platform& platform, const ShownList& shown) {
  const std::string_view indexPath = shown.IndexPath.view();
  // A missing mailbox is reported by the index building; no index is made for it.
  if (!FileExists(platform.files, shown.CurrentPath.view())) return true;
  if (TryOpenFile(platform.files, indexPath, OpenMode::kReadWrite)) return true;
  const Result<File> created = TryOpenFile(platform.files, indexPath, OpenMode::kCreate);
  return created || DosErrorOf(created.status()) != dos_error::kAccessDenied;
}

}  // namespace

void SelectFolderKind(Program& program, FolderKind kind) {
  ShownList& shown = program.store.shown;
  shown.CurrentKind = kind;
  shown.IsFolderList = !IsDirectoryKind(kind);
  if (kind == FolderKind::kNewMail) shown.DirExtension = "CNM";
  if (kind == FolderKind::kOutbox) shown.DirExtension = "101";
  if (kind == FolderKind::kMessageDir) shown.DirExtension = "MSG";
  shown.CurrentPath = program.TargetPath.view();
  const std::string_view path = shown.CurrentPath.view();
  if ((!path.empty() && path.back() == '\\') || IsDigestKind(kind)) {
    shown.IndexPath = program.temps.ListTempFile.view();
  } else {
    shown.IndexPath = IndexPathOf(path);
  }
}

void OpenList(Program& program) {
  Platform& platform = program.platform;
  Store& store = program.store;
  GotoXY(platform.console, 1, 1);
  store.list.DateOrderActive = false;
  store.counters = ListCounters{};
  program.WorkFile = program.digest.state == DigestState::kShown ? program.temps.WorkFile2.view()
                                                                 : program.temps.WorkFile1.view();
  if (program.digest.state == DigestState::kLeft) {
    program.TargetPath = program.digest.SavedPath.view();
    SelectFolderKind(program, program.digest.SavedKind);
  }
  if (store.shown.IsFolderList) {
    // A rewrite of this folder that was cut short is finished or undone first.
    FinishInterruptedRewrites(platform, DirectoryOfFolder(store.shown.CurrentPath));
    ShownList& shown = store.shown;
    if (IsMailboxKind(shown.CurrentKind) && !IndexCanBeKeptBeside(platform, shown)) {
      shown.IndexPath = program.temps.ListTempFile.view();
      // It still holds the list shown before.
      OpenFile(platform.files, shown.IndexPath.view(), OpenMode::kCreate).Close();
    }
    RememberShownListStamp(platform, store);
    BuildIndex(platform, program.notices, store);
  } else {
    RememberShownListStamp(platform, store);
    BuildDirectoryList(platform, program.notices, store, program.temps.ListTempFile.view());
  }
  SortListByDate(program.notices, store);
  SetTextMode(platform.console);
  const bool showBodySize = program.view.ShowBodySize;  // kept between lists
  program.view = ListView{};
  program.view.ShowBodySize = showBodySize;
  program.view.listName = ShownListName(program);
  if (program.digest.state == DigestState::kLeft) RestoreListPosition(program);
}

std::optional<FolderKind> DigestKindOf(const IndexRecord& record, const Settings& settings) {
  const std::string_view from = record.from.view();
  const std::string_view prefix = settings.CODER_LIST_PREFIX.view();
  if (!prefix.empty() && from.substr(0, prefix.size()) == prefix) return FolderKind::kCoderList;
  if (record.subject.view().substr(0, 10) == "coder_hu #") return FolderKind::kCoderHu;
  const std::string_view publisher = settings.DIGEST_PUBLISHER.view();
  if (!publisher.empty() && AddressOf(from) == publisher) return FolderKind::kHix;
  return std::nullopt;
}

void EnterDigest(Program& program, FolderKind kind) {
  auto& digest = program.digest;
  MessageList& list = program.store.list;
  digest.SavedColumn = program.view.ListColumn;
  digest.SavedCursor = program.view.ListCursor;
  digest.SavedTop = program.view.ListTop;
  digest.savedDateOrder = list.DateOrderActive;
  digest.savedOffset = -1;
  digest.savedFileName = "";
  digest.digestName.clear();
  if (list.ListFile.IsOpen() && program.view.ListCursor >= 0 &&
      program.view.ListCursor < list.ListCount) {
    SeekListRecord(list, program.view.ListCursor);
    const IndexRecord record = ReadRecord(list);
    digest.savedOffset = record.offset;
    digest.savedFileName = record.fileName.view();
    digest.digestName = TextLineToUtf8(record.subject.view());
  }
  digest.SavedKind = program.store.shown.CurrentKind;
  digest.SavedPath = program.store.shown.CurrentPath.view();
  digest.state = DigestState::kShown;
  program.TargetPath = program.MessageFile.view();
  SelectFolderKind(program, kind);
}

void LeaveDigest(Program& program) {
  program.digest.state = DigestState::kLeft;
}

namespace {

// The list position of the message the digest was entered from, or -1.
std::int32_t PositionOfSavedMessage(Program& program) {
  const auto& digest = program.digest;
  MessageList& list = program.store.list;
  const bool byFile = !program.store.shown.IsFolderList;
  if (!list.ListFile.IsOpen() || (byFile ? digest.savedFileName.empty() : digest.savedOffset < 0)) {
    return -1;
  }
  for (std::int32_t p = 0; p < list.ListCount; ++p) {
    SeekListRecord(list, p);
    const IndexRecord record = ReadRecord(list);
    if (byFile ? record.fileName.view() == digest.savedFileName.view()
               : record.offset == digest.savedOffset) {
      return p;
    }
  }
  return -1;
}

}  // namespace

void RestoreListPosition(Program& program) {
  auto& digest = program.digest;
  MessageList& list = program.store.list;
  const std::int32_t count = list.ListCount;
  // The list comes back in the order it had, on the message the digest was
  // entered from, at the same row of the page; a list that lost it goes
  // back to the row number.
  if (!digest.savedDateOrder && list.DateOrderActive) UseFileOrder(program.store);
  std::int32_t cursor = count > 0 ? PositionOfSavedMessage(program) : -1;
  std::int32_t top = cursor - (digest.SavedCursor - digest.SavedTop);
  if (cursor < 0 && count > 0 && digest.SavedCursor < count) {
    cursor = digest.SavedCursor;
    top = digest.SavedTop;
  }
  if (cursor >= 0) {
    program.view.ListColumn = digest.SavedColumn;
    program.view.ListCursor = cursor;
    const std::int32_t lastRow = ShownMessageRows(program.platform.console) - 1;
    program.view.ListTop = std::clamp(top, std::max(0, cursor - lastRow), cursor);
  }
  digest.state = DigestState::kOrdinaryList;
}

}  // namespace tarnwick
