#pragma once
// The settings at start-up: "darazo3.ini" read into them, or the box that
// says it is missing, and the names of the temporary files built from them.
// The reading of the file's lines is the platform's (platform/settings.h).

#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/settings.h"

namespace tarnwick {

// Sets every default, reads "darazo3.ini" (ReadSettingsFile), or shows the
// "Configfile not found:" box and waits for a key when there is none,
// completes the directory settings, builds the temporary file names, and
// passes the drive letters, the external charset and the Esc wait to the
// platform.
void LoadSettings(Platform& platform, Settings& settings, TempFiles& temps);

// The temporary file names from TEMP1_PATH and TEMP2_PATH, by plain joining.
TempFiles MakeTempFiles(const Settings& settings);

// Makes the list file and the two work files anew under names of their own
// ("$$mail$$-1f0c9a2e.tmp"), mode 0600, never through a link, so that
// another user of a shared TEMP1_PATH can neither read them nor redirect
// them. A file that cannot be made there keeps its name: its first use
// reports the error.
void ReserveTempFiles(const FileSystem& files, TempFiles& temps);

}  // namespace tarnwick
