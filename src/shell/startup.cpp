/*
 * Brings a Program from its bare state to the new-mail list as the one to open, then runs the main
 * loop on it. The settings are loaded first because the later steps take their paths, texts and
 * temporary file names from them.
 */
#include "maintenance/recovery.h"
#include "shell/list_kinds.h"
#include "shell/main_loop.h"
#include "shell/program.h"
#include "shell/settings_file.h"
#include "store/newmail.h"

namespace tarnwick {
namespace {

// Hundredths of a second since midnight: 01:02:03.04 gives 372304, and the day's last value,
// 8639999, fits easily.
std::uint32_t TimeOfDaySeed(const CivilTime& now) {
  return static_cast<std::uint32_t>(((now.hour * 60 + now.minute) * 60 + now.second) * 100 +
                                    now.hundredths);
}

}  // namespace

void StartUp(Program& program) {
  Platform& platform = program.platform;
  SetTextMode(platform.console);
  LoadSettings(platform, program.settings, program.temps);
  ReserveTempFiles(platform.files, program.temps);
  FinishInterruptedRewrites(platform, program.settings.FOLDER_DIR.view());
  SeedRandom(platform.random, TimeOfDaySeed(platform.clock.Now()));
  program.SaveFileName = program.settings.SAVEFILE.view();
  program.SearchText = program.settings.CODER_LIST_PREFIX.view();
  LoadCnmIndex(platform, program.store, program.settings.CNM_INDEX.view());
  program.TargetPath = program.settings.NEWMAIL.view();
  SelectFolderKind(program, FolderKind::kNewMail);
}

int RunProgram(Program& program) {
  StartUp(program);
  return RunMainLoop(program);
}

}  // namespace tarnwick
