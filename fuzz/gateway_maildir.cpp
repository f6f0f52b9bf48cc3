// The gateway's import of a Maildir built from the input: pieces split at
// NUL NUL become files of new/ or cur/, dot files, files of tmp/ or
// directories, as the byte before each piece says.

#include <algorithm>

#include "gateway_import.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::TheSandbox();
  fuzz::Input input(data, size);
  box.Clear();
  namespace fs = std::filesystem;
  const fs::path maildir = box.root / "Mail";
  fs::create_directories(maildir / "tmp");
  std::size_t messages = 0;
  for (int i = 0; !input.empty() && i < 32; ++i) {
    const std::uint8_t kind = input.Byte();
    const std::string_view bytes = input.Until(std::string_view("\0\0", 2));
    // Names begin with a time: what a Maildir's name order sorts by.
    const std::string name =
        std::to_string(1766383000 + (kind >> 3) * 7 % 41) + ".M" + std::to_string(i) + "P1.host";
    switch (kind & 7) {
      case 0:
      case 1:
      case 2:
        box.Write("Mail/new/" + name, bytes);
        ++messages;
        break;
      case 3:
      case 4:
        box.Write("Mail/cur/" + name + ":2,S", bytes);
        ++messages;
        break;
      case 5:
        box.Write("Mail/new/." + name, bytes);  // a dot file is no message
        break;
      case 6:
        box.Write("Mail/tmp/" + name, bytes);  // still being delivered
        break;
      default:
        fs::create_directories(maildir / "cur" / name);  // a directory is no message
        break;
    }
  }
  if (!fs::exists(maildir / "new")) fs::create_directories(maildir / "cur");

  gateway::ImportSource source;
  fuzz::Require(gateway::OpenImportSource(maildir.string(), source).ok(),
                "a directory with cur or new is a Maildir");
  fuzz::Require(source.isMaildir && source.files.size() == messages,
                "the Maildir's messages are the plain files of new and cur");
  fuzz::Require(std::is_sorted(source.files.begin(), source.files.end(),
                               [](const std::string& a, const std::string& b) {
                                 return gateway::NameOf(a) < gateway::NameOf(b);
                               }),
                "the messages come in name order");
  fuzz::CheckImport(source, messages);
  return 0;
}
