// "darazo3.ini": any bytes load into the settings and the temporary file
// names, in the code page or in UTF-8.

#include "shell/settings_file.h"

#include "fuzz_support.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::TheSandbox();
  fuzz::Input input(data, size);
  box.Clear();
  box.Write("darazo3.ini", input.Rest());

  // The settings map the drives anew: a platform of its own each time.
  Platform platform(box.terminal, box.clock, box.runner);
  Settings settings;
  TempFiles temps;
  LoadSettings(platform, settings, temps);
  return 0;
}
