// The gateway's import of a mailbox file: any bytes, as an mbox when they
// begin with "From " and as one saved message otherwise.

#include "gateway_import.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::TheSandbox();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  box.Clear();
  box.Write("archive.mbox", text);

  gateway::ImportSource source;
  const std::string path = (box.root / "archive.mbox").string();
  fuzz::Require(gateway::OpenImportSource(path, source).ok(), "a file opens as a source");
  fuzz::Require(!source.isMaildir && source.bytes == static_cast<std::int64_t>(size),
                "a file is its own size");
  const std::vector<std::string> messages = gateway::SplitMbox(text);
  for (const std::string& message : messages) {
    fuzz::Require(message.size() <= size, "a message is no longer than the file");
  }
  fuzz::CheckImport(source, text.starts_with("From ") ? messages.size() : 1);
  return 0;
}
