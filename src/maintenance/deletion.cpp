#include "maintenance/deletion.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "maintenance/folder_rewrite.h"
#include "maintenance/line_reader.h"
#include "maintenance/record_table.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/safe_rewrite.h"
#include "platform/text.h"
#include "screen/boxes.h"
#include "store/header_fields.h"

namespace tarnwick {
namespace {

constexpr std::string_view kPackedFolder = "-packed-.vud";
constexpr std::string_view kPackedIndex = "-packed-.idx";

bool Asked(Platform& platform, std::string_view question) {
  MessageBox(platform.console, question, colour::kRed, colour::kWhite);
  GetKey(platform);
  return IsYes(platform.key);
}

std::int64_t EndOf(const IndexRecord& record) {
  return static_cast<std::int64_t>(record.offset) + record.size;
}

// The list's records as they stand once the marked messages are removed,
// in file order, read through a fixed buffer: those before the first
// marked one as they are, then each kept one moved down over the removed
// ones, with its new offset.
class RecordsAfterRemoval {
 public:
  // Returns the records from record number `from` on; firstDeleted is the
  // number of the first marked record and start its offset.
  RecordsAfterRemoval(MessageList& list, std::int32_t firstDeleted, std::int64_t start,
                      std::int32_t from)
      : reader_(list, from), firstDeleted_(firstDeleted), next_(start) {}

  // The next record that stays, with the offset it had; false after the last.
  bool Next(IndexRecord& record, std::int64_t& oldOffset) {
    while (reader_.Next(record)) {
      oldOffset = record.offset;
      if (reader_.Number() < firstDeleted_) return true;
      if (record.deleted) continue;
      record.offset = static_cast<std::int32_t>(next_);
      next_ += record.size;
      return true;
    }
    return false;
  }

 private:
  ListRecordReader reader_;
  std::int32_t firstDeleted_;
  std::int64_t next_;  // where the next kept message goes
};

// Copies the kept messages from the first deleted one on, each run of
// neighbouring kept messages in one piece; returns the bytes copied.
std::int64_t CopyKeptMessages(File& folder, RewriteOutput& out, MessageList& list,
                              std::int32_t firstDeleted, std::int64_t start) {
  RecordsAfterRemoval kept(list, firstDeleted, start, firstDeleted + 1);
  std::int64_t copied = 0;
  std::int64_t runStart = -1, runLength = 0;
  auto flushRun = [&] {
    if (runLength > 0) out.CopyFrom(folder, runStart, runLength);
    runStart = -1;
    runLength = 0;
  };
  IndexRecord record;
  std::int64_t offset = 0;
  while (kept.Next(record, offset)) {
    if (runStart < 0 || runStart + runLength != offset) {
      flushRun();
      runStart = offset;
    }
    runLength += record.size;
    copied += record.size;
  }
  flushRun();
  return copied;
}

// The number of the first record marked deleted, in file order, and its
// offset; nothing when none is.
std::optional<std::pair<std::int32_t, std::int64_t>> FirstDeleted(MessageList& list) {
  ListRecordReader reader(list);
  IndexRecord record;
  while (reader.Next(record)) {
    if (record.deleted) return std::make_pair(reader.Number(), std::int64_t{record.offset});
  }
  return std::nullopt;
}

}  // namespace

void ShowRewriteProblem(Platform& platform, std::string_view text) {
  MessageBox(platform.console, text, colour::kRed, colour::kWhite);
  GetKey(platform);
}

// --- DeleteMarkedMails -----------------------------------------------------------

void DeleteMarkedMails(Platform& platform, Store& store, const Settings& settings) {
  MessageList& list = store.list;
  const ShownList& shown = store.shown;
  if (list.ListCount <= 0 || !shown.IsFolderList || store.counters.DeletedCount == 0) return;
  // The records are read from the list file in order, a buffer at a time,
  // whenever they are needed: memory stays the same whatever the list's length.
  const auto firstDeleted = FirstDeleted(list);
  if (!firstDeleted) return;
  const auto [first, start] = *firstDeleted;
  if (!Asked(platform, "Delete marked mails now?")) return;

  try {
    SafeRewrite rewrite(platform.files, shown.CurrentPath.view(), shown.IndexPath.view(),
                        settings.FOLDER_DIR.view(), RewriteTargetOf(shown.CurrentKind));
    if (!ReadyToRewrite(platform, rewrite)) return;
    File folder = OpenFile(platform.files, shown.CurrentPath.view(), OpenMode::kRead);
    if (!ListStillMatchesFile(platform, store)) return;
    const std::int64_t indexedEnd = EndOf(LastRecordOf(list));

    RewriteOutput& out = rewrite.folder();
    out.CopyFrom(folder, 0, start);
    const std::int64_t copied = CopyKeptMessages(folder, out, list, first, start);
    // Mail appended to the file since its list was built stays at the end,
    // and the new index takes it in.
    const std::int64_t appended = rewrite.FolderSize() - indexedEnd;
    out.CopyFrom(folder, indexedEnd, appended);
    folder.Close();

    if (out.FlushedSize() != start + copied + appended) {
      MessageBox2(platform.console, Cwi(" VIGYÁZAT!!! Hiba törlésnél!"),
                  Cwi("A TEMP file kisebb mint kéne legyen. Folytassam?"), colour::kRed,
                  colour::kWhite);
      GetKey(platform);
      if (!IsYes(platform.key)) {
        ShowRewriteProblem(platform, Cwi("Lépj ki és töröld le az IDX filet!!!!!"));
        return;
      }
    }

    RecordsAfterRemoval planned(list, first, start, 0);
    std::int64_t unused = 0;
    if (!WriteIndexOfWrittenFolder(platform, rewrite, shown.CurrentKind, [&](IndexRecord& record) {
          return planned.Next(record, unused);
        })) {
      ShowRewriteProblem(platform, kNotAsPlanned);
      return;
    }
    rewrite.Commit();
    store.counters.DeletedCount = -1;
  } catch (const RewriteFailed& failure) {
    if (failure.committed) store.counters.DeletedCount = -1;
    ShowRewriteProblem(platform, RewriteFailureText(failure, shown.CurrentPath.view()));
  }
}

// --- PackFolder -----------------------------------------------------------------------

namespace {

using ascii::StartsWithUpper;
using text::StartsWith;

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

void PackFolder(Platform& platform, Store& store, const Settings& settings) {
  const ShownList& shown = store.shown;
  const std::string packed = settings.FOLDER_DIR.str() + std::string(kPackedFolder);
  const std::string packedIndex = settings.FOLDER_DIR.str() + std::string(kPackedIndex);
  File folder = OpenFile(platform.files, shown.CurrentPath.view(), OpenMode::kRead);
  try {
    SafeRewrite rewrite(platform.files, packed, packedIndex, settings.FOLDER_DIR.view(),
                        RewriteTarget::kOwnFile);
    if (!rewrite.IsLocked()) {
      ShowRewriteProblem(platform, "The folder is locked by another program!");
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
    ShowRewriteProblem(platform, RewriteFailureText(failure, packed));
  }
}

}  // namespace tarnwick
