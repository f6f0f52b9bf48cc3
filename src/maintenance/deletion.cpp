#include "maintenance/deletion.h"

#include <optional>
#include <string>
#include <vector>

#include "maintenance/folder_rewrite.h"
#include "maintenance/line_reader.h"
#include "maintenance/record_table.h"
#include "platform/codepage.h"
#include "platform/safe_rewrite.h"
#include "screen/boxes.h"
#include "store/header_fields.h"

namespace tarnwick {
namespace {

constexpr std::string_view kPackedFolder = "-packed-.vud";
constexpr std::string_view kPackedIndex = "-packed-.idx";

bool Asked(Platform& platform, KeyState& key, std::string_view question) {
  MessageBox(platform.console, question, colour::kRed, colour::kWhite);
  GetKey(platform, key);
  return IsYes(key);
}

std::int64_t EndOf(const IndexRecord& record) {
  return static_cast<std::int64_t>(record.offset) + record.size;
}

// Copies the kept messages from the first deleted one on, each run of
// neighbouring kept messages in one piece, and gives their new records.
std::vector<IndexRecord> CopyKeptMessages(File& folder, RewriteOutput& out,
                                          const std::vector<IndexRecord>& records,
                                          std::size_t firstDeleted, std::int64_t& copied) {
  std::vector<IndexRecord> kept;
  std::int64_t next = records[firstDeleted].offset;
  std::int64_t runStart = -1, runLength = 0;
  auto flushRun = [&] {
    if (runLength > 0) out.CopyFrom(folder, runStart, runLength);
    runStart = -1;
    runLength = 0;
  };
  for (std::size_t i = firstDeleted + 1; i < records.size(); ++i) {
    const IndexRecord& record = records[i];
    if (record.deleted) continue;
    if (runStart < 0 || runStart + runLength != record.offset) {
      flushRun();
      runStart = record.offset;
    }
    runLength += record.size;
    copied += record.size;
    IndexRecord moved = record;
    moved.offset = static_cast<std::int32_t>(next);
    next += record.size;
    kept.push_back(moved);
  }
  flushRun();
  return kept;
}

}  // namespace

void ShowRewriteProblem(Platform& platform, KeyState& key, std::string_view text) {
  MessageBox(platform.console, text, colour::kRed, colour::kWhite);
  GetKey(platform, key);
}

// --- DeleteMarkedMails -----------------------------------------------------------

void DeleteMarkedMails(Platform& platform, KeyState& key, Store& store, const Settings& settings) {
  MessageList& list = store.list;
  const ShownList& shown = store.shown;
  if (list.ListCount <= 0 || !shown.IsFolderList || store.counters.DeletedCount == 0) return;
  const std::vector<IndexRecord> records = ReadAllRecords(list);
  std::size_t first = 0;
  while (first < records.size() && !records[first].deleted) ++first;
  if (first == records.size()) return;
  if (!Asked(platform, key, "Delete marked mails now?")) return;

  try {
    SafeRewrite rewrite(platform.files, shown.CurrentPath.view(), shown.IndexPath.view(),
                        settings.FOLDER_DIR.view(), RewriteTargetOf(shown.CurrentKind));
    if (!ReadyToRewrite(platform, key, rewrite)) return;
    File folder = OpenFile(platform.files, shown.CurrentPath.view(), OpenMode::kRead);
    if (!ListStillMatchesFile(platform, key, store, records)) return;
    const std::int64_t indexedEnd = EndOf(records.back());
    const std::int64_t start = records[first].offset;

    RewriteOutput& out = rewrite.folder();
    out.CopyFrom(folder, 0, start);
    std::int64_t copied = 0;
    const std::vector<IndexRecord> kept = CopyKeptMessages(folder, out, records, first, copied);
    // Mail appended to the file since its list was built stays at the end,
    // and the new index takes it in.
    const std::int64_t appended = rewrite.FolderSize() - indexedEnd;
    out.CopyFrom(folder, indexedEnd, appended);
    folder.Close();

    if (out.FlushedSize() != start + copied + appended) {
      MessageBox2(platform.console, Cwi(" VIGYÁZAT!!! Hiba törlésnél!"),
                  Cwi("A TEMP file kisebb mint kéne legyen. Folytassam?"), colour::kRed,
                  colour::kWhite);
      GetKey(platform, key);
      if (!IsYes(key)) {
        ShowRewriteProblem(platform, key, Cwi("Lépj ki és töröld le az IDX filet!!!!!"));
        return;
      }
    }

    std::vector<IndexRecord> planned(records.begin(), records.begin() + static_cast<long>(first));
    planned.insert(planned.end(), kept.begin(), kept.end());
    if (!WriteIndexOfWrittenFolder(platform, rewrite, shown.CurrentKind, planned)) {
      ShowRewriteProblem(platform, key, kNotAsPlanned);
      return;
    }
    rewrite.Commit();
    store.counters.DeletedCount = -1;
  } catch (const RewriteFailed& failure) {
    if (failure.committed) store.counters.DeletedCount = -1;
    ShowRewriteProblem(platform, key, RewriteFailureText(failure, shown.CurrentPath.view()));
  }
}

// --- PackFolder -----------------------------------------------------------------------

namespace {

bool StartsWith(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

// The line, upper-cased (a to z only), begins with the upper-case prefix.
bool StartsWithUpper(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = line[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != prefix[i]) return false;
  }
  return true;
}

// Writes the slimmed copy of one message; false when the message ended the
// file. Every read that reports the message's end ends it, and what that
// read gave is not written.
class MessagePacker {
 public:
  MessagePacker(Console& console, WholeFileLineReader& reader, RewriteOutput& out)
      : console_(console), reader_(reader), out_(out) {}

