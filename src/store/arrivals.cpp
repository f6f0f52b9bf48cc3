/*
 * Finds mail added to the shown list by comparing its remembered stamp with a fresh one, and takes
 * it into the list. AddArrivedMail goes on only when the list is watched, its ListFile is open and
 * the stamps differ; directory kinds then get records for new files, while a single file has its
 * index brought up to date. Both branches store the new stamp in store.shownListStamp before they
 * read, so a change made during the reading shows up at the next check.
 */
#include "store/arrivals.h"

#include <algorithm>

#include "platform/locking.h"
#include "store/date_order.h"
#include "store/index_scan.h"
#include "store/newmail.h"

namespace tarnwick {
namespace {

bool IsWatched(FolderKind kind) {
  return kind == FolderKind::kNewMail || kind == FolderKind::kFolder ||
         kind == FolderKind::kMailbox || kind == FolderKind::kMailbox2;
}

bool IsWatchedList(const Store& store) {
  return IsWatched(store.shown.CurrentKind) && store.list.ListFile.IsOpen();
}

std::optional<FileStamp> StampOfShownList(Platform& platform, const Store& store) {
  return StampOf(platform.files, store.shown.CurrentPath.view());
}

ArrivalCheck AddArrivedFilesOfDirectory(Platform& platform, Store& store,
                                        const std::optional<FileStamp>& now) {
  // Taken before the directory is read: a file arriving while it is read
  // changes the stamp again and is found by the next check.
  store.shownListStamp = now;
  return {true, AddArrivedFiles(platform, store)};
}

ArrivalCheck AddAppendedMessages(Platform& platform, StoreNotices& notices, Store& store,
                                 const std::optional<FileStamp>& now) {
  const std::optional<FileStamp>& before = store.shownListStamp;
  // A file that is gone or has not grown is not indexed; only its stamp is renewed. After
  // shrinking from 5000 to 4000 bytes, later growth is measured from 4000.
  if (!now || (before && now->size <= before->size)) {
    store.shownListStamp = now;
    return {};
  }
  const FolderReadLock lock =
      LockFolderForReading(platform.files, store.shown.CurrentPath.view(), 0);
  // The old stamp stays, so the next check sees the same difference and tries again.
  if (!lock.IsHeld()) return {};
  // Under the lock no writer changes the file while it is indexed.
  store.shownListStamp = StampOfShownList(platform, store);
  const std::int32_t countBefore = store.list.ListCount;
  IndexBuildOptions options;
  options.noteUpdate = false;
  BuildIndexWith(platform, notices, store, options);
  // The list can come out shorter than before: 50 messages, then 48, reports 0 arrived, not -2.
  return {true, std::max<std::int32_t>(0, store.list.ListCount - countBefore)};
}

}  // namespace

void RememberShownListStamp(Platform& platform, Store& store) {
  store.shownListStamp =
      IsWatched(store.shown.CurrentKind) ? StampOfShownList(platform, store) : std::nullopt;
}

bool ShownListChanged(Platform& platform, const Store& store) {
  return IsWatchedList(store) && StampOfShownList(platform, store) != store.shownListStamp;
}

ArrivalCheck AddArrivedMail(Platform& platform, StoreNotices& notices, Store& store) {
  if (!IsWatchedList(store)) return {};
  const std::optional<FileStamp> now = StampOfShownList(platform, store);
  // Two empty stamps are equal as well, so a path that still has none counts as unchanged.
  if (now == store.shownListStamp) return {};
  const ArrivalCheck check = IsDirectoryKind(store.shown.CurrentKind)
                                 ? AddArrivedFilesOfDirectory(platform, store, now)
                                 : AddAppendedMessages(platform, notices, store, now);
  // A folder's index may have been rebuilt even when nothing was added.
  const bool changed = check.arrived > 0 || (check.looked && store.shown.IsFolderList);
  if (changed) RestoreListOrder(store);
  return check;
}

}  // namespace tarnwick
