/*
 * Fills the Settings record from the configuration file, derives the temporary file names from it
 * and hands some of the values to the platform. LoadSettings builds the plain names through
 * MakeTempFiles. ReserveTempFiles then replaces three of them in the same TempFiles record with
 * names that carry a random part, so it has to run after LoadSettings; the two delete files keep
 * their plain names.
 */
#include "shell/settings_file.h"

#include <cstdio>
#include <string>

#include "platform/ascii.h"
#include "platform/random.h"
#include "platform/runtime_error.h"
#include "screen/boxes.h"

namespace tarnwick {

TempFiles MakeTempFiles(const Settings& settings) {
  const std::string temp1(settings.TEMP1_PATH.view());
  const std::string temp2(settings.TEMP2_PATH.view());
  TempFiles temps;
  temps.ListTempFile = temp1 + "$$mail$$.tmp";
  temps.WorkFile1 = temp1 + "$-mail-1.tmp";
  temps.WorkFile2 = temp1 + "$-mail-2.tmp";
  temps.DeleteTempFile = temp2 + "$delmail.tmp";
  temps.DeleteIndexTempFile = temp2 + "$delindx.tmp";
  return temps;
}

namespace {

// The name with a random part before its ".tmp", made anew; tried again
// while the name is taken.
void ReserveTempFile(const FileSystem& files, ShortText<100>& name) {
  // Only the extension is cut off: a name ending in "$-mail-1.tmp" becomes "$-mail-1-0000002a.tmp"
  // when the random bits are 0x2A.
  const std::string_view plain = name.view();
  const std::string_view stem = plain.substr(0, plain.rfind('.'));
  constexpr int kTries = 16;
  for (int i = 0; i < kTries; ++i) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08x.tmp",
                  static_cast<unsigned>(SystemRandomBits() & 0xFFFFFFFFu));
    const std::string candidate = std::string(stem) + suffix;
    const Result<File> made = TryOpenFile(files, candidate, OpenMode::kCreateNew);
    // Only a taken name leads to another try. After a different error the candidate is adopted
    // although no file was made.
    if (made || DosErrorOf(made.status()) != dos_error::kFileExists) {
      name = candidate;
      return;
    }
  }
}

}  // namespace

void ReserveTempFiles(const FileSystem& files, TempFiles& temps) {
  for (ShortText<100>* name : {&temps.ListTempFile, &temps.WorkFile1, &temps.WorkFile2}) {
    ReserveTempFile(files, *name);
  }
}

void LoadSettings(Platform& platform, Settings& settings, TempFiles& temps) {
  settings = Settings{};
  if (!ReadSettingsFile(platform.files, settings)) {
    MessageBox2(platform.console, "Configfile not found:", "   DARAZO3.INI", colour::kRed,
                colour::kWhite);
    GetKey(platform);
  }
  for (std::size_t drive = 0; drive < platform.files.drives.size(); ++drive) {
    platform.files.drives[drive] = settings.DRIVE[drive].str();
  }
  CompleteDirectorySettings(platform.files, settings);
  // The names are joined without adding a separator, so the directory settings must be complete by
  // now.
  temps = MakeTempFiles(settings);
  platform.externalCharsetIsCwi = ascii::UpperCopy(settings.EXTERNAL_CHARSET.view()) == "CWI-2";
  platform.terminal.SetEscapeWait(settings.ESC_DELAY);
}

}  // namespace tarnwick
