// A message file of the directory lists (new mail, outbox, message
// directory) read into a list record, with an arbitrary new-mail index
// supplying its flags.

#include "fuzz_support.h"
#include "platform/runtime_error.h"
#include "store/newmail.h"
#include "store/notices.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::TheSandbox();
  fuzz::Input input(data, size);
  static constexpr FolderKind kKinds[] = {FolderKind::kNewMail, FolderKind::kOutbox,
                                          FolderKind::kMessageDir};
  // Runs parallel to kKinds: one index picks from both, so an entry added or moved here needs the
  // same change there.
  static constexpr const char* kExtensions[] = {"CNM", "101", "MSG"};
  const int which = input.Byte() % 3;
  const std::uint32_t indexLength = input.Word();
  std::string_view rest = input.Rest();
  const std::string_view index = rest.substr(0, indexLength % 512);
  // Drops what the index really took, not the length asked for: 700 gives 700 % 512 = 188, but
  // with 100 bytes left substr stops at 100, and removing 188 would run past the end.
  rest.remove_prefix(index.size());

  box.Clear();
  box.Write("CNMFILES.IDX", index);
  const std::string name = std::string("y1234567.") + kExtensions[which];
  box.Write("NEW/" + name, rest);

  Store store;
  store.shown.CurrentKind = kKinds[which];
  // The same directory as "NEW/" in the sandbox, whose root is drive T:.
  store.shown.CurrentPath = "T:\\NEW\\";
  store.shown.DirExtension = kExtensions[which];
  // Has to come before the list is built, since the records take their flags from this index.
  LoadCnmIndex(box.platform, store, "T:\\CNMFILES.IDX");
  SilentNotices notices;
  BuildDirectoryList(box.platform, notices, store, "T:\\LIST.TMP");
  // Holds for an empty message too; record 0 below relies on it.
  fuzz::Require(store.list.ListCount == 1, "the one file is listed");
  const IndexRecord record = ReadRecord(store.list, 0);
  fuzz::Require(record.size == static_cast<std::int32_t>(rest.size()), "size is the file's");
  fuzz::Require(record.bodySize >= 0 && record.bodySize <= record.size,
                "the body lies inside the message");
  fuzz::Require(record.fileName.view() == name, "the record names its file");
  CloseList(store.list);
  return 0;
}