  void Pack() {
    reader_.AtMessageEnd = false;
    WriteText(console_, "1");
    if (!PackHeader()) return;
    WriteText(console_, "2");
    PackBody();
  }

 private:
  // Reads the next line; false at the message's end.
  bool Next() {
    reader_.ReadLine();
    return !reader_.AtMessageEnd;
  }
  // The line just read, ended by LF.
  void PutLine() {
    std::string& line = reader_.CurrentLine;
    line.push_back('\n');
    out_.Write(line);
    line.pop_back();
  }

  bool PackHeader() {
    while (Next()) {
      const std::string& line = reader_.CurrentLine;
      if (line.empty()) {
        PutLine();
        return true;
      }
      const bool folded = StartsWith(line, "  ") || line[0] == '\t';
      if (!folded && !StartsWith(line, "Received:")) PutLine();
    }
    return false;
  }

  void PackBody() {
    while (Next()) {
      PutLine();
      if (StartsWithUpper(reader_.CurrentLine, "BEGIN 6")) {
        WriteText(console_, "(U)");
        if (!SkipUuencodedData()) return;
      } else if (StartsWithUpper(reader_.CurrentLine, "CONTENT-TRANSFER-ENCODING: BASE64")) {
        WriteText(console_, "(M)");
        if (!SkipBase64Data()) return;
      }
    }
  }

  // Up to and including the "end" line.
  bool SkipUuencodedData() {
    while (Next()) {
      if (StartsWith(reader_.CurrentLine, "end")) return true;
    }
    return false;
  }

  // The rest of the part's header is kept; the encoded lines go up to the
  // empty line or boundary line that ends them, and that line is kept, so
  // that the parts after the attachment stay separate.
  bool SkipBase64Data() {
    while (Next()) {
      PutLine();
      if (reader_.CurrentLine.empty()) break;
    }
    if (reader_.AtMessageEnd) return false;
    while (Next()) {
      const std::string& line = reader_.CurrentLine;
      if (line.empty() || line.find('-') != std::string::npos) {
        PutLine();
        return true;
      }
    }
    return false;
  }

  Console& console_;
  WholeFileLineReader& reader_;
  RewriteOutput& out_;
};

}  // namespace

void PackFolder(Platform& platform, KeyState& key, Store& store, const Settings& settings) {
  const ShownList& shown = store.shown;
  const std::string packed = settings.FOLDER_DIR.str() + std::string(kPackedFolder);
  const std::string packedIndex = settings.FOLDER_DIR.str() + std::string(kPackedIndex);
  File folder = OpenFile(platform.files, shown.CurrentPath.view(), OpenMode::kRead);
  try {
    SafeRewrite rewrite(platform.files, packed, packedIndex, settings.FOLDER_DIR.view(),
                        RewriteTarget::kOwnFile);
    if (!rewrite.IsLocked()) {
      ShowRewriteProblem(platform, key, "The folder is locked by another program!");
      return;
    }
    MessageBox(platform.console, "Packing VUD file...", colour::kCyan, colour::kYellow);
    RewriteOutput& out = rewrite.folder();
    out.CopyFrom(folder, 0, static_cast<std::int64_t>(kFolderHeaderSize));

    WholeFileLineReader reader(folder, shown.CurrentKind);
    MessagePacker packer(platform.console, reader, out);
    for (;;) {
      packer.Pack();
      if (reader.AtFileEnd) break;
      out.Write("\x1A");
    }
    folder.Close();
    rewrite.Commit();
  } catch (const RewriteFailed& failure) {
    ShowRewriteProblem(platform, key, RewriteFailureText(failure, packed));
  }
}

}  // namespace tarnwick
