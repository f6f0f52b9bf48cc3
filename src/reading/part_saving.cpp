/*
 * Turns one scanned MIME part back into the file it carries, either in the attachment directory or
 * in a temporary file handed to a mailcap program. Both ways run through SaveDecoded, which picks
 * a decoder from the part's flags and transfer encoding and reads the bytes from bodyStart to end
 * out of the message file open in the store's reader. Decoded bytes gather in a SavedBytes buffer,
 * which must be flushed before its file is closed. An attachment is named by SafePartFileName, a
 * temporary file by random digits and a suffix.
 */
#include "reading/part_saving.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/runtime_error.h"
#include "reading/export.h"
#include "reading/mailcap.h"
#include "reading/text_tools.h"
#include "screen/boxes.h"
#include "store/block_lines.h"
#include "store/code91.h"
#include "store/header_fields.h"
#include "store/mime_codecs.h"

namespace tarnwick {
namespace {

using text::StartsWith;

// Judges ASCII only: bytes from 0x80 up are refused here because SafePartFileName judges those as
// whole characters.
bool IsSafeNameChar(unsigned char c) {
  if (c < 0x20 || c == 0x7F || c >= 0x80) return false;
  return std::string_view(" \"'`$&;|<>(){}[]*?!\\/:~#%^=,").find(static_cast<char>(c)) ==
         std::string_view::npos;
}

std::string ExtensionFor(const MessagePart& part) {
  return part.isText ? ".txt" : ".bin";
}

// Bytes to the saved file in large writes.
struct SavedBytes {
  // Only a reference, so the writer has to outlive this buffer.
  TextWriter& file;
  std::string pending;
  void Put(std::string_view bytes) {
    pending += bytes;
    if (pending.size() >= 64 * 1024) Flush();
  }
  // Nothing flushes on destruction: whoever fills the buffer calls this last, or up to 64 KB of
  // the file's tail is lost.
  void Flush() {
    file.Write(pending);
    pending.clear();
  }
};

// The bytes of the part's body as stored, without the line break that
// belongs to the boundary after it, nor a folder's 0x1A.
void SaveAsStored(FolderReader& reader, const MessagePart& part, std::int64_t from,
                  SavedBytes& out) {
  File& file = reader.file;
  std::int64_t end = part.end;
  // Moves the file's read position, so the copy below has to seek back to the start.
  auto byteAt = [&file](std::int64_t at) {
    char c = 0;
    file.Seek(at);
    file.ReadExact(&c, 1);
    return c;
  };
  if (!part.endsAtBoundary && reader.kind == FolderKind::kFolder && end > from &&
      byteAt(end - 1) == 0x1A) {
    --end;
  }
  // One line break at most is dropped, and a CR only together with its LF. With from 100 and end
  // 104 over "ab\r\n", end becomes 102 and two bytes are saved.
  if (part.endsAtBoundary && end > from && byteAt(end - 1) == '\n') {
    --end;
    if (end > from && byteAt(end - 1) == '\r') --end;
  }
  file.Seek(from);
  std::string block;
  while (from < end) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(end - from, 64 * 1024));
    block.resize(n);
    file.ReadExact(block.data(), n);
    out.Put(block);
    from += static_cast<std::int64_t>(n);
  }
}

enum class Transfer { kAsStored, kBase64, kUuencode, kXxencode, kQuotedPrintable, kCode91 };

// The code91 flag comes first, since a part whose body begins with a Code91 block is marked so
// whatever its header declares. The names are compared in lower case, and an encoding not listed
// here is copied as stored.
Transfer TransferOf(const MessagePart& part) {
  if (part.code91) return Transfer::kCode91;
  const std::string& t = part.transfer;
  if (t == "base64") return Transfer::kBase64;
  if (t == "quoted-printable") return Transfer::kQuotedPrintable;
  if (t == "x-xxencode" || t == "xxencode") return Transfer::kXxencode;
  if (part.uuencoded || t == "x-uuencode" || t == "uuencode" || t == "x-uue" || t == "uue") {
    return Transfer::kUuencode;
  }
  return Transfer::kAsStored;
}

// uuencode and xxencode: the data lines after a "begin" line (when there is
// one) up to the "end" line; which alphabet it is, the first data line says.
void SaveUuOrXx(BlockLineReader& reader, Transfer transfer, SavedBytes& out) {
  bool begun = false;
  bool decided = false;
  bool xx = transfer == Transfer::kXxencode;
  do {
    const std::string_view line = reader.Next();
    // Only the first begin line is skipped; a later one would be taken as data. The continue still
    // tests for the message's end.
    if (!begun && StartsWith(UpperCopy(line.substr(0, 6)), "BEGIN ")) {
      begun = true;
      continue;
    }
    if (line == "end" || StartsWith(line, "end ")) break;
    // A backtick alone is a data line of length zero, which usually stands just before "end".
    if (line.empty() || line == "`") continue;
    if (!decided) {
      decided = true;
      // What the first data line looks like overrides the declared encoding, and the choice then
      // holds for the whole block.
      xx = LooksLikeXxLine(line);
    }
    std::string bytes;
    if (xx) {
      DecodeXxLine(line, bytes);
    } else {
      DecodeUuLine(line, bytes);
    }
    out.Put(bytes);
  } while (!reader.AtMessageEnd);
}

