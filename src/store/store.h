#pragma once
// The state of the message store for the shown list: which list it is, its
// records, the reader over its messages and the new-mail flags kept between
// runs. One record of it lives in the running program; tests build their own.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "store/list_model.h"
#include "store/records.h"

namespace tarnwick {

// Which list is shown. The shell's SelectFolderKind sets it; the store reads it.
struct ShownList {
  FolderKind CurrentKind = FolderKind::kNewMail;
  ShortText<100> CurrentPath;  // directory (ending in "\") of a directory kind, else the file
  bool IsFolderList = false;
  ShortText<3> DirExtension = "CNM";
  ShortText<100> IndexPath;  // the file that becomes ListFile
};

// One entry of the new-mail index: the flags of a new-mail file kept between
// runs. The name is the first 8 characters of the file's name where they tell
// it from every other name of the directory (an 8.3 name), else the whole name.
struct CnmIndexEntry {
  ShortText<15> name;
  std::int32_t size = 0;   // the file's size when the entry was written
  std::uint8_t flags = 0;  // bits 0-5 status, 0x40 mark "*", 0x80 selected
};

struct Store {
  ShownList shown;
  ListCounters counters;
  MessageList list;
  FolderReader reader;
  std::vector<CnmIndexEntry> CnmIndexTable;
  // How the shown list's directory or file looked when the list last read it
  // (nothing: it was not there, or the list is not watched for arrivals).
  std::optional<FileStamp> shownListStamp;
  // How quoted-printable escapes are decoded when a message is read; opening
  // a coder_hu digest sets it to 2, since such digests are quoted-printable.
  int ConversionMode = 0;
};

}  // namespace tarnwick
