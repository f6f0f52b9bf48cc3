// Index building of every kind with a list file over an arbitrary file,
// beside no index or an arbitrary one. A fresh build must return the records
// of the plain line-by-line build, and a second opening of a folder whose
// index is now up to date must add nothing.

#include <vector>

#include "fuzz_support.h"
#include "platform/runtime_error.h"
#include "store/index_builder.h"
#include "store/index_scan.h"
#include "store/notices.h"

using namespace tarnwick;

namespace {

std::vector<RecordBytes> Records(MessageList& list) {
  std::vector<RecordBytes> records;
  for (std::int32_t n = 0; n < list.ListCount; ++n) {
    SeekRecordNumber(list, n);
    records.push_back(EncodeIndexRecord(ReadRecord(list)));
  }
  return records;
}

bool IsDigest(FolderKind folderKind) {
  return folderKind >= FolderKind::kHix && folderKind <= FolderKind::kCoderHu;
}

// Builds the shown list; a run-time error (a folder too short for its
// header) is an outcome, not a fault.
bool Build(fuzz::Sandbox& box, Store& store, bool byLines) {
  SilentNotices notices;
  CloseList(store.list);
  try {
    if (byLines) {
      BuildIndexByLines(box.platform, notices, store);
    } else {
      BuildIndexWith(box.platform, notices, store, IndexBuildOptions{1});
    }
  } catch (const RuntimeError&) {
    CloseList(store.list);
    return false;
  }
  fuzz::Require(store.list.ListCount == CountRecords(store.list.ListFile),
                "ListCount is the number of records in ListFile");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::TheSandbox();
  fuzz::Input input(data, size);
  const auto folderKind = static_cast<FolderKind>(2 + input.Byte() % 6);  // folder to coder_hu
  const bool withIndex = input.Byte() & 1;
  const std::uint32_t indexLength = input.Word();
  std::string_view rest = input.Rest();
  std::string_view index;
  if (withIndex) {
    index = rest.substr(0, indexLength % (rest.size() + 1));
    rest.remove_prefix(index.size());
  }

  box.Clear();
  box.Write("F.VUD", rest);
  if (withIndex) box.Write("F.IDX", index);

  Store store;
  store.shown.CurrentKind = folderKind;
  store.shown.CurrentPath = "T:\\F.VUD";
  store.shown.IndexPath = IsDigest(folderKind) ? "T:\\LIST.TMP" : "T:\\F.IDX";

  if (!Build(box, store, false)) return 0;
  const std::vector<RecordBytes> built = Records(store.list);

  if (!withIndex) {
    CloseList(store.list);
    std::filesystem::remove(box.root / "F.IDX");
    Store plain;
    plain.shown = store.shown;
    fuzz::Require(Build(box, plain, true), "the plain build reads what the fast one read");
    fuzz::Require(Records(plain.list) == built, "the fast build gives the plain build's records");
    CloseList(plain.list);
  }
  // Opening again: an up-to-date index gets no new records.
  if (!withIndex || !IsDigest(folderKind)) {
    Build(box, store, false);
    fuzz::Require(Records(store.list) == built, "a second opening changes nothing");
  }
  CloseList(store.list);
  return 0;
}
