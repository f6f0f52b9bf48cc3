#include "store/copying.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/locking.h"
#include "platform/runtime_error.h"
#include "store/block_lines.h"
#include "store/header_fields.h"
#include "store/index_builder.h"

namespace tarnwick {
namespace {

// Bytes gathered before they go to the target in one write.
constexpr std::size_t kCopyBlock = 64 * 1024;
constexpr std::size_t kPieceLength = 255;

// The target file being appended to: bytes are gathered and written in
// large blocks; size is the target's size with what is still gathered.
struct TargetWriter {
  File& file;
  std::string_view lineEnd;
  std::int64_t size = 0;
  std::string pending;

  void Write(std::string_view bytes) {
    pending += bytes;
    size += static_cast<std::int64_t>(bytes.size());
    if (pending.size() >= kCopyBlock) Flush();
  }
  void Flush() {
    file.Write(pending);
    pending.clear();
  }
};

// One line and the target's line end. The reader returns a physical line
// longer than 255 characters in pieces of 255; such a piece goes without a
// line end, so that the line comes out whole in the target.
void WriteCopyLine(TargetWriter& target, std::string_view line) {
  target.Write(line);
  if (line.size() < kPieceLength) target.Write(target.lineEnd);
}

// A write that failed on the target (a full disk, a read-only file) is
// reported; the caller has already taken back what was written.
void ReportWriteFailure(StoreNotices& notices, std::string_view path) {
  notices.Alert(StoreAlert::kWriteFailed, path);
}

bool FailedOn(const RuntimeError& error, std::string_view path) {
  return error.file == path;
}

// --- Into the new-mail directory -------------------------------------------

// "y", seven random digits and ".cnm", drawn again while the name is taken.
// The file is made exclusively, so that nothing at the name (a file another
// program made meanwhile, a link) is ever written over or through.
std::string RandomNewMailPath(Platform& platform, std::string_view directory) {
  std::string name = "y";
  for (int i = 0; i < 7; ++i) name += static_cast<char>('0' + NextRandom(platform.random, 10));
  return std::string(directory) + name + ".cnm";
}

bool AppendToNewMail(Platform& platform, StoreNotices& notices, std::string_view directory,
                     const IndexRecord& record, const MessageExporter& exportMessage) {
  std::string path = RandomNewMailPath(platform, directory);
  Result<File> file = TryOpenFile(platform.files, path, OpenMode::kCreateNew);
  while (!file && DosErrorOf(file.status()) == dos_error::kFileExists) {
    path = RandomNewMailPath(platform, directory);
    file = TryOpenFile(platform.files, path, OpenMode::kCreateNew);
  }
  if (!file) {
    notices.Alert(StoreAlert::kNewMailFileNotMade, directory);
    return false;
  }
  try {
    TextWriter writer(std::move(*file));
    exportMessage(writer, record);
    writer.Close();
  } catch (const RuntimeError& error) {
    EraseFile(platform.files, path);
    if (!FailedOn(error, path)) throw;
    ReportWriteFailure(notices, path);
    return false;
  }
  return true;
}

// --- Into a folder or mailbox file -------------------------------------------

// A line that a mailbox would take for the start of a message, or such a
// line quoted already: "From " after any number of ">". In a mailbox such
// a line gets one more ">" (the quoting that mailbox readers undo by taking
// one away), so index building, which begins a message at every line that
// begins "From ", sees the message whole. A message read from a mailbox has
// its lines quoted already and is copied as it stands.
bool BeginsFromLine(std::string_view line) {
  const std::size_t quotes = line.find_first_not_of('>');
  return quotes != std::string_view::npos && line.substr(quotes).starts_with("From ");
}

// A body line that a mailbox quoted when the message came into it: one ">"
// comes off when the message leaves for a file that is no mailbox, so that
// the text is what was filed.
std::string_view UnquotedFromLine(std::string_view line) {
  return line.starts_with('>') && BeginsFromLine(line) ? line.substr(1) : line;
}

// --- The "From " line of a mailbox ------------------------------------------

constexpr std::string_view kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int DayOfWeek(int year, int month, int day) {
  static constexpr int kMonthOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) --year;
  return (year + year / 4 - year / 100 + year / 400 + kMonthOffsets[month - 1] + day) % 7;
}

// The date and time of a Date text ("Tue, 14 Nov 2023 22:13:20 +0000", the
// day name and the seconds optional), as written; false when it is not one.
bool ReadDateText(std::string_view text, CivilTime& time) {
  std::string cleaned(text);
  for (char& c : cleaned) {
    if (c == ',') c = ' ';
  }
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = cleaned.find_first_not_of(" \t", at)) != std::string::npos) {
    const std::size_t end = cleaned.find_first_of(" \t", at);
    words.push_back(cleaned.substr(at, end - at));
    at = end;
  }
  std::size_t w = 0;
  if (w < words.size() && !words[w].empty() &&
      !std::isdigit(static_cast<unsigned char>(words[w][0])))
    ++w;
  if (w + 3 >= words.size()) return false;
  const int day = std::atoi(words[w].c_str());
  const int month = MonthNumber(words[w + 1]);
  int year = std::atoi(words[w + 2].c_str());
  if (words[w + 2].size() == 2) year += year < 50 ? 2000 : 1900;
  int hour = 0, minute = 0, second = 0;
  const int fields = std::sscanf(words[w + 3].c_str(), "%d:%d:%d", &hour, &minute, &second);
  if (day < 1 || day > 31 || month == 0 || year < 1000 || fields < 2 || hour > 23 || minute > 59 ||
      second > 60) {
    return false;
  }
  time = CivilTime{year, month, day, DayOfWeek(year, month, day), hour, minute, second, 0, 0};
  return true;
}

