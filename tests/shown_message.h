#pragma once
// A message of a shown list and its record, as the store's commands find
// them: a message of a folder, mailbox or digest file, or a file of the
// new-mail directory. Shared by the tests of copying and of reading.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/index_scan.h"
#include "store/newmail.h"
#include "store/store.h"
#include "work_dir.h"

namespace tarnwick {

// The shown list is the file (written at path) of the kind; returns the record
// of its message n as index building finds it.
inline IndexRecord ShowFileMessage(const WorkDir& dir, Store& store, FolderKind kind,
                                   const std::string& path, const std::string& bytes, int n) {
  dir.Write(path, bytes);
  store.shown.CurrentKind = kind;
  store.shown.CurrentPath = path;
  store.shown.IsFolderList = true;
  const std::vector<IndexRecord> records =
      ScanFolderBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), kind);
  return records.at(static_cast<std::size_t>(n));
}

// The shown list is the new-mail directory CNM; returns the record of the file.
inline IndexRecord ShowNewMailMessage(const WorkDir& dir, Platform& platform, Store& store,
                                      const std::string& name, const std::string& bytes) {
  dir.Write("CNM/" + name, bytes);
  store.shown.CurrentKind = FolderKind::kNewMail;
  store.shown.CurrentPath = "CNM\\";
  store.shown.IsFolderList = false;
  return ReadNewMailFile(platform, store, name, static_cast<std::int64_t>(bytes.size()));
}

}  // namespace tarnwick
