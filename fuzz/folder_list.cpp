// "folders.ini": any bytes make a folder list, and the picker shows it.

#include "fuzz_support.h"
#include "shell/folder_picker.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::TheSandbox();
  fuzz::Input input(data, size);
  const std::uint8_t keys = input.Byte();
  box.Clear();
  box.Write("folders.ini", input.Rest());
  // Folder files for the masks to find.
  box.Write("VUD/main.vud", std::string(128, '\0'));
  box.Write("VUD/Work.VUD", "Work" + std::string(124, '\0'));

  Program program(box.platform);
  program.settings = box.settings;
  const std::vector<FolderEntry> entries = ReadFolderList(box.platform, program.settings);
  for (const FolderEntry& entry : entries) {
    fuzz::Require(entry.label.size() <= 78 && entry.description.size() <= 78,
                  "rows fit their capacity");
  }
  // Down a few rows, then Esc.
  for (int i = 0; i < (keys & 7); ++i) box.terminal.keys.push_back({0, scan::kDown});
  if (keys & 8) box.terminal.keys.push_back({ch::kEnter, scan::kEnter});
  PickFolder(program);
  box.terminal.keys.clear();
  return 0;
}
