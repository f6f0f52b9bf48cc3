// The filters file: any line parses as a comment or a rule, and the rules
// are applied to a small folder list. Rules whose target would leave the
// working directory are left out of the file first: a filters file names
// its folders by path, and the fuzzer must not write about the machine.

#include "fuzz_support.h"
#include "maintenance/filters.h"
#include "platform/runtime_error.h"
#include "store/index_builder.h"
#include "store/notices.h"

using namespace tarnwick;

namespace {

bool StaysHere(std::string_view target) {
  return !target.empty() && target.find_first_of("/\\:~") == std::string_view::npos &&
         target.find("..") == std::string_view::npos && target[0] != '-';
}

std::string Folder() {
  std::string bytes("Main");
  bytes.resize(128, '\0');
  for (const char* subject : {"Hello", "Invoice", "Re: news"}) {
    bytes += std::string("From: Anna <anna@example.org>\nTo: demo@tarnwick.example\nSubject: ") +
             subject + "\nDate: Mon, 12 Jan 2026 10:20:30 +0100\n\nbody\n\x1A";
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::TheSandbox();
  fuzz::Input input(data, size);
  std::string filters;
  for (const std::string_view line : fuzz::Lines(input.Rest())) {
    const std::string_view text = line.substr(0, 255);
    const bool comment = text.empty() || text[0] == ';' || text == "\r";
    if (!comment) {
      const FilterRule rule = ParseFilterRule(text);
      if (!rule.pattern.empty() && !StaysHere(rule.target)) continue;
    }
    filters.append(line);
    filters += '\n';
  }
  box.Clear();
  box.Write("filters.ini", filters);
  box.Write("F.VUD", Folder());

  Store store;
  store.shown.CurrentKind = FolderKind::kFolder;
  store.shown.CurrentPath = "F.VUD";
  store.shown.IsFolderList = true;
  store.shown.IndexPath = "F.IDX";
  SilentNotices notices;
  BuildIndex(box.platform, notices, store);
  try {
    ApplyFilters(box.platform, store, box.settings);
  } catch (const RuntimeError&) {
    // A target that is a directory or cannot be written: the run-time error.
  }
  fuzz::Require(store.list.ListCount == 3, "filtering keeps the list's records");
  CloseList(store.list);
  return 0;
}
