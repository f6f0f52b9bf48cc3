#pragma once
// The directory lists: the new-mail directory ("CNM" files), the outbox
// ("101") and the message directory ("MSG"), one file per message, listed
// from scratch each time; and the new-mail index that keeps the user's
// flags of the new-mail files between runs.

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "store/notices.h"
#include "store/store.h"

namespace tarnwick {

// Builds the list of the directory store.shown.CurrentPath into listTempFile
// (created anew), which becomes ListFile. A large directory is read by
// several threads: as many as given, or by the cores when 0. The files the
// calling thread reads are reported as progress, each as it is read.
void BuildDirectoryList(Platform& platform, StoreNotices& notices, Store& store,
                        std::string_view listTempFile, int threads = 0);
// Takes into ListFile the message files of the directory that its records
// do not name: a new file gets a record at its end, and a file again under
// the name of a record marked deleted (its file was erased) gets that
// record read anew. A file that keeps its name is not read again, whatever
// was done to it (the editor's changes to a new-mail message); the next
// opening of the list reads it. A file gone by the time it is read is
// skipped. Returns how many records were added or read anew; nothing is
// shown and the list's order is left to the caller.
std::int32_t AddArrivedFiles(Platform& platform, Store& store);
// The record of the message file CurrentPath + name. Nothing is reported.
IndexRecord ReadNewMailFile(Platform& platform, Store& store, std::string_view name,
                            std::int64_t size);

// Reads the new-mail index file (the CNM_INDEX setting) into CnmIndexTable.
void LoadCnmIndex(Platform& platform, Store& store, std::string_view indexFile);
// Rewrites the new-mail index file and CnmIndexTable from ListFile; does
// nothing unless the new-mail list is shown. The writing is reported as
// progress: it begins, the file is open with so many entries, it is written.
void WriteCnmIndex(Platform& platform, StoreNotices& notices, Store& store,
                   std::string_view indexFile);

}  // namespace tarnwick
