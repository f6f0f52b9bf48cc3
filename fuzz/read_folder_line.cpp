// The buffered message reader over arbitrary bytes, from an arbitrary
// offset and up to an arbitrary read limit, in every kind.

#include "fuzz_support.h"
#include "platform/runtime_error.h"
#include "store/records.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::TheSandbox();
  fuzz::Input input(data, size);
  const auto folderKind = static_cast<FolderKind>(input.Byte() % 9);
  const std::uint32_t offsetWord = input.Word();
  const std::uint32_t limitWord = input.Word();
  const std::string_view bytes = input.Rest();
  box.Write("F", bytes);

  const auto fileSize = static_cast<std::int64_t>(bytes.size());
  const std::int64_t offset = offsetWord % (fileSize + 2);
  // Mostly a limit inside the file, now and then none at all.
  const std::int64_t limit = (limitWord & 0x80000000u) ? kNoReadLimit : limitWord % (fileSize + 2);

  FolderReader reader;
  StartReader(reader, OpenFile(box.platform.files, "T:\\F", OpenMode::kRead), folderKind, offset,
              limit);
  std::int64_t lines = 0;
  while (!reader.AtMessageEnd) {
    ReadFolderLine(reader);
    fuzz::Require(reader.CurrentLine.size() <= 255, "a line holds at most 255 characters");
    fuzz::Require(reader.Position() <= std::max(fileSize, offset), "the reader stays in its file");
    fuzz::Require(reader.AtMessageEnd || reader.Position() <= limit,
                  "the reader stops at its read limit");
    fuzz::Require(++lines <= fileSize + 1, "every line but the last takes a byte");
  }
  return 0;
}
