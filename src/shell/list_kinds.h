#pragma once
// The kinds of list, switching the shown list to another kind and path,
// opening a list for the main loop, and going down into a digest and back.

#include <array>
#include <optional>
#include <string_view>

#include "shell/program.h"

namespace tarnwick {

// The first column of the folder picker for kinds 0 to 7.
inline constexpr std::array<std::string_view, 8> KindLabels = {
    "--CNM-Mail--", "--SMTPMAIL--", "", "--UNIX--", "", "--HIX--", "-Digest-", "-Coder_hu-",
};

// Makes kind and TargetPath the shown list's kind and path and derives
// IsFolderList, DirExtension and IndexPath; opens nothing.
void SelectFolderKind(Program& program, FolderKind kind);
// Opens the shown list: builds it into ListFile, puts it in date order,
// clears the screen and resets the view (restoring the position after a
// digest has been left).
void OpenList(Program& program);

// The digest kind (5, 6 or 7) of a message, or nothing when it is none.
std::optional<FolderKind> DigestKindOf(const IndexRecord& record, const Settings& settings);
// Saves the shown list and selects the digest in MessageFile; the caller
// has closed ListFile and reopens.
void EnterDigest(Program& program, FolderKind kind);
void LeaveDigest(Program& program);
void RestoreListPosition(Program& program);

}  // namespace tarnwick
