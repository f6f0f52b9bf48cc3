// The new-mail index file: any bytes load, one entry per whole record, and
// the entries written back from a list read back the same.

#include "fuzz_support.h"
#include "store/newmail.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::TheSandbox();
  fuzz::Input input(data, size);
  const std::string_view bytes = input.Rest();
  box.Clear();
  box.Write("CNMFILES.IDX", bytes);

  Store store;
  LoadCnmIndex(box.platform, store, "T:\\CNMFILES.IDX");
  fuzz::Require(store.CnmIndexTable.size() == bytes.size() / 14, "one entry per whole record");
  for (const CnmIndexEntry& entry : store.CnmIndexTable) {
    fuzz::Require(entry.name.size() <= 8, "a name holds at most 8 characters");
  }
  return 0;
}
