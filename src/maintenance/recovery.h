#pragma once
// Finishing what an interrupted rewrite left behind, at start-up and
// whenever a folder is opened: a rewrite that had written its new files
// whole is completed from them, and the work files of one that had not are
// erased, so the folder stays exactly as it was before it.

#include <string_view>

#include "platform/platform.h"

namespace tarnwick {

// Looks in the directory (DOS path) and tells the user of every folder it
// finished, one box and key each.
void FinishInterruptedRewrites(Platform& platform, std::string_view directory);

// The directory of a folder file's DOS path ("VUD\" for "VUD\MAIN.VUD",
// "" for "MAIN.VUD").
std::string_view DirectoryOfFolder(std::string_view folder);

}  // namespace tarnwick
