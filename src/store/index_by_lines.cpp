// Index building one ReadFolderLine call at a time: the plain algorithm,
// kept beside the fast path as the reference that its records must match.

#include <string>

#include "platform/text.h"
#include "store/header_fields.h"
#include "store/index_builder.h"
#include "store/index_scan.h"

namespace tarnwick {
namespace {

constexpr std::size_t kAttachmentScanLines = 500;

using text::IsRunOf;
using text::StartsWith;

// Characters first to last (1-based, inclusive) of a line; empty when the
// range is empty, cut at the line's end.
std::string_view Characters(std::string_view line, std::int64_t first, std::int64_t last) {
  if (first < 1) first = 1;
  if (last > static_cast<std::int64_t>(line.size())) last = static_cast<std::int64_t>(line.size());
  if (last < first) return std::string_view("", 0);  // never a null text
  return line.substr(static_cast<std::size_t>(first - 1),
                     static_cast<std::size_t>(last - first + 1));
}

// 1-based position of a text in the line, 0 when it is not there.
std::int64_t PositionOf(std::string_view line, std::string_view text) {
  const std::size_t at = line.find(text);
  return at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
}

std::string CoderHuHeaderSeparator() {
  std::string separator;
  for (int i = 0; i < 27; ++i) separator += "- ";
  return separator + "-";
}

std::string CoderHuArticleSeparator() {
  std::string separator;
  for (int i = 0; i < 25; ++i) separator += "=3D";
  return separator + "=";
}

enum class Scan { kMessage, kEndBuild };

struct LineBuild {
  Store& store;
  FolderReader& reader;
  IndexRecord& record;
  FolderKind kind;
  std::int64_t msgStart = 0;
  std::int64_t msgEnd = 0;
  std::int64_t bodyStart = 0;
  std::int32_t lastKey = 0;
  std::int64_t lineCount = 0;
  std::int64_t articleLines = 0;
  HeaderParse header{};
};

std::string& Line(LineBuild& build) {
  return build.reader.CurrentLine;
}
void ReadLine(LineBuild& build) {
  ReadFolderLine(build.reader);
}
std::int64_t Position(const LineBuild& build) {
  return build.reader.Position();
}

// Returns where the first message begins.
std::int64_t SkipPreamble(LineBuild& build) {
  FolderReader& reader = build.reader;
  if (build.kind == FolderKind::kMailbox || build.kind == FolderKind::kMailbox2) {
    // Bytes before the first "From " line are no message.
    std::int64_t lineStart = 0;
    do {
      lineStart = Position(build);
      ReadLine(build);
    } while (!reader.AtFileEnd && !StartsWith(Line(build), "From "));
    return lineStart;
  }
  if (build.kind == FolderKind::kCoderList) {
    do {
      ReadLine(build);
    } while (!reader.AtFileEnd && !IsRunOf(Line(build), '-', 70));
    ReadLine(build);
  } else if (build.kind == FolderKind::kCoderHu) {
    build.store.ConversionMode = 2;
    do {
      ReadLine(build);
    } while (!reader.AtFileEnd && !StartsWith(Line(build), "**********"));
    ReadLine(build);
  } else if (build.kind == FolderKind::kHix) {
    bool afterEmptyLine = false;
    for (;;) {
      ReadLine(build);
      if (reader.AtFileEnd || (afterEmptyLine && IsRunOf(Line(build), '=', 55))) break;
      afterEmptyLine = Line(build).empty();
    }
  }
  return Position(build);
}

// Kinds 2, 3, 4 and 6: mail header lines, an empty line, the body.
Scan ScanMailMessage(LineBuild& build) {
  FolderReader& reader = build.reader;
  IndexRecord& record = build.record;
  do {
    ReadLine(build);
    ParseHeaderLine(Line(build), record, build.header);
    CheckAttachmentLine(Line(build), record);
    if (reader.AtFileEnd) return Scan::kEndBuild;
    // A folder message without an empty line ends at its 0x1A all the same:
    // read on, its header would swallow the next message.
  } while (!Line(build).empty() && !(build.kind == FolderKind::kFolder && reader.AtMessageEnd));
  FinishHeader(record, build.header);
  build.bodyStart = Position(build);
  if (record.dateKey == 0) record.dateKey = ParseDateKey(record.dateText);

  if (build.kind == FolderKind::kFolder) {
    while (!reader.AtMessageEnd) {
      ReadLine(build);
      ++build.lineCount;
      UpdateChecksum(record.checksum, Line(build));
      if (build.lineCount < static_cast<std::int64_t>(kAttachmentScanLines)) {
        CheckAttachmentLine(Line(build), record);
      }
    }
    build.msgEnd = Position(build);
  } else if (build.kind == FolderKind::kCoderList) {
    while (!reader.AtMessageEnd) {
      build.msgEnd = Position(build);
      ReadLine(build);
      ++build.lineCount;
      if (IsRunOf(Line(build), '-', 30)) {
        ReadLine(build);
        break;
      }
      UpdateChecksum(record.checksum, Line(build));
      if (build.lineCount < static_cast<std::int64_t>(kAttachmentScanLines)) {
        CheckAttachmentLine(Line(build), record);
      }
    }
  } else {
    while (!reader.AtMessageEnd) {
      build.msgEnd = Position(build);
      ReadLine(build);
      if (StartsWith(Line(build), "From ")) return Scan::kMessage;
      ++build.lineCount;
      UpdateChecksum(record.checksum, Line(build));
      if (build.lineCount < static_cast<std::int64_t>(kAttachmentScanLines)) {
        CheckAttachmentLine(Line(build), record);
      }
    }
    // The last line of the file belongs to the message, line break or not.
    build.msgEnd = Position(build);
  }
  return Scan::kMessage;
}

void ReadHixHeaderLine(LineBuild& build) {
  IndexRecord& record = build.record;
  const std::string& line = Line(build);
  const std::int64_t length = static_cast<std::int64_t>(line.size());
  std::int64_t bracket = PositionOf(line, " [");
  if (bracket == 0) bracket = length + 1;
  if (StartsWith(line, "Felado : ")) {
    record.from = CleanText(DecodeHeaderText(Characters(line, 10, bracket - 1)));
  } else if (StartsWith(line, "E-mail : ")) {
    record.from = "<" + std::string(Characters(line, 10, bracket - 1)) + "> " + record.from.str();
  } else if (StartsWith(line, "Temakor: ")) {
    const std::size_t open = line.rfind('(');
    const std::int64_t p = open == std::string::npos ? 0 : static_cast<std::int64_t>(open) + 1;
    build.articleLines = TextToInt(Characters(line, p + 2, length - 6));
    record.subject =
        p == 0 ? std::string() : CleanText(DecodeHeaderText(Characters(line, 10, p - 2)));
  } else if (StartsWith(line, "Idopont:")) {
    record.dateText = Characters(line, 10, 89);
  }
}

// Kind 5: an article header block, the announced lines, then the body up
// to and including the next line of 55 "=".
Scan ScanHixArticle(LineBuild& build) {
  FolderReader& reader = build.reader;
  IndexRecord& record = build.record;
  build.articleLines = 0;
  do {
    ReadLine(build);
    ++build.lineCount;
    ReadHixHeaderLine(build);
  } while (!Line(build).empty());
  if (build.lineCount == 1) return Scan::kEndBuild;
  record.dateKey = ParseDateKey(record.dateText);
  build.bodyStart = Position(build);
  for (std::int64_t i = 0; i <= build.articleLines; ++i) {
    ReadLine(build);
    UpdateChecksum(record.checksum, Line(build));
    CheckAttachmentLine(Line(build), record);
  }
  do {
    build.msgEnd = Position(build);
    ReadLine(build);
    UpdateChecksum(record.checksum, Line(build));
    CheckAttachmentLine(Line(build), record);
  } while (!reader.AtFileEnd && !IsRunOf(Line(build), '=', 55));
  return Scan::kMessage;
}

// Kind 7: "Felado: " and "Temakor: " lines up to the line of "- " pairs,
// then the body up to and including the quoted-printable line of "=".
Scan ScanCoderHuArticle(LineBuild& build) {
  FolderReader& reader = build.reader;
  IndexRecord& record = build.record;
  const std::string headerEnd = CoderHuHeaderSeparator();
  const std::string articleEnd = CoderHuArticleSeparator();
  do {
    ReadLine(build);
    ++build.lineCount;
    const std::string& line = Line(build);
    if (StartsWith(line, "Felado: "))
      record.from = CleanText(DecodeHeaderText(Characters(line, 9, 255)));
    if (StartsWith(line, "Temakor: ")) {
      record.subject = CleanText(DecodeHeaderText(Characters(line, 10, 255)));
    }
    if (reader.AtMessageEnd || reader.AtFileEnd) return Scan::kEndBuild;
  } while (Line(build) != headerEnd);
  build.bodyStart = Position(build);
  do {
    build.msgEnd = Position(build);
    ReadLine(build);
    UpdateChecksum(record.checksum, Line(build));
    CheckAttachmentLine(Line(build), record);
  } while (!reader.AtFileEnd && Line(build) != articleEnd);
  return Scan::kMessage;
}

Scan ScanMessage(LineBuild& build) {
  switch (build.kind) {
    case FolderKind::kHix:
      return ScanHixArticle(build);
    case FolderKind::kCoderHu:
      return ScanCoderHuArticle(build);
    default:
      return ScanMailMessage(build);
  }
}

bool ListEnds(const LineBuild& build) {
  const FolderReader& reader = build.reader;
  if (build.kind == FolderKind::kCoderList && !reader.CurrentLine.empty()) return true;
  // Offsets are 32-bit: a file is read no further than ReadLimit, where every
  // further message would be empty.
  return reader.AtFileEnd || reader.Position() >= reader.ReadLimit;
}

}  // namespace

void BuildIndexByLines(Platform& platform, StoreNotices& notices, Store& store) {
  std::optional<BuildStart> start = StartBuild(platform, notices, store);
  if (!start) return;
  IndexRecord scanned;
  LineBuild build{store, store.reader, scanned, store.shown.CurrentKind};
  StartReader(store.reader, std::move(start->folder), build.kind, start->position, kNoReadLimit);
  build.lastKey = start->lastKey;
  build.msgStart = start->generating ? SkipPreamble(build) : Position(build);

  RecordOutput output(store.list);
  for (;;) {
    IndexRecord& record = build.record;
    store.reader.AtMessageEnd = false;
    ClearIndexRecord(record);
    record.fileName = "";
    record.offset = static_cast<std::int32_t>(build.msgStart);
    build.lineCount = 0;
    if (ScanMessage(build) == Scan::kEndBuild) break;
    // Offsets are 32-bit: a message that runs into ReadLimit is cut off
    // there and is not indexed, like a message the end of the file cuts.
    if (Position(build) >= store.reader.ReadLimit) break;
    if (record.dateKey == 0) {
      record.dateKey = build.lastKey;
    } else {
      build.lastKey = record.dateKey;
    }
    record.size = static_cast<std::int32_t>(build.msgEnd - build.msgStart);
    record.bodySize = static_cast<std::int32_t>(build.msgEnd - build.bodyStart);
    PutRecord(output, record);
    if (ListEnds(build)) break;
    build.msgStart = build.msgEnd;
  }
  FinishOutput(output);
  store.reader.file.Close();
}

}  // namespace tarnwick