// The "From " line that begins a message in a mailbox, dated as mailbox
// readers want it, in the form of asctime: "From ADDR Tue Nov 14 22:13:20 2023".
// The message's own Date sets the time; a message without one is dated now.
std::string MailboxFromLine(std::string_view address, std::string_view dateText,
                            const CivilTime& now) {
  CivilTime time = now;
  if (!ReadDateText(dateText, time)) time.dayOfWeek = DayOfWeek(now.year, now.month, now.day);
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %04d",
                kDayNames[(time.dayOfWeek % 7 + 7) % 7].data(),
                kMonthNames[(time.month + 11) % 12].data(), time.day, time.hour, time.minute,
                time.second, time.year);
  return "From " + std::string(address.empty() ? "MAILER-DAEMON" : address) + " " + text;
}

// The line ends a mailbox file already has: those of its first line; a new
// or empty mailbox gets the LF of Unix mailboxes.
std::string_view LineEndOf(File& file, std::int64_t size) {
  char head[4096];
  file.Seek(0);
  const std::size_t got =
      file.ReadSome(head, static_cast<std::size_t>(std::min<std::int64_t>(size, sizeof head)));
  const std::string_view text(head, got);
  const std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return "\n";
  return lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

// Line by line, with the target's line ends: a "From " line first into a
// mailbox file (unless the message begins with one) and its "From " lines
// quoted there, one 0x1A last into a folder file. The new record gets the
// body's size and checksum, and the mark of the source record (current),
// which the copy sets when it sees an attachment. The empty line that the reader returns when the
// message ends right after a line break is not written: it is no line of
// the message, and every copy would grow the message by one empty line.
void CopyLines(Store& store, TargetWriter& out, FolderKind targetKind, IndexRecord& current,
               IndexRecord& newRecord, const CivilTime& now) {
  FolderReader& reader = store.reader;
  const bool fromMailbox = IsMailboxKind(store.shown.CurrentKind);
  const bool quoteFromLines = targetKind != FolderKind::kFolder && !fromMailbox;
  const bool unquoteFromLines = targetKind == FolderKind::kFolder && fromMailbox;
  newRecord.checksum = 0;
  std::int64_t bodyStart = out.size;
  bool inHeader = true;
  bool lineWasEnded = true;  // the last piece read ended at a line break
  int emptyLinesWaiting = 0;
  bool first = true;
  std::string upper;
  for (;;) {
    ReadFolderLine(reader);
    const std::string& line = reader.CurrentLine;
    const bool last = reader.AtMessageEnd;
    // A message from a mailbox brings its own "From " line, which serves the
    // target as it stands; a second one would begin an empty message.
    if (first && targetKind != FolderKind::kFolder && !line.starts_with("From ")) {
      WriteCopyLine(out,
                    MailboxFromLine(AddressOf(current.from.view()), current.dateText.view(), now));
    }
    const bool ownFromLine = first && line.starts_with("From ");
    first = false;
    if (last && line.empty() && lineWasEnded) break;
    const bool quote = quoteFromLines && lineWasEnded && !ownFromLine && BeginsFromLine(line);
    const std::string_view text =
        unquoteFromLines && lineWasEnded && !ownFromLine ? UnquotedFromLine(line) : line;
    // Empty body lines wait for the next line: the one that parted a
    // mailbox message from the next is the mailbox's, not the message's.
    if (!inHeader && text.empty() && lineWasEnded) {
      ++emptyLinesWaiting;
      lineWasEnded = true;
      if (last) break;
      continue;
    }
    for (; emptyLinesWaiting > 0; --emptyLinesWaiting) WriteCopyLine(out, "");
    if (quote) out.Write(">");
    if (!inHeader) {
      if (quote) UpdateChecksum(newRecord.checksum, ">");
      UpdateChecksum(newRecord.checksum, text);
    }
    WriteCopyLine(out, text);
    if (current.mark == ' ') {
      upper = line;
      CheckAttachmentLine(upper, current);
    }
    if (inHeader && line.empty()) {
      inHeader = false;
      bodyStart = out.size;
    }
    lineWasEnded = line.size() < kPieceLength;
    if (last) break;
  }
  // Out of a mailbox its separating empty line stays behind; into one, an
  // empty line parts the message from the next "From " line.
  if (fromMailbox && targetKind == FolderKind::kFolder && emptyLinesWaiting > 0)
    --emptyLinesWaiting;
  if (targetKind != FolderKind::kFolder && emptyLinesWaiting == 0) emptyLinesWaiting = 1;
  for (; emptyLinesWaiting > 0; --emptyLinesWaiting) WriteCopyLine(out, "");
  if (targetKind == FolderKind::kFolder) out.Write("\x1A");
  newRecord.bodySize = static_cast<std::int32_t>(out.size - bodyStart);
  newRecord.mark = current.mark;
}

// The target's index gets the new record only when it is up to date: its
// last record ends where the folder ended before the copy, and describes
// the message there. An empty index
// is up to date only while the folder holds no message, since otherwise the
// messages before the new one would never be indexed.
void AppendIndexRecord(Platform& platform, const CopyTarget& target, File& targetFile,
                       std::int64_t targetSize, std::int64_t newSize, IndexRecord record) {
  Result<File> index =
      TryOpenFile(platform.files, IndexPathOf(target.TargetPath), OpenMode::kReadWrite);
  if (!index) return;
  const std::int64_t count = CountRecords(*index);
  const std::int64_t empty =
      target.TargetKind == FolderKind::kFolder ? static_cast<std::int64_t>(kFolderHeaderSize) : 0;
  bool upToDate = count == 0 && targetSize <= empty;
  if (count > 0) {
    RecordBytes bytes{};
    index->Seek((count - 1) * static_cast<std::int64_t>(kIndexRecordSize));
    index->ReadExact(bytes.data(), bytes.size());
    const IndexRecord lastRecord = DecodeIndexRecord(bytes);
    // Its last message must also still be the one it describes: another
    // program may have rewritten the target to the same length.
    upToDate = static_cast<std::int64_t>(lastRecord.offset) + lastRecord.size == targetSize &&
               LastRecordInPlace(targetFile, target.TargetKind, lastRecord, targetSize);
  }
  if (!upToDate) return;
  record.offset = static_cast<std::int32_t>(targetSize);
  record.size = static_cast<std::int32_t>(newSize - targetSize);
  record.selected = 0;
  const std::int64_t end = count * static_cast<std::int64_t>(kIndexRecordSize);
  try {
    index->Seek(end);
    const RecordBytes bytes = EncodeIndexRecord(record);
    index->Write(bytes.data(), bytes.size());
    index->Close();
  } catch (const RuntimeError&) {
    // The message is filed; an index left as it was is completed the next
    // time the folder is opened, but half a record would spoil it.
    if (index->IsOpen()) {
      index->Seek(end);
      index->Truncate();
    }
  }
}

// A copy killed half-way leaves a message cut short at the end of the
// target: a folder message without its 0x1A, a mailbox message without its
// last line end. Returns what ends such a tail, so that the cut message stays
// one of its own and the next one does not run on from it; nothing when the
// target ends the way a whole message ends.
std::string ClosingOfCutTail(File& file, FolderKind targetKind, std::int64_t size,
                             std::string_view lineEnd) {
  const std::int64_t empty =
      targetKind == FolderKind::kFolder ? static_cast<std::int64_t>(kFolderHeaderSize) : 0;
  if (size <= empty) return {};
  char last = 0;
  file.Seek(size - 1);
  file.ReadExact(&last, 1);
  if (targetKind == FolderKind::kFolder) return last == '\x1A' ? "" : "\x1A";
  if (last == '\n') return {};
  // The line end, then the empty line that parts a mailbox message from
  // the next one's "From " line, in the mailbox's own line ends.
  if (last == '\r') return "\n" + std::string(lineEnd);
  return std::string(lineEnd) + std::string(lineEnd);
}

// After the cut tail was ended, the last index record that ran to the
// target's old end (or, in a mailbox, to the start of its unended last
// line, as older indexes count it) takes in what lies between, so that the
// index again ends where the target ends, as a fresh build of the target
// makes it. An index ending before the cut message is left short: the
// next opening indexes the cut message and what follows.
void TakeInClosedTail(Platform& platform, const CopyTarget& target, std::int64_t cutSize,
                      std::int64_t closedSize) {
  Result<File> index =
      TryOpenFile(platform.files, IndexPathOf(target.TargetPath), OpenMode::kReadWrite);
  if (!index) return;
  const std::int64_t count = CountRecords(*index);
  if (count == 0) return;
  const std::int64_t at = (count - 1) * static_cast<std::int64_t>(kIndexRecordSize);
  RecordBytes bytes{};
  index->Seek(at);
  index->ReadExact(bytes.data(), bytes.size());
  IndexRecord last = DecodeIndexRecord(bytes);
  const std::int64_t end = static_cast<std::int64_t>(last.offset) + last.size;
  bool takesIn = end == cutSize;
  if (IsMailboxKind(target.TargetKind) && end < cutSize &&
      cutSize - end <= static_cast<std::int64_t>(kPieceLength)) {
    Result<File> folder = TryOpenFile(platform.files, target.TargetPath, OpenMode::kRead);
    if (!folder) return;
    std::string line(static_cast<std::size_t>(cutSize - end), '\0');
    folder->Seek(end);
    folder->ReadExact(line.data(), line.size());
    takesIn = line.find('\n') == std::string::npos && !line.starts_with("From ");
  }
  if (!takesIn) return;
  const auto grown = static_cast<std::int32_t>(closedSize - end);
  last.size += grown;
  last.bodySize += grown;
  bytes = EncodeIndexRecord(last);
  index->Seek(at);
  index->Write(bytes.data(), bytes.size());
  index->Close();
}

bool AppendToFile(Platform& platform, StoreNotices& notices, Store& store, IndexRecord& record,
                  const CopyTarget& target) {
  // The target's lock keeps a mail transport's append and a rewrite of the
  // target out until the message is written and flushed.
  const FolderLock lock = LockFolder(platform.files, target.TargetPath);
  if (!lock.IsHeld() && FileExists(platform.files, target.TargetPath)) {
    notices.Alert(StoreAlert::kTargetLocked, target.TargetPath);
    return false;
  }
  OpenMessage(platform, store, record);
  Result<File> file = TryOpenFile(platform.files, target.TargetPath, OpenMode::kReadWrite);
  if (!file) {
    store.reader.file.Close();
    notices.Alert(StoreAlert::kTargetMissing, target.TargetPath);
    return false;
  }
  IndexRecord newRecord = record;
  // Where the message goes: after the closing of a cut tail once that is
  // written; a failure before takes the target back to its old size.
  std::int64_t targetSize = file->Size();
  TargetWriter out{*file, "\n", targetSize, {}};
  try {
    if (target.TargetKind != FolderKind::kFolder) out.lineEnd = LineEndOf(*file, targetSize);
    const std::string closing = ClosingOfCutTail(*file, target.TargetKind, targetSize, out.lineEnd);
    file->Seek(targetSize);
    if (!closing.empty()) {
      file->Write(closing);
      const std::int64_t cutSize = targetSize;
      targetSize += static_cast<std::int64_t>(closing.size());
      out.size = targetSize;
      TakeInClosedTail(platform, target, cutSize, targetSize);
    }
    if (store.shown.CurrentKind == FolderKind::kFolder &&
        target.TargetKind == FolderKind::kFolder) {
      // Between folders the stored bytes are copied as they are, 0x1A included.
      File& source = store.reader.file;
      source.Seek(newRecord.offset);
      CopyBytes(source, *file, newRecord.size);
      out.size += newRecord.size;
    } else {
      CopyLines(store, out, target.TargetKind, record, newRecord, platform.clock.Now());
      out.Flush();
    }
  } catch (const RuntimeError& error) {
    store.reader.file.Close();
    if (file->IsOpen()) {
      try {
        file->Seek(targetSize);
        file->Truncate();
      } catch (const RuntimeError&) {
      }
    }
    if (!FailedOn(error, target.TargetPath)) throw;
    ReportWriteFailure(notices, target.TargetPath);
    return false;
  }
  AppendIndexRecord(platform, target, *file, targetSize, out.size, newRecord);
  store.reader.file.Close();
  try {
    file->Sync();
    file->Close();
  } catch (const RuntimeError&) {
    ReportWriteFailure(notices, target.TargetPath);
    return false;
  }
  return true;
}

}  // namespace

