#pragma once
// What the mbox and Maildir targets both check of an import: every message
// is counted once, each file written is a new-mail text (CR LF lines,
// header first), and importing the same source again, with the list of
// what was seen read back from its file, brings nothing in twice.

#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "gateway/import.h"
#include "gateway/safe_files.h"

namespace tarnwick::fuzz {

inline gateway::ImportCounts ImportOnce(const gateway::ImportSource& source,
                                        const std::string& newMail) {
  gateway::SeenList seen((TheSandbox().root / "seen").string());
  gateway::ImportCounts counts;
  std::int64_t done = 0;
  std::int64_t last = 0;
  const Status error = gateway::ImportSourceInto(
      source, newMail, seen, counts, done,
      [&](std::int64_t now) {
        Require(now >= last && now <= source.bytes, "progress moves forward within the size");
        last = now;
      },
      std::uint64_t{1} << 40, [] { return false; });
  Require(error.ok(), "a readable source into a writable directory imports");
  Require(done == source.bytes, "progress ends at the source's size");
  return counts;
}

inline void CheckImport(const gateway::ImportSource& source, std::size_t messages) {
  namespace fs = std::filesystem;
  const fs::path newMail = TheSandbox().root / "CNM";
  fs::create_directories(newMail);
  const gateway::ImportCounts first = ImportOnce(source, newMail.string());
  Require(static_cast<std::size_t>(first.imported + first.alreadyThere + first.refused) == messages,
          "every message is counted once");
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(newMail)) {
    ++files;
    const Result<std::string> read = gateway::ReadWholeFile(entry.path().string());
    Require(read.ok(), "a delivered file reads back");
    const std::string& text = *read;
    Require(!text.empty() && text.ends_with("\r\n"), "a new-mail file ends its last line");
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      Require(at > 0 && text[at - 1] == '\r', "a new-mail file has CR LF lines");
    }
    Require(entry.path().extension() == ".CNM", "a new-mail file is named .CNM");
  }
  Require(files == static_cast<std::size_t>(first.imported), "each imported message is one file");
  const gateway::ImportCounts again = ImportOnce(source, newMail.string());
  Require(again.imported == 0, "importing again brings nothing in twice");
  Require(again.alreadyThere == first.imported + first.alreadyThere, "what came in is known");
}

}  // namespace tarnwick::fuzz
