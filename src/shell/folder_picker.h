#pragma once
// The folder picker: every list but the new-mail directory is reached, and
// the target of a copy or move is named, through one pick list built from
// the folder list file "folders.ini". Also the making of new folder files.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "shell/program.h"

namespace tarnwick {

inline constexpr std::string_view kFolderListFile = "folders.ini";

// One row of the folder picker.
struct FolderEntry {
  FolderKind kind = FolderKind::kNewMail;
  // Directory or file to open. Wider than a DOS path so that a user's own
  // mailbox under a long Linux path is not cut into another name.
  ShortText<100> path;
  ShortText<78> label;  // the kind's label, or the folder file's name for kind 2
  ShortText<78> description;
  // The messages its index holds, for a folder file with an index; -1 for
  // every other entry.
  std::int32_t messageCount = -1;
};

// The first column of the picker for a kind named in the folder list.
std::string_view FolderKindLabel(FolderKind kind);

// Reads the folder list from the current directory: one entry per line
// ("kind path description"), every folder file matching a kind-2 mask, or
// the one new-mail entry when there is no folder list. Every kind-2 line
// makes its mask's directory the FOLDER_DIR setting for the rest of the run.
std::vector<FolderEntry> ReadFolderList(Platform& platform, Settings& settings);

// Shows the folder picker; on a pick sets TargetPath and TargetKind and
// returns true. Esc, Insert, F4 and the empty row of an empty picker return
// false and change nothing but FOLDER_DIR.
bool PickFolder(Program& program);

// The name of the shown list for its top frame, in UTF-8: the folder's
// display name from its header (its file name when that is empty), a
// mailbox's file name, "New mail", "Outbox", a message directory's name,
// or for a digest the subject of the message it was opened from.
std::string ShownListName(Program& program);

// Asks for a folder file name and a display name and makes the folder in
// FOLDER_DIR: its 128-byte header and an empty index. The shown list stays.
void MakeNewFolder(Program& program);

}  // namespace tarnwick
