// A message from outside split into its MIME parts or uuencoded blocks;
// every part exported as text and saved as a file. Whatever names the
// parts carry ("../../etc/passwd", "/tmp/x", "C:\x"), the saved files land
// in the attachment directory and nowhere else.

#include <filesystem>

#include "fuzz_support.h"
#include "platform/runtime_error.h"
#include "reading/export.h"
#include "reading/part_saving.h"
#include "reading/parts.h"
#include "store/newmail.h"

using namespace tarnwick;

namespace {

// Every file below the sandbox, but for the message itself and the export.
bool OnlyInAttachDir(const std::filesystem::path& root) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = std::filesystem::relative(entry.path(), root).string();
    if (relative == "CNM/00000001.CNM" || relative == "OUT.TXT") continue;
    if (relative.rfind("FILES/", 0) != 0 || relative.find('/', 6) != std::string::npos) {
      std::fprintf(stderr, "a part was saved as %s\n", relative.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::TheSandbox();
  fuzz::Input input(data, size);
  const std::uint8_t answers = input.Byte();
  const std::string_view message = input.Rest();
  box.Clear();
  box.Write("CNM/00000001.CNM", message);
  std::filesystem::create_directories(box.root / "FILES");

  Store store;
  store.shown.CurrentKind = FolderKind::kNewMail;
  store.shown.CurrentPath = "CNM\\";
  store.ConversionMode = answers % 3;
  const IndexRecord record = ReadNewMailFile(box.platform, store, "00000001.CNM",
                                             static_cast<std::int64_t>(message.size()));
  // Y to every question now and then: wrap the lines, replace saved files.
  const KeyState yes{'Y', 0x15};
  const PartTable table = ScanMessageParts(box.platform, store, record);
  fuzz::Require(!table.parts.empty() && table.parts.size() <= kPartTableSize,
                "a message has 1 to 24 parts");
  for (std::size_t i = 0; i < table.parts.size(); ++i) {
    const int index = static_cast<int>(i);
    const std::string name = SafePartFileName(table.parts[i], index);
    fuzz::Require(!name.empty() && name.find_first_of("/\\") == std::string::npos && name != "." &&
                      name != ".." && name[0] != '-',
                  "a part's file name names a file in the attachment directory");
    {
      TextWriter out(OpenFile(box.platform.files, "OUT.TXT", OpenMode::kCreate));
      ExportState state(box.platform, out, (answers & 4) ? "> " : "");
      if (answers & 8) box.terminal.keys.push_back(yes);
      ExportPart(state, store, table, index, (answers & 16) != 0);
      box.terminal.keys.clear();
      out.Close();
    }
    if (answers & 32) box.terminal.keys.push_back({'O', 0x18});
    SavePart(box.platform, store, table, index, "FILES\\");
    box.terminal.keys.clear();
  }
  store.reader.file.Close();
  fuzz::Require(OnlyInAttachDir(box.root), "parts are saved in the attachment directory alone");
  return 0;
}