// Code91: the data lines between the begin line and the end line.
void SaveCode91(BlockLineReader& reader, SavedBytes& out) {
  // One decoder serves the whole block, because bits left over from one line carry into the next.
  Code91Decoder decoder;
  std::string bytes;
  bool begun = false;
  do {
    const std::string_view line = reader.Next();
    if (!begun) {
      begun = IsCode91BeginLine(line);
      continue;
    }
    if (IsCode91EndLine(line)) break;
    bytes.clear();
    decoder.Feed(line, bytes);
    out.Put(bytes);
  } while (!reader.AtMessageEnd);
  // After the end line, bytes still holds the previous line's output, already written; without
  // clearing it would be saved twice.
  bytes.clear();
  decoder.Finish(bytes);
  out.Put(bytes);
}

void SaveDecoded(FolderReader& reader, const MessagePart& part, SavedBytes& out) {
  const Transfer transfer = TransferOf(part);
  // A part whose header never ended has bodyStart -1; starting at its end makes the body empty.
  const std::int64_t from = part.bodyStart >= 0 ? part.bodyStart : part.end;
  if (transfer == Transfer::kAsStored) {
    SaveAsStored(reader, part, from, out);
    return;
  }
  // The loops below read a line before they test for the end, so an empty range must not reach
  // them.
  if (from >= part.end) return;
  BlockLineReader lines(reader.file, static_cast<std::size_t>(
                                         std::min<std::int64_t>(part.end - from, kLineBlockSize)));
  lines.Start(reader.kind, from, part.end);
  if (transfer == Transfer::kUuencode || transfer == Transfer::kXxencode) {
    SaveUuOrXx(lines, transfer, out);
    return;
  }
  if (transfer == Transfer::kCode91) {
    SaveCode91(lines, out);
    return;
  }
  Base64Decoder base64;
  std::string bytes;
  std::string lineEnd;
  do {
    const std::string_view line = lines.Next();
    bytes.clear();
    if (transfer == Transfer::kBase64) {
      // Decoded straight into the bytes waiting for the file.
      base64.Line(line, out.pending);
      // An empty Put adds nothing but writes the buffer out once it has reached 64 KB.
      out.Put({});
    } else {
      // A hard line break goes out before the next line: the last one
      // belongs to the boundary.
      if (lines.AtMessageEnd && line.empty()) break;
      // The break owed by the line before goes first. Lines "a" and "b" before a boundary give
      // "a", then "\r\n" and "b", with no break after "b"; after a soft break nothing is owed, so
      // "a=" and "b" give "ab".
      bytes = lineEnd;
      bool softBreak = false;
      bytes += DecodeQuotedPrintableBytes(line, softBreak);
      lineEnd = softBreak ? "" : "\r\n";
      if (!part.endsAtBoundary && lines.AtMessageEnd) bytes += lineEnd;
    }
    out.Put(bytes);
  } while (!lines.AtMessageEnd);
}

void Tell(Platform& platform, std::string_view text, std::string_view path, int background) {
  MessageBox2(platform.console, text, path, background,
              background == colour::kRed ? colour::kWhite : colour::kYellow);
  // The part list clears the screen when it returns, so the box has to wait for a key to be read.
  GetKey(platform);
}

}  // namespace

std::string SafePartFileName(const MessagePart& part, int index) {
  std::string name = part.fileName;
  // Only the last component of a path counts.
  const std::size_t slash = name.find_last_of("/\\:");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // Letters of every script stay; of ASCII only the safe characters, and
  // control, formatting and broken bytes go.
  std::string safe;
  // A run of replaced characters gives a single underscore: "my file?.txt" becomes "my_file_.txt",
  // and "a ?b" becomes "a_b".
  auto replaced = [&safe] {
    if (safe.empty() || safe.back() != '_') safe.push_back('_');
  };
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t start = pos;
    char32_t ch = 0;
    if (!ReadUtf8(name, pos, ch)) {
      // Steps over one byte, so that a broken sequence cannot stall the loop.
      ++pos;
      replaced();
    } else if (ch < 0x80) {
      if (IsSafeNameChar(static_cast<unsigned char>(ch))) {
        safe.push_back(static_cast<char>(ch));
      } else if (ch >= 0x20) {
        replaced();
      }
    } else if (ScreenGlyph(ch) == ch) {
      // Copies the character's original UTF-8 bytes; one that ScreenGlyph would show as something
      // else becomes an underscore instead.
      safe.append(name, start, pos - start);
    } else {
      replaced();
    }
  }
  // No hidden files, no "..", no name that reads as an option.
  while (!safe.empty() && (safe.front() == '.' || safe.front() == '-' || safe.front() == '_')) {
    safe.erase(0, 1);
  }
  while (!safe.empty() && (safe.back() == '.' || safe.back() == '_')) safe.pop_back();
  if (safe.size() > 64) {
    const std::size_t dot = safe.rfind('.');
    // The limit counts bytes. An extension of up to 10 bytes, dot included, survives the cut: an
    // 80-byte name ending in ".pdf" keeps at most 60 bytes before it. A longer one is cut like the
    // rest.
    const std::string extension =
        dot != std::string::npos && safe.size() - dot <= 10 ? safe.substr(dot) : "";
    safe = std::string(CutUtf8(safe, 64 - extension.size())) + extension;
  }
  bool letters = false;
  for (const char c : safe) letters = letters || (c != '.' && c != '_' && c != '-');
  if (!letters) safe = "part" + std::to_string(index) + ExtensionFor(part);
  return safe;
}