void PrepareMessageFile(Platform& platform, Store& store, const IndexRecord& record,
                        std::string_view workFile, ShortText<255>& messageFile) {
  const ShownList& shown = store.shown;
  if (!shown.IsFolderList) {
    messageFile = shown.CurrentPath.str() + record.fileName.str();
    return;
  }
  messageFile = workFile;
  TextWriter work(OpenFile(platform.files, messageFile.view(), OpenMode::kCreatePrivate));
  WriteStoredMessage(platform, store, record, work);
  work.Close();
}

void WriteStoredMessage(Platform& platform, Store& store, const IndexRecord& record,
                        TextWriter& out) {
  const ShownList& shown = store.shown;
  FolderReader& reader = store.reader;
  StartReader(reader, OpenFile(platform.files, shown.CurrentPath.view(), OpenMode::kRead),
              shown.CurrentKind, record.offset,
              static_cast<std::int64_t>(record.offset) + record.size);
  // Every 255-character piece of a longer line gets a line of its own, as
  // the folder reader returns them (a line of a whole number of pieces ends
  // with an empty one), and the line read when the end was found is written
  // too (usually empty). The quoting a mailbox gave "From " lines of the
  // body comes off. The lines are read whole, a large block at a time.
  const bool unquote = IsMailboxKind(shown.CurrentKind);
  const std::int64_t end = static_cast<std::int64_t>(record.offset) + record.size;
  BlockLineReader lines(reader.file,
                        static_cast<std::size_t>(std::clamp<std::int64_t>(
                            record.size, 1, static_cast<std::int64_t>(kLineBlockSize))));
  lines.Start(shown.CurrentKind, record.offset, end);
  bool first = true;
  do {
    const std::string_view line = lines.Next();
    for (std::size_t at = 0; at <= line.size(); at += kPieceLength) {
      const std::string_view piece = line.substr(at, kPieceLength);
      out.WriteLine(unquote && !first && at == 0 ? UnquotedFromLine(piece) : piece, "\r\n");
      first = false;
    }
  } while (!lines.AtMessageEnd);
  reader.file.Close();
}

