#pragma once
// Reading "darazo3.ini" into the settings, and the names of the temporary
// files built from them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/settings.h"

namespace tarnwick {

inline constexpr std::string_view kConfigFileName = "darazo3.ini";

// Sets every default, reads "darazo3.ini" from the current directory (or
// shows the "Configfile not found:" box and waits for a key), builds the
// temporary file names, and hands the drive letters, the external charset
// and the Esc wait to the platform. A byte-order mark before the first line
// is skipped; a file written in UTF-8 is read as the CWI-2 letters it names.
// A directory setting without its closing "\" that names an existing
// directory is read as that directory.
void LoadSettings(Platform& platform, Settings& settings, TempFiles& temps);

// One line of the file, as LoadSettings reads it (exposed for tests).
void ApplySettingsLine(std::string_view line, Settings& settings);

// The key (upper-cased) and the value (unquoted) of one line, by the rules
// LoadSettings reads it with; nothing for an empty line, a comment or a line
// without "=". Companion programs read their own keys of the file with it.
struct SettingsLine {
  std::string key;
  std::string_view value;
};
std::optional<SettingsLine> SplitSettingsLine(std::string_view line);

// The temporary file names from TEMP1_PATH and TEMP2_PATH, by plain joining.
TempFiles MakeTempFiles(const Settings& settings);

// Makes the list file and the two work files anew under names of their own
// ("$$mail$$-1f0c9a2e.tmp"), mode 0600, never through a link, so that
// another user of a shared TEMP1_PATH can neither read them nor redirect
// them. A file that cannot be made there keeps its name: its first use
// reports the error.
void ReserveTempFiles(const FileSystem& files, TempFiles& temps);

// A signed 16-bit number as the settings write it: leading blanks, an
// optional sign and decimal digits, or "$" and hexadecimal digits. Nothing
// when the text is not such a number or does not fit.
std::optional<std::int16_t> ParseSettingNumber(std::string_view text);

}  // namespace tarnwick