void SavePart(Platform& platform, Store& store, const PartTable& table, int index,
              std::string_view attachDir) {
  const MessagePart& part = table.parts.at(static_cast<std::size_t>(index));
  // The two are simply joined, so attachDir has to end in a separator.
  const std::string path = std::string(attachDir) + SafePartFileName(part, index);
  std::optional<TextWriter> file;
  switch (OpenSaveFile(platform, path, file)) {
    case SaveFileOutcome::kSkipped:
      return;
    case SaveFileOutcome::kCannotCreate:
      Tell(platform, "Cannot create the file:", path, colour::kRed);
      return;
    case SaveFileOutcome::kOpened:
      break;
  }
  SavedBytes out{*file, {}};
  SaveDecoded(store.reader, part, out);
  out.Flush();
  file->Close();
  Tell(platform, "Saved as:", path, colour::kCyan);
}

namespace {

// The directory part of a DOS path, its last separator included.
std::string DirectoryOf(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

// The part decoded into a new private file beside the viewer's copy; the
// file's DOS path, or nothing when it could not be made.
std::optional<std::string> SavePartAside(Platform& platform, Store& store, const MessagePart& part,
                                         std::string_view messageFile, std::string_view suffix) {
  for (int tries = 0; tries < 16; ++tries) {
    char name[32];
    // The mask keeps 32 bits, which %08x prints as exactly eight digits; bits of 0x2A give
    // "$part-0000002a".
    std::snprintf(name, sizeof name, "$part-%08x",
                  static_cast<unsigned>(SystemRandomBits() & 0xFFFFFFFFu));
    const std::string path = DirectoryOf(messageFile) + name + std::string(suffix);
    Result<File> made = TryOpenFile(platform.files, path, OpenMode::kCreateNewPrivate);
    if (!made) {
      // Only a name already taken is worth another draw, up to 16 in all; any other error would
      // meet the next name too.
      if (DosErrorOf(made.status()) == dos_error::kFileExists) continue;
      return std::nullopt;
    }
    TextWriter file(std::move(*made));
    SavedBytes out{file, {}};
    SaveDecoded(store.reader, part, out);
    out.Flush();
    file.Close();
    return path;
  }
  return std::nullopt;
}

}  // namespace

void OpenPartWithMailcap(Platform& platform, Store& store, const PartTable& table, int index,
                         const ViewSettings& settings, std::string_view messageFile) {
  const MessagePart& part = table.parts.at(static_cast<std::size_t>(index));
  // A part that declares no type is looked up under MIME's general type for unknown binary data.
  const std::string type = part.mediaType.empty() ? "application/octet-stream" : part.mediaType;
  const std::optional<MailcapEntry> entry =
      FindMailcapEntry(platform.files, platform.processes, type);
  if (!entry) {
    Tell(platform, "No program in the mailcap opens " + type + ";", "F2 saves the part.",
         colour::kRed);
    return;
  }
  MessageBox2(platform.console, "Open it with the mailcap's program? (Y/N)",
              entry->command.substr(0, 60), colour::kCyan, colour::kWhite);
  GetKey(platform);
  // Asked before anything is decoded, so a refusal leaves no file behind.
  if (!IsYes(platform.key)) return;
  const std::optional<std::string> saved =
      SavePartAside(platform, store, part, messageFile, MailcapFileSuffix(*entry, part.fileName));
  if (!saved) {
    Tell(platform, "Cannot create the file:", DirectoryOf(messageFile), colour::kRed);
    return;
  }
  const std::string line =
      MailcapCommandLine(*entry, type, ResolveExisting(platform.files, *saved).value_or(""));
  constexpr int kOutputSeconds = 60;
  if (entry->copiousOutput) {
    const std::optional<std::string> text = platform.processes.Filter(line, "", kOutputSeconds);
    if (text) {
      // The program's output replaces the viewer's copy of the message, and is closed first so
      // that the viewer finds it complete.
      TextWriter copy(OpenFile(platform.files, messageFile, OpenMode::kCreatePrivate));
      copy.Write(*text);
      copy.Close();
      RunViewer(platform, settings, messageFile);
    }
  } else if (RunShellCommand(platform, line) == kNotExecuted) {
    Tell(platform, "The program could not be started:", entry->command.substr(0, 60), colour::kRed);
  }
  // Both branches come here, also when the program did not start, so the decoded copy does not
  // stay on disk.
  EraseFile(platform.files, *saved);
}

}  // namespace tarnwick