void OpenMessage(Platform& platform, Store& store, const IndexRecord& record) {
  const ShownList& shown = store.shown;
  if (IsDirectoryKind(shown.CurrentKind)) {
    File file =
        OpenFile(platform.files, shown.CurrentPath.str() + record.fileName.str(), OpenMode::kRead);
    const std::int64_t size = file.Size();
    StartReader(store.reader, std::move(file), shown.CurrentKind, 0, size);
  } else {
    StartReader(store.reader, OpenFile(platform.files, shown.CurrentPath.view(), OpenMode::kRead),
                shown.CurrentKind, record.offset,
                static_cast<std::int64_t>(record.offset) + record.size);
  }
}

bool AppendToFolder(Platform& platform, StoreNotices& notices, Store& store, IndexRecord& record,
                    const CopyTarget& target, const MessageExporter& exportMessage) {
  if (target.TargetKind == FolderKind::kNewMail) {
    return AppendToNewMail(platform, notices, target.TargetPath, record, exportMessage);
  }
  return AppendToFile(platform, notices, store, record, target);
}

std::string IndexPathOf(std::string_view folderPath) {
  const std::size_t size = folderPath.size();
  // A dot right after a directory separator begins a hidden file's name,
  // not an extension.
  const bool hasExtension =
      size >= 4 && folderPath[size - 4] == '.' &&
      (size == 4 || (folderPath[size - 5] != '\\' && folderPath[size - 5] != '/'));
  if (hasExtension) return std::string(folderPath.substr(0, size - 4)) + ".IDX";
  return std::string(folderPath) + ".IDX";
}

void CopyBytes(File& source, File& target, std::int64_t count) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::int64_t>(
      std::max<std::int64_t>(count, 0), static_cast<std::int64_t>(kCopyBlock))));
  while (count > 0) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(count, static_cast<std::int64_t>(block.size())));
    source.ReadExact(block.data(), n);
    target.Write(block.data(), n);
    count -= static_cast<std::int64_t>(n);
  }
}

}  // namespace tarnwick
